// The look-ahead AGC template's dynamics, measured from its output: the attack and decay time
// constants from step responses, the hang in samples, the block-start peak of the line, and
// the hang restart by a falling gain and by a new attack time.
#include <QtTest>
#include <cmath>
#include <vector>

#include "Dsp/blocks/dynamics/TqCppDsp.h"
#include "support/DspMeasure.h"

using zvtest::Cplx;
using Agc = Tamrel::CppDsp::Tq_Agc<double>;

namespace
{
// Runs x through the AGC in blocks of `block` samples and returns the gain applied to every
// output sample, read as |output| / |the input sample it carries| (the line delays by L - 1);
// NaN while the output still carries the line's initial zeros.
std::vector<double> gainsApplied(Agc& agc, const std::vector<Cplx>& x, int block, int delayedBy)
{
    std::vector<Cplx> y = x;
    for (std::size_t i = 0; i < y.size(); i += static_cast<std::size_t>(block))
        agc.process(y.data() + i, static_cast<unsigned>(std::min<std::size_t>(block, y.size() - i)));
    std::vector<double> g(y.size(), std::nan(""));
    for (std::size_t k = static_cast<std::size_t>(delayedBy); k < y.size(); ++k)
        g[k] = std::fabs(y[k].re) / std::fabs(x[k - static_cast<std::size_t>(delayedBy)].re);
    return g;
}

std::vector<Cplx> constant(int n, double amplitude)
{
    return std::vector<Cplx>(static_cast<std::size_t>(n), Cplx { amplitude, -amplitude });
}

} // namespace

class TestTqAgcDynamics : public QObject
{
    Q_OBJECT

private slots:
    // Quiet step (the gain rises after the hang, with the decay pair, towards the maximum,
    // not towards the far larger target gain), then a loud step (it falls at once, with the
    // attack pair, towards the minimum). Time constants in samples: ms * rate / 1000.
    void timeConstantsFromSteps_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("attack");
        QTest::addColumn<double>("decay");
        QTest::newRow("receiver rate, 1 / 50 ms") << 39062.5 << 1.0 << 50.0;
        QTest::newRow("receiver rate, 0.5 / 120 ms") << 39062.5 << 0.5 << 120.0;
        QTest::newRow("48 kHz, 2 / 30 ms") << 48000.0 << 2.0 << 30.0;
    }
    void timeConstantsFromSteps()
    {
        QFETCH(double, rate);
        QFETCH(double, attack);
        QFETCH(double, decay);
        Agc agc;
        agc.setRate(rate);
        agc.setAttack(attack);
        agc.setDecay(decay);
        agc.setHang(20);
        // The maximum first: a minimum is kept at least 1 dB below it.
        agc.setMaxGain(20);
        agc.setMinGain(10);
        const double minGain = std::pow(10.0, 10.0 / 20);
        const double maxGain = 10.0;
        const int L = static_cast<int>(std::lround(attack * rate * 0.03));
        const int hang = static_cast<int>(0.020 * rate + L);
        const double tauDecay = decay * rate / 1000;
        const double tauAttack = attack * rate / 1000;

        // Quiet: target 1/0.001 lies far above the maximum.
        const int quietLength = hang + 2 + static_cast<int>(9 * tauDecay);
        std::vector<Cplx> x = constant(quietLength, 0.001);
        // Loud: target 0.01 lies far below the minimum.
        const int loudLength = static_cast<int>(10 * tauAttack) + 10;
        const auto loud = constant(loudLength, 100.0);
        x.insert(x.end(), loud.begin(), loud.end());
        const auto g = gainsApplied(agc, x, 200, L - 1);

        // The very first sample lifts the gain from 1 to the minimum (the clamp); then it
        // holds for the hang: the counter passes H on sample H + 1.
        QVERIFY2(std::fabs(g[static_cast<std::size_t>(L)] - minGain) < 1e-12, qPrintable(QString::number(g[static_cast<std::size_t>(L)], 'g', 17)));
        const std::size_t rise = zvtest::firstMove(g, static_cast<std::size_t>(L), 0);
        QCOMPARE(static_cast<int>(rise), hang + 1);
        const double tauUp = zvtest::stepsToTimeConstant(g, rise, minGain, maxGain);
        QVERIFY2(std::fabs(tauUp - tauDecay) < 0.01 * tauDecay,
            qPrintable(QString("rise: %1 samples, %2 expected").arg(tauUp).arg(tauDecay)));
        QVERIFY2(std::fabs(g[static_cast<std::size_t>(quietLength) - 1] - maxGain) < 1e-3 * maxGain,
            qPrintable(QString::number(g[static_cast<std::size_t>(quietLength) - 1])));

        // The loud step lowers the gain on the very sample it arrives.
        const double settled = g[static_cast<std::size_t>(quietLength) - 1];
        const std::size_t fall = zvtest::firstMove(g, static_cast<std::size_t>(quietLength) - 1, -1);
        QCOMPARE(static_cast<int>(fall), quietLength);
        const double tauDown = zvtest::stepsToTimeConstant(g, fall, settled, minGain);
        QVERIFY2(std::fabs(tauDown - tauAttack) < 0.01 * tauAttack + 0.2,
            qPrintable(QString("fall: %1 samples, %2 expected").arg(tauDown).arg(tauAttack)));
        QVERIFY2(std::fabs(g.back() - minGain) < 1e-3 * minGain, qPrintable(QString::number(g.back())));
    }

    // A loud sample that arrived at the end of one block is still in the line when the next
    // begins: the block-start peak keeps the target low for that whole block, so the gain
    // goes on falling although every new sample is quiet.
    void loudSampleInTheLineHoldsTheGainDown()
    {
        const double rate = 39062.5;
        Agc agc;
        agc.setRate(rate);
        agc.setAttack(1.0);
        agc.setDecay(50);
        agc.setHang(0);
        agc.setMinGain(-20);
        agc.setMaxGain(20);
        const double aA = std::exp(-1000.0 / (1.0 * rate));
        // Amplitude 1 meets the target 0 dB with the starting gain 1: nothing moves.
        auto first = constant(200, 1.0);
        first.back() = { 10.0, 0.0 };
        agc.process(first.data(), 200);
        const double afterPeak = aA * 1.0 + (1 - aA) * 0.1;
        QVERIFY(std::fabs(agc.gain - afterPeak) < 1e-12);

        // 2000 samples: longer than the line (1172), so the loud sample leaves it mid-block.
        const std::vector<Cplx> quiet = constant(2000, 1.0);
        auto y = quiet;
        agc.process(y.data(), 2000);
        const double expected = 0.1 + (afterPeak - 0.1) * std::pow(aA, 2000);
        QVERIFY2(std::fabs(agc.gain - expected) < 1e-9, qPrintable(QString::number(agc.gain)));
        // The next block starts with only quiet samples in the line: the gain stops falling.
        auto z = quiet;
        const double held = agc.gain;
        agc.process(z.data(), 200);
        QCOMPARE(agc.gain, held);
    }

    // After a long quiet spell (the hang long run out, the gain at the maximum) a single loud
    // sample lowers the gain while it is in the line; the rise resumes only a full hang after
    // the last fall, whatever the counter had reached before.
    void fallingGainRestartsTheHang_data()
    {
        QTest::addColumn<int>("hangMs");
        QTest::newRow("0 ms") << 0;
        QTest::newRow("100 ms") << 100;
    }
    void fallingGainRestartsTheHang()
    {
        QFETCH(int, hangMs);
        const double rate = 39062.5;
        Agc agc;
        agc.setRate(rate);
        agc.setAttack(1.0);
        agc.setDecay(10);
        agc.setHang(static_cast<std::uint32_t>(hangMs));
        agc.setMinGain(-20);
        agc.setMaxGain(20);
        const int L = 1172;
        const int hang = static_cast<int>(hangMs / 1000.0 * rate + L);
        const int before = 3 * hang + 20000;
        const int s = before;
        const int n = before + L + hang + 400;
        std::vector<Cplx> x = constant(n, 0.001);
        x[static_cast<std::size_t>(s)] = { 10.0, 0.0 };
        // One sample per call: the line's peak is then taken before every sample.
        const auto g = gainsApplied(agc, x, 1, L - 1);
        QVERIFY(std::fabs(g[static_cast<std::size_t>(s) - 1] - 10.0) < 1e-6);
        std::size_t lastFall = 0;
        std::size_t firstRise = 0;
        for (std::size_t k = static_cast<std::size_t>(s); k < g.size(); ++k) {
            if (g[k] < g[k - 1])
                lastFall = k;
            else if (g[k] > g[k - 1] && firstRise == 0)
                firstRise = k;
        }
        // The loud sample is overwritten on sample s + L; the line's peak includes it until then.
        QCOMPARE(static_cast<int>(lastFall), s + L);
        QCOMPARE(static_cast<int>(firstRise), s + L + hang + 2);
    }

    // A new attack time restarts the hang (a new decay time does not); both empty the line
    // and keep the gain.
    void attackSetterRestartsTheHang_data()
    {
        QTest::addColumn<bool>("attackSetter");
        QTest::newRow("attack") << true;
        QTest::newRow("decay") << false;
    }
    void attackSetterRestartsTheHang()
    {
        QFETCH(bool, attackSetter);
        const double rate = 39062.5;
        Agc agc;
        agc.setRate(rate);
        agc.setAttack(1.0);
        agc.setDecay(400);
        agc.setHang(50);
        agc.setMinGain(-20);
        agc.setMaxGain(20);
        const int hang = static_cast<int>(0.05 * rate + 1172);
        // Quiet until the gain has started to rise.
        auto quiet = constant(hang + 1000, 0.001);
        agc.process(quiet.data(), static_cast<unsigned>(quiet.size()));
        const double rising = agc.gain;
        QVERIFY(rising > 1.0);
        if (attackSetter)
            agc.setAttack(1.0);
        else
            agc.setDecay(400);
        QCOMPARE(agc.gain, rising);
        std::vector<Cplx> one(1);
        std::vector<double> trace { rising };
        for (int k = 0; k < hang + 3; ++k) {
            one[0] = { 0.001, -0.001 };
            agc.process(one.data(), 1);
            trace.push_back(agc.gain);
        }
        // trace[k + 1] is the gain after sample k.
        const auto moved = static_cast<int>(zvtest::firstMove(trace, 1, 0)) - 1;
        QCOMPARE(moved, attackSetter ? hang + 1 : 0);
    }
};

QTEST_GUILESS_MAIN(TestTqAgcDynamics)
#include "test_dsp_tq_agc_dynamics.moc"
