// The look-ahead AGC and binaural templates.
#include <QtTest>
#include <cmath>
#include <vector>

#include "Dsp/blocks/dynamics/TqCppDsp.h"
#include "support/DspMeasure.h"

using zvtest::Cplx;
using Agc = Tamrel::CppDsp::Tq_Agc<double>;
using Binaural = Tamrel::CppDsp::Tq_Binaural<double>;

namespace
{
// At this rate 1 ms is 39.0625 samples, so the times used below seldom fall on whole samples and
// the rounding of lengths is tested as well.
constexpr double kRate = 39062.5;

// Gives an AGC that is ready to run with everything but rate and attack at its defaults; the tests
// rely on its gain starting at 1.
Agc agcAt(double attackMs)
{
    Agc agc;
    agc.setRate(kRate);
    agc.setAttack(attackMs);
    return agc;
}
} // namespace

// QtTest runs each private slot as a test. A slot ending in _data fills a table first, and the
// slot of the same name then runs once per row. Every test builds its own block, so no state
// passes between them.
class TestTqTemplates : public QObject
{
    Q_OBJECT

private slots:
    void agcDelayLength_data()
    {
        // The expected lengths are 30 attack times rounded to the nearest sample: 1 ms gives 30 *
        // 39.0625 = 1171.875, so 1172, and 2.2 ms gives 2578.125, so 2578.
        QTest::addColumn<double>("attack");
        QTest::addColumn<int>("length");
        QTest::newRow("1 ms") << 1.0 << 1172;
        QTest::newRow("0.5 ms") << 0.5 << 586;
        QTest::newRow("2.2 ms") << 2.2 << 2578;
        QTest::newRow("0.1 ms") << 0.1 << 117;
    }
    void agcDelayLength()
    {
        QFETCH(double, attack);
        QFETCH(int, length);
        Agc agc = agcAt(attack);
        QCOMPARE(agc.delayLength, length);
        QCOMPARE(static_cast<int>(agc.line.size()), length);
    }

    void agcStepArrivesAfterTheLine()
    {
        Agc agc = agcAt(1.0);
        std::vector<Cplx> x(3000, Cplx { 0, 0 });
        for (int k = 500; k < 3000; ++k)
            x[k] = { 0.5, -0.5 };
        // The line is longer than a block of 200, so the delay comes out right only if line and
        // write position carry over between calls.
        for (int i = 0; i < 3000; i += 200)
            agc.process(x.data() + i, 200);
        // A line of 1172 entries delays by 1171 samples: the step put in at 500 comes out at 1671,
        // and the output before it must be exactly zero.
        for (int k = 0; k < 500 + 1171; ++k)
            QVERIFY2(x[k].re == 0.0, qPrintable(QString::number(k)));
        QVERIFY(x[500 + 1171].re > 0.0);
        QVERIFY(x[500 + 1171].im < 0.0);
    }

    void agcWaitsTheHangOnSilenceThenRises()
    {
        Agc agc = agcAt(1.0);
        agc.setMinGain(-20);
        agc.setMaxGain(20);
        // The wait is the hang time plus the length of the line, here 0.4 s or 15625 samples and
        // 1172 more.
        const auto hang = static_cast<int>(agc.hangTime * kRate + agc.delayLength);
        QCOMPARE(hang, 15625 + 1172);
        std::vector<Cplx> zeros(1, Cplx { 0, 0 });
        // One sample per call lets the gain be read at the exact turn: after hang + 1 samples it
        // is still 1, and the next one raises it.
        for (int k = 0; k <= hang; ++k)
            agc.process(zeros.data(), 1);
        QCOMPARE(agc.gain, 1.0);
        agc.process(zeros.data(), 1);
        QVERIFY(agc.gain > 1.0);
        // Silence has no peak to hold the gain down, so it climbs to the maximum; 20 dB is a
        // factor of 10.
        std::vector<Cplx> block(2000, Cplx { 0, 0 });
        for (int i = 0; i < 200; ++i)
            agc.process(block.data(), 2000);
        QVERIFY2(std::fabs(agc.gain - 10.0) < 1e-6, qPrintable(QString::number(agc.gain)));
    }

    void agcBringsAPeakToTheTarget()
    {
        Agc agc = agcAt(1.0);
        agc.setMinGain(-20);
        agc.setMaxGain(40);
        agc.setTarget(-6);
        // The target of -6 dB is an amplitude of 0.501, so a tone of 0.05 needs a gain of about
        // 10.02, inside the limits of 0.1 and 100.
        auto x = zvtest::complexTone(0.01, 200000, 0.05);
        for (int i = 0; i < 200000; i += 200)
            agc.process(x.data() + i, 200);
        QVERIFY2(std::fabs(agc.gain - std::pow(10.0, -6.0 / 20) / 0.05) < 0.05, qPrintable(QString::number(agc.gain)));
    }

    void agcMaximumBelowMinimum()
    {
        Agc agc;
        agc.setMinGain(-20);
        agc.setMaxGain(-30);
        // The two limits stay at least 1 dB apart. The one being set gives way: a maximum of -30
        // over a minimum of -20 becomes -19, and a minimum of 0 then becomes -20.
        QCOMPARE(agc.maxGainDb, -19.0);
        QVERIFY(std::fabs(agc.maxGain - std::pow(10.0, -19.0 / 20)) < 1e-15);
        agc.setMinGain(0);
        QCOMPARE(agc.minGainDb, -20.0);
    }

    void agcDisabledGlidesToTheFixedGain()
    {
        Agc agc = agcAt(1.0);
        agc.setEnable(false);
        agc.setFixedGain(6);
        // The glide has a time constant of 50 ms, 1953 samples here.
        const int tau = static_cast<int>(std::lround(0.05 * kRate));
        std::vector<Cplx> ones(static_cast<std::size_t>(tau), Cplx { 1, 1 });
        agc.process(ones.data(), static_cast<unsigned>(tau));
        const double fixed = std::pow(10.0, 6.0 / 20);
        // One time constant: 1 - 1/e of the way.
        QVERIFY2(std::fabs(agc.glide - (fixed - (fixed - 1) * std::exp(-1.0))) < 1e-3, qPrintable(QString::number(agc.glide)));
        QCOMPARE(ones.back().re, agc.glide);
        for (int i = 0; i < 20; ++i) {
            // The block is processed in place, so it must be refilled with ones or the gain would
            // be applied again to its own output.
            std::fill(ones.begin(), ones.end(), Cplx { 1, 1 });
            agc.process(ones.data(), static_cast<unsigned>(tau));
        }
        QVERIFY(std::fabs(agc.glide - 1.9952623149688795) < 1e-6);
        // The disabled path works on glide alone and leaves the automatic gain where it was.
        QCOMPARE(agc.gain, 1.0);
    }

    void agcInitEmptiesTheLineAndKeepsTheGain()
    {
        Agc agc = agcAt(1.0);
        std::vector<Cplx> loud(2000, Cplx { 4, 4 });
        agc.process(loud.data(), 2000);
        const double gain = agc.gain;
        // The gain must have left 1 first, or keeping it could not be told from resetting it.
        QVERIFY(gain < 1.0);
        agc.init();
        QCOMPARE(agc.gain, gain);
        QCOMPARE(agc.writePosition, 0u);
        for (const auto& s : agc.line)
            QVERIFY(s.re == 0.0 && s.im == 0.0);
    }

    void binauralDelay_data()
    {
        QTest::addColumn<double>("ms");
        QTest::addColumn<int>("samples");
        // 16 ms is exactly 625 samples; 25 ms is held to 20 ms, 781.25 samples, stored as 781; a
        // negative time becomes no delay.
        QTest::newRow("16 ms") << 16.0 << 625;
        QTest::newRow("25 ms is limited to 20") << 25.0 << 781;
        QTest::newRow("negative") << -3.0 << 0;
    }
    void binauralDelay()
    {
        QFETCH(double, ms);
        QFETCH(int, samples);
        Binaural b;
        b.setup(kRate, ms);
        b.enable = true;
        QCOMPARE(static_cast<int>(b.delayLength), samples);
        std::vector<Cplx> x(2000, Cplx { 0, 0 });
        // Separate impulses in the two parts show that only the imaginary part is delayed while
        // the real part passes at once.
        x[10] = { 1, 0 };
        x[20] = { 0, 1 };
        for (int i = 0; i < 2000; i += 200)
            b.process(x.data() + i, 200);
        for (int k = 0; k < 2000; ++k) {
            QCOMPARE(x[k].re, k == 10 ? 1.0 : 0.0);
            QCOMPARE(x[k].im, k == 20 + samples ? 1.0 : 0.0);
        }
    }

    void binauralOffFreezes()
    {
        Binaural b;
        b.setup(kRate, 1.0);
        auto x = zvtest::randomBlock(100, 2);
        const auto in = x;
        // The enable flag is left at its default here, which is off, so the block must come back
        // bit for bit.
        b.process(x.data(), 100);
        QVERIFY(zvtest::bitIdentical(x, in));
    }
};

QTEST_GUILESS_MAIN(TestTqTemplates)
#include "test_dsp_tq_templates.moc"
