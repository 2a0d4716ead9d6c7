/*
 * Runs the level-dependent blocks and the phase rotator on tones, impulses and random samples, and
 * compares the results with closed formulas or a plain reference loop. Samples are processed in
 * place, and many checks then read the block's own gain, target or memories. The blocks keep that
 * state between calls, so where a test calls process several times, each step starts from what the
 * one before left behind. The gate and compressor tests run long tones so that the gain has
 * settled before the last sample is measured.
 */
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Dsp/blocks/DspTypes.h"
#include "Dsp/blocks/dynamics/TqDynamics.h"
#include "support/DspMeasure.h"

using namespace Tamrel::CppDsp;

namespace
{
constexpr double kRate = 39062.5;

// The level is in dB relative to amplitude 1. The default frequency is in cycles per sample:
// 0.0256 * 39062.5 is 1000 Hz.
std::vector<COMPLEX> tone(int n, double db, double f = 0.0256)
{
    return zvtest::complexTone(f, n, std::pow(10.0, db / 20));
}

// A complex tone has the same magnitude at every sample, so the last one alone gives the level
// without averaging. The block must be non-empty, and long enough for the gain to have settled by
// its end.
double settledDb(const std::vector<COMPLEX>& x)
{
    const COMPLEX& s = x.back();
    return 20 * std::log10(std::hypot(s.re, s.im));
}

// The times are in milliseconds and mean nothing per sample without the rate, so the rate is set
// before them.
template <typename Block>
void setTimes(Block& b, double attackMs, double releaseMs)
{
    b.enable = true;
    b.rate = kRate;
    b.setAttack(attackMs);
    b.setRelease(releaseMs);
}
} // namespace

class TestDspTxDynamics : public QObject
{
    Q_OBJECT
private slots:
    void fastApproximationsAreExact()
    {
        // The error of the approximation is part of what is pinned: 0 dB gives 0.971 instead of 1,
        // about 0.26 dB low, and -20 dB gives 0.1021 instead of 0.1. The gate test below meets the
        // first value again.
        QCOMPARE(fastDbToGain(0.0), 0.97100830078125);
        QCOMPARE(fastDbToGain(-20.0), 0.1021270751953125);
        // These three points fit the larger part plus half the smaller one: (1, 1) gives 1.5 where
        // the true magnitude is 1.414.
        QCOMPARE(fastAmplitude(1.0, 1.0), 1.5f);
        QCOMPARE(fastAmplitude(2.0, 0.0), 2.0f);
        QCOMPARE(fastAmplitude(0.0, 2.0), 2.0f);
    }

    void rotatorStageCountIsLimited_data()
    {
        QTest::addColumn<unsigned long>("asked");
        QTest::addColumn<unsigned long>("used");
        // The count is held to 1..30, so 0 still runs one stage and 31 runs 30.
        QTest::newRow("0") << 0ul << 1ul;
        QTest::newRow("5") << 5ul << 5ul;
        QTest::newRow("30") << 30ul << 30ul;
        QTest::newRow("31") << 31ul << 30ul;
    }
    void rotatorStageCountIsLimited()
    {
        QFETCH(unsigned long, asked);
        QFETCH(unsigned long, used);
        Tq_PhaseRotator<double> r;
        r.enable = true;
        r.setParam(asked, 0.25); // c = 0: each section delays by one sample
        // Forty samples leave room for the longest delay of 30.
        std::vector<COMPLEX> impulse(40, COMPLEX { 0, 0 });
        impulse[0] = { 1.0, -2.0 };
        r.process(impulse.data(), impulse.size());
        // With one sample of delay per section, the place where the impulse comes out counts the
        // stages that really ran. Its unequal parts show that neither is lost or swapped.
        for (unsigned long k = 0; k < impulse.size(); ++k) {
            const bool at = k == used;
            QVERIFY2(std::fabs(impulse[k].re - (at ? 1.0 : 0.0)) < 1e-12, qPrintable(QString::number(k)));
            QVERIFY(std::fabs(impulse[k].im - (at ? -2.0 : 0.0)) < 1e-12);
        }
    }

    void rotatorKeepsMagnitudeAndResets()
    {
        Tq_PhaseRotator<double> r;
        r.enable = true;
        r.setParam(8, 340.0 / kRate);
        auto x = zvtest::complexTone(1000.0 / kRate, 20000, 0.7);
        r.process(x.data(), x.size());
        // All-pass sections change the phase only, so the magnitude of 0.7 returns once the
        // start-up transient is over; the first half of the block is skipped for that.
        for (int k = 10000; k < 20000; ++k)
            QVERIFY2(std::fabs(std::hypot(x[k].re, x[k].im) - 0.7) < 1e-9, qPrintable(QString::number(k)));
        // Setting the parameters again, even to the same values, empties the memories. All 30
        // places are looked at, not just the 8 in use.
        r.setParam(8, 340.0 / kRate);
        for (unsigned j = 0; j < 30; ++j)
            QVERIFY(r.x[j].re == 0 && r.x1[j].im == 0 && r.y[j].re == 0 && r.y1[j].im == 0);
        r.enable = false;
        COMPLEX s { 0.3, 0.4 };
        r.process(&s, 1);
        QCOMPARE(s.re, 0.3);
    }

    // The sections run over a block several at a time; a sample-by-sample cascade of the
    // same all-pass sections must give the same bits, whatever the block boundaries and
    // however the stages fall into groups.
    void rotatorMatchesSampleBySampleCascade_data()
    {
        QTest::addColumn<unsigned long>("stages");
        // The counts include single stages, small odd groups and the limit of 30, so whole groups
        // and leftovers both occur.
        for (unsigned long n : { 1ul, 2ul, 3ul, 4ul, 7ul, 20ul, 30ul })
            QTest::newRow(QByteArray::number(qulonglong(n))) << n;
    }
    void rotatorMatchesSampleBySampleCascade()
    {
        QFETCH(unsigned long, stages);
        // The coefficient of a first-order all-pass section turning at 340 Hz, about -0.947 here.
        // At a quarter of the rate the tangent is 1 and the coefficient 0, the plain delay used in
        // the stage count test.
        const double c = (std::tan(M_PI * 340.0 / kRate) - 1) / (std::tan(M_PI * 340.0 / kRate) + 1);
        Tq_PhaseRotator<double> r;
        r.enable = true;
        r.setParam(stages, 340.0 / kRate);
        auto input = zvtest::randomBlock(5000, 11);
        auto blocks = input;
        // Block lengths run 1, 4, 13, 40, 121, 364, 291 and so on, never above 401, and the last
        // is cut to what is left. The step adds the old length before the new one is worked out.
        for (std::size_t at = 0, len = 1; at < blocks.size(); at += len, len = len * 3 % 401 + 1)
            r.process(blocks.data() + at, std::min(len, blocks.size() - at));

        std::vector<COMPLEX> in1(stages, COMPLEX { 0, 0 }), out1(stages, COMPLEX { 0, 0 });
        for (std::size_t k = 0; k < input.size(); ++k) {
            COMPLEX s = input[k];
            for (unsigned long j = 0; j < stages; ++j) {
                // The results are compared for equality below, so the order of these terms
                // matters: another grouping would round differently.
                const COMPLEX y { c * s.re + in1[j].re - c * out1[j].re, c * s.im + in1[j].im - c * out1[j].im };
                // The section's input must be stored before s is overwritten with its output,
                // which is the input of the next section.
                in1[j] = s;
                out1[j] = y;
                s = y;
            }
            QVERIFY2(s.re == blocks[k].re && s.im == blocks[k].im, qPrintable(QString::number(k)));
        }
        // The memories must agree too, since the next call would start from them.
        QVERIFY(r.x1[stages - 1].re == in1[stages - 1].re && r.y1[0].im == out1[0].im);
    }

    void processorCurves_data()
    {
        QTest::addColumn<int>("curve");
        QTest::addColumn<float>("x");
        QTest::addColumn<double>("expected");
        // Both signs and values on either side of 1 are used, as the curves are odd and flatten
        // for large input.
        for (float x : { -1.5f, -0.25f, 0.5f, 2.0f }) {
            const double d = x;
            const QByteArray n = QByteArray::number(x);
            QTest::newRow("tanh2 " + n) << 0 << x << std::tanh(2 * d);
            QTest::newRow("root " + n) << 1 << x << 1.4 * d / std::sqrt(d * d + 1);
            QTest::newRow("rational " + n) << 2 << x << 3 * d / (std::fabs(d) + 2);
            QTest::newRow("tanh1 " + n) << 3 << x << 1.15 * std::tanh(d);
            // The square loses the sign, so it is put back from the input: 0.5 gives 1 - exp(-1) =
            // 0.632 and -0.5 would give the negative of that.
            QTest::newRow("gauss " + n) << 4 << x << std::copysign(1 - std::exp(-4 * d * d), d);
            QTest::newRow("atan " + n) << 5 << x << 0.9 * std::atan(2 * d);
        }
    }
    void processorCurves()
    {
        QFETCH(int, curve);
        QFETCH(float, x);
        QFETCH(double, expected);
        Tq_Proccessor<double> p;
        // The tolerance is relative above 1 and absolute below it, wide enough for single
        // precision.
        QVERIFY2(std::fabs(p.curves[curve](x) - expected) < 1e-6 * std::max(1.0, std::fabs(expected)),
            qPrintable(QString("%1 vs %2").arg(p.curves[curve](x)).arg(expected)));
    }

    void processorTargets()
    {
        Tq_Proccessor<double> p;
        p.enable = true;
        p.inputGain = 1;
        p.curve = 2;
        // One sample moves G by the pair's weight towards the target.
        const double w = p.attackPair[0];
        // The target is the curve's output over its input, taken from the real part alone: -2
        // gives -6 / 4 = -1.5, and -1.5 / -2 is 0.75. The gain starts at 1 and so moves by a
        // quarter of the weight.
        COMPLEX s { -2.0, 1.0 };
        p.process(&s, 1);
        QVERIFY(std::fabs(p.target - 0.75) < 1e-7);
        QVERIFY(std::fabs(p.gain - (1 - w * 0.25)) < 1e-9);
        QVERIFY(std::fabs(s.re - -2.0 * p.gain) < 1e-15 && std::fabs(s.im - p.gain) < 1e-15);
        COMPLEX one { 1.0, 0.0 };
        // At 1 this curve gives 3 / 3, so the target returns to 1.
        p.process(&one, 1);
        QVERIFY(std::fabs(p.target - 1.0) < 1e-7);

        p.curve = 4;
        COMPLEX half { 0.5, 0.0 };
        // Here the curve gives 0.632 for 0.5, a target of 1.264: small samples are raised, not
        // only large ones cut.
        p.process(&half, 1);
        QVERIFY(std::fabs(p.target * 0.5 - (1 - std::exp(-1.0))) < 1e-6);
        const double before = p.target;
        const double g = p.gain;
        // With a real part of zero the ratio would be 0 / 0, so the last target stays and the gain
        // goes on moving towards it. The imaginary part of 0.3 has no say.
        COMPLEX zero { 0.0, 0.3 };
        p.process(&zero, 1);
        QCOMPARE(p.target, before);
        QVERIFY(std::fabs(p.gain - (p.attackPair[1] * g + p.attackPair[0] * before)) < 1e-15);

        // A block starting with a zero real part and no earlier target keeps the gain.
        Tq_Proccessor<double> fresh;
        fresh.enable = true;
        COMPLEX z { 0.0, 0.5 };
        fresh.process(&z, 1);
        QCOMPARE(fresh.gain, 1.0);
        QCOMPARE(z.im, 0.5 * fresh.inputGain);
    }

    void gate()
    {
        Tq_NoiseGate<double> g;
        setTimes(g, 5, 50);
        g.threshold = -45;
        g.ratio = 2;
        // The input lies 10 dB below the threshold, and a ratio of 2 turns that into 20 dB below
        // it, so -65 dB. The wide tolerance leaves room for the fast approximations.
        auto quiet = tone(40000, -55);
        g.process(quiet.data(), quiet.size());
        QVERIFY2(std::fabs(settledDb(quiet) - -65) < 1.0, qPrintable(QString::number(settledDb(quiet))));

        // The gate is still closed from the quiet tone, so this also tests that it opens. Above
        // the threshold the gain settles at the fast exponential's value for 0 dB, not at exactly
        // 1.
        auto loud = tone(40000, -20);
        g.process(loud.data(), loud.size());
        QVERIFY2(std::fabs(g.gain - 0.97100830078125) < 1e-9, qPrintable(QString::number(g.gain, 'g', 17)));
    }

    void hardKneeCompressor()
    {
        Tq_Compressor<double> c;
        setTimes(c, 5, 50);
        c.setRatio(3);
        c.setThreshold(-40);
        // The make-up is what the curve takes from a 0 dB input: 40 * (1 - 1/3) = 26.67 dB.
        QVERIFY(std::fabs(c.makeUp - 80.0 / 3) < 1e-12);
        auto x = tone(40000, -10);
        c.process(x.data(), x.size());
        // -30 dB out of the curve, +26.67 dB make-up; the fast exponential errs by < 0.3 dB.
        QVERIFY2(std::fabs(settledDb(x) - (-30 + 80.0 / 3)) < 0.3, qPrintable(QString::number(settledDb(x))));

        // Silence has no finite level in dB. The gain must still stay finite and settle at the
        // make-up alone, and the output must remain exact zeros.
        auto zeros = std::vector<COMPLEX>(60000, COMPLEX { 0, 0 });
        c.process(zeros.data(), zeros.size());
        QVERIFY(std::isfinite(c.gain));
        QVERIFY2(std::fabs(c.gain / fastDbToGain(80.0 / 3) - 1) < 1e-6, qPrintable(QString::number(c.gain)));
        for (const COMPLEX& s : zeros)
            QVERIFY(s.re == 0 && s.im == 0);
    }

    void softKneeCurve()
    {
        Tq_Compressor<double> c;
        // A value of 1 selects the soft knee. The size is a half width, so with a threshold of -40
        // the knee runs from -50 to -30.
        c.knee = 1;
        c.setThreshold(-40);
        c.setKneeSize(10);
        c.setRatio(3);
        QVERIFY(std::fabs(c.curveDb(-50) - -50) < 1e-12);
        // At the knee's end the curve has joined the straight line of slope 1/3: 10 dB over the
        // threshold leaves 3.33 dB.
        QVERIFY(std::fabs(c.curveDb(-30) - (-40 + 10.0 / 3)) < 1e-12);
        QVERIFY(std::fabs(c.curveDb(-60) - -60) < 1e-12);
        QVERIFY(std::fabs(c.curveDb(0) - (-40 + 40.0 / 3)) < 1e-12);
        // Smooth and monotone through the knee: slope from 1 down to 1/R.
        const double h = 1e-5;
        double lastSlope = 1.0 + 1e-9;
        // The walk starts and ends 2 dB outside the knee, so both joins are crossed. The slope is
        // a central difference, and 1e-6 allows for its rounding.
        for (double l = -52; l <= -28; l += 0.5) {
            const double slope = (c.curveDb(l + h) - c.curveDb(l - h)) / (2 * h);
            QVERIFY2(slope <= lastSlope + 1e-6 && slope >= 1.0 / 3 - 1e-6, qPrintable(QString::number(l)));
            lastSlope = slope;
        }
    }

    void compressorSettersClamp_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("stored");
        // Each setter is tried just outside both of its limits: ratio 1..15, threshold -80..0 dB,
        // knee half width 1..40 dB.
        QTest::newRow("ratio low") << 0 << 0.5 << 1.0;
        QTest::newRow("ratio high") << 0 << 20.0 << 15.0;
        QTest::newRow("threshold low") << 1 << -90.0 << -80.0;
        QTest::newRow("threshold high") << 1 << 3.0 << 0.0;
        QTest::newRow("knee low") << 2 << 0.0 << 1.0;
        QTest::newRow("knee high") << 2 << 50.0 << 40.0;
    }
    void compressorSettersClamp()
    {
        QFETCH(int, which);
        QFETCH(double, value);
        QFETCH(double, stored);
        Tq_Compressor<double> c;
        if (which == 0) {
            c.setRatio(value);
            QCOMPARE(c.ratio, stored);
            // The slope must follow the stored ratio, not the one asked for.
            QCOMPARE(c.slope, 1 / stored);
        } else if (which == 1) {
            c.setThreshold(value);
            QCOMPARE(c.threshold, stored);
        } else {
            c.setKneeSize(value);
            QCOMPARE(c.kneeHalfWidth, stored);
            QCOMPARE(c.kneeEnd - c.kneeStart, 2 * stored);
        }
    }
};

QTEST_GUILESS_MAIN(TestDspTxDynamics)
#include "test_dsp_tx_dynamics.moc"
