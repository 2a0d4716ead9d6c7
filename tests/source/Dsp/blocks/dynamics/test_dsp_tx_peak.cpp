/*
 * Checks the three blocks that hold peaks down: a limiter with attack, hold and release, a
 * memoryless clipper with a hard and a soft curve, and an envelope normaliser that also copies its
 * real part into the imaginary one. Constant blocks drive the limiter through its phases in order,
 * each starting from the gain and hold counter the last one left. The other blocks get single
 * samples whose output is known from a formula.
 */
#include <QtTest>

#include <cmath>
#include <vector>

#include "Dsp/blocks/dynamics/Cessb.h"
#include "Dsp/blocks/dynamics/TqPeak.h"

using Tamrel::CppDsp::Tq_Clipper;
using Tamrel::CppDsp::Tq_Limiter;

namespace
{
constexpr double kRate = 39062.5;

// The limiter as the audio mixer sets it up.
Tq_Limiter<double> mixerLimiter()
{
    Tq_Limiter<double> l;
    l.enable = true;
    // The rate goes in before the times, which are in milliseconds and need it to become weights
    // and sample counts.
    l.rate = kRate;
    l.setAttack(10);
    l.setRelease(100);
    l.setHold(100);
    l.setInputGain(0);
    l.setCeiling(0);
    return l;
}

std::vector<COMPLEX> constant(int n, double re, double im)
{
    return std::vector<COMPLEX>(n, COMPLEX { re, im });
}

// The sign is dropped, so clipped negative values can be measured too; zero would give minus
// infinity.
double dbOf(double v)
{
    return 20.0 * std::log10(std::fabs(v));
}
} // namespace

class TestDspTxPeak : public QObject
{
    Q_OBJECT
private slots:
    void limiterAttackHoldRelease()
    {
        Tq_Limiter<double> l = mixerLimiter();
        // The weight kept per sample for a time constant of 10 ms, which is 390.625 samples.
        const double aA = std::exp(-1000.0 / (10 * kRate));
        const double aR = std::exp(-1000.0 / (100 * kRate));
        QCOMPARE(aA, 0.997443274005586);
        QVERIFY(std::fabs(l.attackPair[1] - 0.997443274005586) < 1e-15);
        QVERIFY(std::fabs(l.releasePair[1] - 0.999744032765204) < 1e-15);

        // Loud: G follows 0.5 + 0.5 aA^k, and the output is 2 G.
        auto loud = constant(400, 2.0, -2.0);
        l.process(loud.data(), 400);
        for (int k : { 0, 99, 399 }) {
            const double expected = 0.5 + 0.5 * std::pow(aA, k + 1);
            QVERIFY2(std::fabs(loud[k].re - 2 * expected) < 1e-12, qPrintable(QString::number(k)));
            QCOMPARE(loud[k].im, -loud[k].re);
        }
        const double gLoud = l.gain;

        // Quiet: held for H = 3906 samples (counter before increment must exceed H).
        const int hold = 3906;
        auto quiet = constant(hold + 1, 0.1, 0.0);
        l.process(quiet.data(), hold + 1);
        QCOMPARE(l.gain, gLoud);
        QCOMPARE(quiet[hold].re, 0.1 * gLoud);
        // One more sample starts the release, which moves towards 1 by the release weight.
        auto after = constant(1, 0.1, 0.0);
        l.process(after.data(), 1);
        QVERIFY(std::fabs(l.gain - (aR * gLoud + (1 - aR) * 1.0)) < 1e-15);

        // A sample asking for less restarts the hold.
        auto peak = constant(1, 3.0, 0.0);
        // A value of 3 asks for 1/3, less than the present gain, so the attack takes over and the
        // counter goes back to zero.
        l.process(peak.data(), 1);
        QCOMPARE(l.holdCounter, 0u);
        const double gPeak = l.gain;
        auto quiet2 = constant(hold, 0.0, 0.0); // zero samples: target 1
        l.process(quiet2.data(), hold);
        QCOMPARE(l.gain, gPeak);

        // Long release never takes G above 1.
        auto longQuiet = constant(200000, 0.0, 0.0);
        // This is about 50 release times, so the gain comes close to 1 from below.
        l.process(longQuiet.data(), 200000);
        QVERIFY(l.gain <= 1.0);
        QVERIFY(l.gain > 0.999);
    }

    void limiterDisabledOrEmptyLeavesBlock()
    {
        Tq_Limiter<double> l = mixerLimiter();
        auto block = constant(10, 5.0, 5.0);
        // A count of zero must touch neither the samples nor the gain.
        l.process(block.data(), 0);
        QCOMPARE(block[0].re, 5.0);
        QCOMPARE(l.gain, 1.0);
        l.enable = false;
        l.process(block.data(), 10);
        QCOMPARE(block[9].re, 5.0);
        QCOMPARE(l.gain, 1.0);
    }

    void clipper_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("threshold");
        QTest::addColumn<double>("in");
        QTest::addColumn<double>("out");
        QTest::newRow("hard 0 dB above") << 0 << 0.0 << 2.0 << 1.0;
        QTest::newRow("hard 0 dB below") << 0 << 0.0 << 0.5 << 0.5;
        QTest::newRow("hard 0 dB negative") << 0 << 0.0 << -3.0 << -1.0;
        // The threshold scales the input down before the clip at 1: with 6 dB, 1.5 becomes 0.752
        // and 4 becomes 2.005, which is cut to 1.
        QTest::newRow("hard 6 dB") << 0 << 6.0 << 1.5 << 1.5 * std::pow(10.0, -6.0 / 20);
        QTest::newRow("hard 6 dB clips") << 0 << 6.0 << 4.0 << 1.0;
        QTest::newRow("soft -3 dB") << 1 << 0.0 << std::pow(10.0, -3.0 / 20) << std::pow(10.0, -3.0 / 20);
        // The middle of the soft knee costs half a dB. Below the knee the input passes unchanged,
        // above it the output is full scale.
        QTest::newRow("soft 0 dB") << 1 << 0.0 << 1.0 << std::pow(10.0, -0.5 / 20);
        QTest::newRow("soft +6 dB") << 1 << 0.0 << -std::pow(10.0, 6.0 / 20) << -1.0;
    }
    void clipper()
    {
        QFETCH(int, kind);
        QFETCH(double, threshold);
        QFETCH(double, in);
        QFETCH(double, out);
        Tq_Clipper<double> c;
        c.kind = kind;
        c.threshold = threshold;
        // The tested value sits in the real part of one sample and the imaginary part of the
        // other, so both parts go through the same curve.
        COMPLEX s[2] = { { in, 0.5 }, { 0.25, in } };
        c.process(s, 2);
        QVERIFY2(std::fabs(s[0].re - out) < 1e-12, qPrintable(QString("%1 vs %2").arg(s[0].re).arg(out)));
        QVERIFY2(std::fabs(s[1].im - out) < 1e-12, "parts are clipped alike");
        if (kind == 0 && threshold == 0.0)
            QCOMPARE(s[0].im, 0.5); // parts are independent
    }

    void softClipperIsSmoothAtKneeEdges()
    {
        Tq_Clipper<double> c;
        c.kind = 1;
        auto levelOut = [&](double db) {
            COMPLEX s { std::pow(10.0, db / 20), 0 };
            c.process(&s, 1);
            return dbOf(s.re);
        };
        // The knee reaches from -2 to +2 dB. At each edge the levels must meet, and the slopes
        // from the left and the right must agree, or the curve would have a corner.
        for (double edge : { -2.0, 2.0 }) {
            const double h = 1e-6;
            const double below = levelOut(edge - h), at = levelOut(edge), above = levelOut(edge + h);
            QVERIFY2(std::fabs(below - at) < 1e-5 && std::fabs(above - at) < 1e-5, "continuous");
            const double slopeL = (at - below) / h, slopeR = (above - at) / h;
            QVERIFY2(std::fabs(slopeL - slopeR) < 1e-3, qPrintable(QString("%1 %2").arg(slopeL).arg(slopeR)));
        }
        c.enable = false;
        COMPLEX s { 9.0, -9.0 };
        c.process(&s, 1);
        QCOMPARE(s.re, 9.0);
    }

    void cessb()
    {
        Cessb cessb;
        cessb.threshold = 0.5;
        // Below the threshold a sample is divided by the threshold, 0.25 / 0.5 = 0.5; above it by
        // its own magnitude, 1 / 1.414. Zero stays zero. The imaginary part then repeats the real
        // one, though it came in as 0 in the first sample.
        COMPLEX s[3] = { { 0.25, 0 }, { 1, 1 }, { 0, 0 } };
        QVERIFY(cessb.process(s, 3));
        QVERIFY(std::fabs(s[0].re - 0.5) < 1e-12 && std::fabs(s[0].im - 0.5) < 1e-12);
        QVERIFY(std::fabs(s[1].re - M_SQRT1_2) < 1e-12 && std::fabs(s[1].im - M_SQRT1_2) < 1e-12);
        QCOMPARE(s[2].re, 0.0);

        // The envelope of a loud tone is held at full scale.
        std::vector<COMPLEX> tone(5000);
        // The magnitude is 3 throughout, so dividing by it leaves a cosine with a peak of 1. Steps
        // of 0.05 rad land close enough to the crest for the tolerance.
        for (int k = 0; k < 5000; ++k)
            tone[k] = { 3 * std::cos(0.05 * k), 3 * std::sin(0.05 * k) };
        QVERIFY(cessb.process(tone.data(), 5000));
        double peak = 0;
        for (const COMPLEX& x : tone)
            peak = std::max(peak, std::fabs(x.re));
        QVERIFY(std::fabs(peak - 1.0) < 1e-3);

        // Even when disabled the block still copies the real part, so -0.2 comes back as 0.3.
        cessb.enable = false;
        COMPLEX d { 0.3, -0.2 };
        cessb.process(&d, 1);
        QCOMPARE(d.re, 0.3);
        QCOMPARE(d.im, 0.3);
    }
};

QTEST_GUILESS_MAIN(TestDspTxPeak)
#include "test_dsp_tx_peak.moc"
