// Envelope and synchronous AM detectors measured on generated AM, and the fast arctangent
// they share with the NFM loop.
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <vector>

#include "Dsp/blocks/demod/DemodSAM.h"
#include "Dsp/blocks/demod/orvxDemodAM.h"
#include "support/AudioMeasure.h"
#include "support/MessageCapture.h"

using zvtest::Cplx;

namespace
{
// Feeds generated AM through the envelope and synchronous detectors in blocks, then measures what
// is left in the same buffer. Measurements of audio skip a settling stretch first, so that filter
// and loop transients don't count. The synchronous detector is also checked from inside, through
// its loop gains and its frequency register, which is in radians per sample. The arctangent is
// tested on its own, against chosen points and a sweep of the circle.
constexpr double kRate = 39062.5;
constexpr int kBlock = 200;
// At kRate this is 0.512 s of signal, and kMeasure after it is about 0.41 s.
constexpr int kSettle = 20000;
constexpr int kMeasure = 16000;

// Overwrites x with the audio, so a caller that still needs the input must copy it first. A
// refused block fails the test, but QVERIFY returns only from this helper and the calling test
// goes on. The last block is cut short when the size is no multiple of kBlock.
template <typename Demod> void runBlocks(Demod& d, std::vector<Cplx>& x)
{
    for (int i = 0; i < static_cast<int>(x.size()); i += kBlock)
        QVERIFY(d.process(x.data() + i, std::min<int>(kBlock, static_cast<int>(x.size()) - i)));
}

double rms(const Cplx* x, int n, bool im = false)
{
    double s = 0;
    for (int k = 0; k < n; ++k)
        s += im ? x[k].im * x[k].im : x[k].re * x[k].re;
    return std::sqrt(s / n);
}
} // namespace

class TestDemodAm : public QObject
{
    Q_OBJECT

private slots:
    void fastArctangent_data()
    {
        QTest::addColumn<double>("Q");
        QTest::addColumn<double>("I");
        QTest::addColumn<double>("expected");
        QTest::addColumn<double>("tolerance");
        QTest::newRow("(1, 0) is pi/2") << 1.0 << 0.0 << 1.5707963 << 1e-7;
        QTest::newRow("(-1, 0) is -pi/2") << -1.0 << 0.0 << -1.5707963 << 1e-7;
        QTest::newRow("(0, 0) is 0") << 0.0 << 0.0 << 0.0 << 0.0;
        // The expected value is the approximation's own result, not the true angle: pi/2 - 1/1.28
        // is 0.78955, while pi/4 is 0.78540. The tight tolerance therefore pins the formula, and
        // an exact arctangent would fail this row.
        QTest::newRow("(1, 1) takes the |z| >= 1 branch") << 1.0 << 1.0 << M_PI / 2 - 1 / 1.28 << 1e-6;
        QTest::newRow("(-1, -1) is that minus pi") << -1.0 << -1.0 << M_PI / 2 - 1 / 1.28 - M_PI << 1e-6;
        QTest::newRow("(0.3, -1) second quadrant") << 0.3 << -1.0 << std::atan2(0.3, -1.0) << 0.005;
        QTest::newRow("(-0.3, -1) third quadrant") << -0.3 << -1.0 << std::atan2(-0.3, -1.0) << 0.005;
    }
    void fastArctangent()
    {
        QFETCH(double, Q);
        QFETCH(double, I);
        QFETCH(double, expected);
        QFETCH(double, tolerance);
        const float a = orvxFastAtan2(Q, I);
        // The extra 2e-7 leaves room for float rounding, also in the (0, 0) row, whose own
        // tolerance is zero.
        QVERIFY2(std::fabs(a - expected) <= tolerance + 2e-7, qPrintable(QString::number(a, 'g', 10)));
    }

    void fastArctangentStaysWithinItsErrorEverywhere()
    {
        double worst = 0;
        for (int i = 0; i < 3600; ++i) {
            // The half step keeps the sweep off -pi and pi, where a result of the opposite sign
            // would count as an error of 2 pi. The first angle is -179.95 degrees and the steps
            // are 0.1 degree.
            const double ph = -M_PI + 2 * M_PI * (i + 0.5) / 3600;
            worst = std::max(worst, std::fabs(orvxFastAtan2(std::sin(ph), std::cos(ph)) - ph));
        }
        QVERIFY2(worst < 0.0052, qPrintable(QString::number(worst)));
    }

    void toneComesOutInBothChannels_data()
    {
        QTest::addColumn<bool>("synchronous");
        QTest::addColumn<double>("offsetHz");
        QTest::newRow("envelope, centred") << false << 0.0;
        QTest::newRow("envelope, 40 Hz off") << false << 40.0;
        QTest::newRow("synchronous, centred") << true << 0.0;
        QTest::newRow("synchronous, 5 Hz off") << true << 5.0;
    }
    void toneComesOutInBothChannels()
    {
        QFETCH(bool, synchronous);
        QFETCH(double, offsetHz);
        // Frequencies are passed in cycles per sample: 1000 Hz at this rate is 0.0256.
        auto x = zvtest::amSignal(kSettle + kMeasure, 1000 / kRate, 0.5, offsetHz / kRate, 0.001, 7);
        // Copied before any detector runs, since both work in place. The envelope result then
        // serves as the reference waveform.
        auto envelope = x;
        orvxDemodAM reference;
        runBlocks(reference, envelope);
        if (synchronous) {
            DemodSAM d;
            QVERIFY(d.init(kRate));
            runBlocks(d, x);
            // Locked in phase: the frequency register holds the carrier's offset.
            QVERIFY2(std::fabs(d.omega() - 2 * M_PI * offsetHz / kRate) < 1e-7,
                qPrintable(QString::number(d.omega())));
        } else {
            orvxDemodAM d;
            runBlocks(d, x);
        }
        const Cplx* y = x.data() + kSettle;
        for (bool im : { false, true }) {
            const double sinad = zvtest::realSinadDb(y, kMeasure, 1000 / kRate, im);
            QVERIFY2(sinad >= 40.0, qPrintable(QString("SINAD %1 dB").arg(sinad)));
            // 50 % of a unit carrier, through unity-gain filters.
            const double level = zvtest::realToneLevelDb(y, kMeasure, 1000 / kRate, im);
            // The same audio as the envelope, not inverted.
            double diff = 0;
            // Level and SINAD are blind to polarity. Inverted audio of amplitude 0.5 would differ
            // from the reference by up to 1.0 here, far over the limit.
            for (int k = 0; k < kMeasure; ++k)
                diff = std::max(diff, std::fabs((im ? y[k].im : y[k].re) - envelope[kSettle + k].re));
            QVERIFY2(diff < 0.02, qPrintable(QString::number(diff)));
            QVERIFY2(std::fabs(level - zvtest::toDb(0.5)) < 0.5, qPrintable(QString::number(level)));
        }
        for (int k = 0; k < kMeasure; ++k)
            QVERIFY(std::fabs(y[k].re - y[k].im) < 1e-12);
    }

    void toneAboveTheBandwidthIsRemoved_data()
    {
        QTest::addColumn<bool>("synchronous");
        QTest::newRow("envelope") << false;
        QTest::newRow("synchronous") << true;
    }
    void toneAboveTheBandwidthIsRemoved()
    {
        QFETCH(bool, synchronous);
        // 5000 Hz is well below half the sample rate, so the detector's filtering has to remove
        // it. The limit of -60 dB relative to the modulation is a thousandth of its amplitude.
        auto x = zvtest::amSignal(kSettle + kMeasure, 5000 / kRate, 0.5, 0.0, 0.0, 1);
        if (synchronous) {
            DemodSAM d;
            d.init(kRate);
            runBlocks(d, x);
        } else {
            orvxDemodAM d;
            runBlocks(d, x);
        }
        const double level = zvtest::realToneLevelDb(x.data() + kSettle, kMeasure, 5000 / kRate);
        QVERIFY2(level - zvtest::toDb(0.5) <= -60.0, qPrintable(QString("%1 dB").arg(level)));
    }

    void unmodulatedCarrierIsSilence_data()
    {
        QTest::addColumn<bool>("synchronous");
        QTest::addColumn<double>("offsetHz");
        QTest::newRow("envelope") << false << 3.0;
        QTest::newRow("synchronous") << true << 3.0;
    }
    void unmodulatedCarrierIsSilence()
    {
        QFETCH(bool, synchronous);
        QFETCH(double, offsetHz);
        // With zero depth the envelope is constant. A detector that let this constant level
        // through would show an RMS near the carrier's amplitude instead of below 1e-4.
        auto x = zvtest::amSignal(kSettle + kMeasure, 0.0, 0.0, offsetHz / kRate, 0.0, 1);
        if (synchronous) {
            DemodSAM d;
            d.init(kRate);
            runBlocks(d, x);
        } else {
            orvxDemodAM d;
            runBlocks(d, x);
        }
        QVERIFY2(rms(x.data() + kSettle, kMeasure) < 1e-4, qPrintable(QString::number(rms(x.data() + kSettle, kMeasure))));
    }

    void badBlocks()
    {
        // Has to exist before the first bad call to catch its message. The envelope detector
        // refuses bad blocks silently, while the synchronous one logs each refusal.
        zvtest::MessageCapture messages;
        orvxDemodAM am;
        Cplx one { 1, 0 };
        QVERIFY(!am.process(&one, 0));
        QVERIFY(!am.process(nullptr, 200));
        QVERIFY(messages.messages().isEmpty());

        DemodSAM sam;
        sam.init(kRate);
        QVERIFY(!sam.process(&one, 0));
        QVERIFY(messages.contains("DemodSAM::process("));
        QVERIFY(messages.contains(",0): Incorrect input parameters!"));
        QVERIFY(!sam.process(&one, -3));
        QCOMPARE(messages.count("Incorrect input parameters!"), 2);
    }

    void samLoopGains()
    {
        DemodSAM d;
        QCOMPARE(d.alpha(), 0.0);
        QVERIFY(d.init(kRate));
        QVERIFY(std::fabs(d.alpha() - 0.0048254) < 1e-7);
        QVERIFY(std::fabs(d.beta() - 5.82e-6) < 0.01e-6);
        // A beta of alpha squared over four is what makes the loop critically damped, with wn =
        // sqrt(beta) = alpha / 2. Here alpha is about 0.0048255 and beta about 5.82e-6.
        QCOMPARE(d.beta(), d.alpha() * d.alpha() * 0.25);
        // A refused rate must leave the gains of the last good init in place.
        for (double bad : { 0.0, -1.0, std::nan("") }) {
            QVERIFY(!d.init(bad));
            QCOMPARE(d.alpha(), 188.49555921538757 / kRate);
        }
    }

    // A carrier that steps by 5 Hz: the loop's frequency register follows as a critically
    // damped second-order loop of natural frequency 15 Hz (wn = sqrt(beta) = alpha / 2 per
    // sample): w(t) = D (1 - (1 + wn t) e^(-wn t)), half the step after 1.678 / wn samples
    // (696), 90 % after 3.890 / wn (1612), and no overshoot.
    void samLockTimeAndDamping()
    {
        DemodSAM d;
        QVERIFY(d.init(kRate));
        // Lock on a centred carrier first, so that the step starts from a settled loop with its
        // register at zero.
        auto x = zvtest::amSignal(kSettle, 0.0, 0.0, 0.0, 0.0, 1);
        runBlocks(d, x);
        QVERIFY(std::fabs(d.omega()) < 1e-9);
        const double step = 2 * M_PI * 5 / kRate;
        const double wn = 2 * M_PI * 15 / kRate;
        // The stepped carrier goes on from the phase the first one reached (0.3 at sample 0).
        auto y = zvtest::amSignal(8000, 0.0, 0.0, 5 / kRate, 0.0, 1, 0.3);
        // The leading zero stands for the moment of the step, so entry b holds the register after
        // 4 * b samples.
        std::vector<double> omega { 0.0 };
        // Blocks of four samples, because the register can only be read between calls.
        for (int i = 0; i < 8000; i += 4) {
            QVERIFY(d.process(y.data() + i, 4));
            omega.push_back(d.omega());
        }
        // Interpolates linearly between the last reading below the target and the first one at or
        // above it; these differ, so the division is sound. A crossing nine tenths of the way from
        // entry 173 to 174 gives 4 * 173.9 = 695.6 samples. If the target is never reached, the -1
        // fails the checks below.
        auto crossing = [&](double fraction) {
            for (std::size_t b = 1; b < omega.size(); ++b)
                if (omega[b] >= fraction * step)
                    return 4.0 * ((b - 1) + (fraction * step - omega[b - 1]) / (omega[b] - omega[b - 1]));
            return -1.0;
        };
        const double half = crossing(0.5);
        const double ninety = crossing(0.9);
        QVERIFY2(std::fabs(half - 1.6783 / wn) < 0.03 * 1.6783 / wn, qPrintable(QString("half the step after %1 samples").arg(half)));
        QVERIFY2(std::fabs(ninety - 3.8897 / wn) < 0.03 * 3.8897 / wn, qPrintable(QString("90 % after %1 samples").arg(ninety)));
        const double peak = *std::max_element(omega.begin(), omega.end());
        QVERIFY2(peak < 1.01 * step, qPrintable(QString("overshoot %1 %").arg(100 * (peak / step - 1))));
        // After 8000 samples wn t is about 19, so the transient has died out and only the step
        // itself remains.
        QVERIFY(std::fabs(omega.back() - step) < 0.01 * step);
    }

    void samKeepsItsLockThroughClearAndInit()
    {
        DemodSAM d;
        d.init(kRate);
        // The 5 Hz offset gives the register a value other than zero, so that a reset in clear or
        // init would show.
        auto x = zvtest::amSignal(kSettle, 0.0, 0.0, 5 / kRate, 0.0, 1);
        runBlocks(d, x);
        const double omega = d.omega();
        d.clear();
        d.init(kRate);
        QCOMPARE(d.omega(), omega);
    }
};

QTEST_GUILESS_MAIN(TestDemodAm)
#include "test_dsp_demod_am.moc"
