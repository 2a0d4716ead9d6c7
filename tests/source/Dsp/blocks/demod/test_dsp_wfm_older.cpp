/*
 * Checks two wideband FM demodulators, DemodulatorWFM and orvxDemodWFM, against fixed constants
 * and against a reference chain written out in the test. The reference takes the same multiplex
 * blocks as the demodulator and must agree with it sample by sample, so its order of steps, its
 * single-precision casts and its state between blocks all matter. Other tests cover rate and
 * region settings, what clear keeps, the start-up mute and refused input. Processing is in place,
 * so every comparison works on a copy made beforehand.
 */
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Dsp/blocks/demod/orvxDemodWFM.h"
#include "Dsp/blocks/filters/orvxFastFir.h"
#include "Dsp/blocks/filters/orvxIirFilter.h"
#include "support/AudioMeasure.h"
#include "support/MessageCapture.h"

namespace {
// The documented fast arctangent (single precision, 0.28, pi = 3.1415927, pi/2 = 1.5707963).
float fastAtan(float y, float x)
{
    // Handled apart because the quotient below would divide by zero. Two zeros give an angle of 0,
    // which is what the first sample after a reset produces.
    if (x == 0.0f)
        return y > 0.0f ? 1.5707963f : y == 0.0f ? 0.0f : -1.5707963f;
    const float z = y / x;
    if (std::fabs(z) < 1.0f) {
        // The quotient loses the quadrant, so a negative x moves the result by pi towards the sign
        // of y. For y = 1 and x = -2, z is -0.5, r is -0.467, and adding pi gives 2.674; the exact
        // angle is 2.678.
        float r = z / (1.0f + 0.28f * z * z);
        if (x < 0.0f)
            r += y >= 0.0f ? 3.1415927f : -3.1415927f;
        return r;
    }
    // Steep angles use the reciprocal form. For y = -2 and x = 1, z is -2 and r is 1.571 + 0.467 =
    // 2.038; subtracting pi gives -1.104. A NaN quotient also ends up here and stays NaN.
    float r = 1.5707963f - z / (z * z + 0.28f);
    if (y < 0.0f)
        r -= 3.1415927f;
    return r;
}

// The older demodulators' processing written out as documented, on the shared band filter
// and biquads: discriminator, pilot path and loop, stereo matrix, notch (the newer kind
// only), de-emphasis, low-pass and output gain, or the older kind's start-up mute.
struct DocumentedChain {
    bool older;
    double rate;
    bool stereo;
    double a; // de-emphasis
    // Conjugate of the last input sample, kept between blocks so that the first phase step of a
    // block joins on to the previous one.
    COMPLEX previousConj { 0, 0 };
    COMPLEX memory { 0, 0 };
    FastFirWFM band;
    BiQuadFilter bandPass, notch, lowPass;
    double phase = 0, frequency, low, high, beta, alpha, errorPower = 0, r;
    bool muted = true;
    quint32 mutedCount = 0;
    // Scratch space for the stereo path. A stereo block may hold at most 16384 samples, as process
    // does not check the length.
    std::vector<COMPLEX> pilot = std::vector<COMPLEX>(16384);
    std::vector<double> phases = std::vector<double>(16384);

    DocumentedChain(bool olderKind, double sampleRate, bool stereoOn, bool usa)
        : older(olderKind), rate(sampleRate), stereo(stereoOn)
    {
        // One-pole coefficient for a 50 or 75 microsecond time constant. At 48000 and 50
        // microseconds it is 1 - exp(-1/2.4) = 0.3408, the value the construction test expects.
        a = 1 - std::exp(-1 / ((usa ? 75e-6 : 50e-6) * rate));
        band.init(0.001, 0.499, older ? 1500 : 500);
        for (BiQuadFilter* f : { &bandPass, &notch, &lowPass })
            f->setEnable(true);
        bandPass.init(BiQuadFilter::Type::BandPass, 19000 / rate, older ? 300 : 100, 0);
        notch.init(BiQuadFilter::Type::Notch, 19000 / rate, 300, 0);
        lowPass.init(BiQuadFilter::Type::LowPass, 14000 / rate, 0.707, 0);
        // The loop frequency is negative because the loop turns the pilot down to zero. It may
        // move 20 Hz either way, and low is the limit further from zero.
        frequency = -2 * M_PI * 19000 / rate;
        low = 2 * M_PI / rate * -19020;
        high = 2 * M_PI / rate * -18980;
        beta = 2 * M_PI / rate * 14.14;
        // 1.999396 is 1.414 squared, so alpha equals (2 pi 10 / rate) squared: the loop has a
        // natural frequency of 10 Hz, and 14.14 is that times twice a damping of 0.707.
        alpha = beta * beta / 1.999396;
        r = 1 - std::exp(-1 / (0.5 * rate));
    }

    void process(COMPLEX* x, int n)
    {
        for (int k = 0; k < n; ++k) {
            const COMPLEX s = x[k];
            // Multiplying by the previous conjugate leaves the phase step between two samples as
            // the angle of the product. A steady tone of 0.3 radians per sample gives about 0.3
            // here.
            double re = s.re * previousConj.re - s.im * previousConj.im;
            double im = s.re * previousConj.im + s.im * previousConj.re;
            const float v = static_cast<float>(re * re + im * im);
            std::uint32_t bits;
            std::memcpy(&bits, &v, 4);
            // Estimates one over the square root of v from its bits, and the next step refines it
            // once. The work stays in single precision because the comparison allows only 1e-9,
            // which a more exact square root could miss.
            bits = 0x5F3759DBu - (bits >> 1);
            float y;
            std::memcpy(&y, &bits, 4);
            y = y * (1.5f - 0.5f * v * y * y);
            // If v has overflowed to infinity or is NaN, the refined y is not positive and the
            // product stays unscaled.
            if (y > 0) {
                re *= y;
                im *= y;
            }
            float phi = fastAtan(static_cast<float>(im), static_cast<float>(re));
            if (older && !std::isfinite(phi))
                phi = 0;
            previousConj = { s.re, -s.im };
            x[k] = { phi, phi };
        }
        if (stereo) {
            // The pilot path filters a copy, since the matrix further down still needs the
            // unfiltered multiplex in x.
            std::copy(x, x + n, pilot.begin());
            band.process(pilot.data(), static_cast<unsigned>(n));
            bandPass.process(pilot.data(), n, false);
            for (int k = 0; k < n; ++k) {
                const double c = std::cos(phase), s = std::sin(phase);
                const float re = static_cast<float>(c * pilot[k].re - s * pilot[k].im);
                const float im = static_cast<float>(s * pilot[k].re + c * pilot[k].im);
                double error = -static_cast<double>(fastAtan(im, re));
                if (older && !std::isfinite(error))
                    error = 0;
                frequency += alpha * error;
                frequency = frequency > high ? high : frequency < low ? low : frequency;
                phase += beta * error + frequency;
                // Stored after the update, so phases[k] is one step ahead of the phase that
                // rotated sample k. The matrix uses this later value, and swapping the two lines
                // would change the stereo output.
                phases[k] = phase;
                errorPower = r * error * error + (1 - r) * errorPower;
            }
            phase = std::fmod(phase, 2 * M_PI);
            // Lock is decided once for the whole block, from a mean square error with a time
            // constant of half a second. It starts at 0, so the matrix is already active in the
            // first block.
            if (errorPower < 0.05) {
                for (int k = 0; k < n; ++k) {
                    const double m = x[k].re;
                    const double d = (older ? 8 : 4) * m * std::sin(2 * phases[k]);
                    x[k] = { m - d, x[k].im + d };
                }
            }
        }
        if (!older)
            notch.process(x, n, false);
        for (int k = 0; k < n; ++k) {
            memory = { a * x[k].re + (1 - a) * memory.re, a * x[k].im + (1 - a) * memory.im };
            x[k] = memory;
        }
        if (!older)
            lowPass.process(x, n, false);
        // The newer kind scales with the rate: 312500 / 192000 gives 1.6276, the last row of
        // reRating.
        const double gain = older ? 0.7 : rate / 192000;
        for (int k = 0; k < n; ++k)
            x[k] = { x[k].re * gain, x[k].im * gain };
        // The whole chain has run by now, so the loop keeps tracking during the mute. The block
        // that reaches 13000 is still silenced; then the filters, the previous sample and the
        // de-emphasis start afresh, while phase, frequency and error power carry on.
        if (older && muted) {
            std::fill(x, x + n, COMPLEX { 0, 0 });
            mutedCount += static_cast<quint32>(n);
            if (mutedCount >= 13000) {
                band.clear();
                bandPass.clear();
                muted = false;
                previousConj = { 0, 0 };
                memory = { 0, 0 };
            }
        }
    }
};

std::vector<COMPLEX> tone(int n, double w)
{
    std::vector<COMPLEX> v(n);
    for (int k = 0; k < n; ++k)
        v[k] = {std::cos(w * k), std::sin(w * k)};
    return v;
}
}

class TestDspWfmOlder : public QObject
{
    Q_OBJECT
private slots:
    // The gain is 1.0 before any setSampleRate call, not 48000 / 192000. The second coefficient,
    // 0.4007, is 1 - exp(-0.512), which corresponds to 50 microseconds at 39062.5.
    void construction()
    {
        DemodulatorWFM d;
        QCOMPARE(d.sampleRate(), 48000.0);
        QVERIFY(!d.usaRegion());
        QVERIFY(!d.isStereo());
        QCOMPARE(d.outputGain(), 1.0);
        QVERIFY(std::abs(d.deemphasisCoefficient() - 0.34075936979955623) < 1e-15);
        QVERIFY(std::abs(d.loop().frequency + 2 * M_PI * 19000 / 48000) < 1e-15);
        orvxDemodWFM o;
        QVERIFY(std::abs(o.deemphasisCoefficient() - 0.4007042121544616) < 1e-15);
    }

    void reRating_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("gain");
        QTest::newRow("39k") << 39062.5 << 0.203;
        QTest::newRow("78k") << 78125.0 << 0.407;
        QTest::newRow("156k") << 156250.0 << 0.814;
        QTest::newRow("312k") << 312500.0 << 1.6276041666666667;
    }
    void reRating()
    {
        QFETCH(double, rate);
        QFETCH(double, gain);
        DemodulatorWFM d;
        d.setSampleRate(rate);
        QCOMPARE(d.sampleRate(), rate);
        QVERIFY2(std::abs(d.outputGain() - gain) < 1e-3, qPrintable(QString::number(d.outputGain(), 'g', 17)));
        QVERIFY(std::abs(d.deemphasisCoefficient() - (1 - std::exp(-1 / (50e-6 * rate)))) < 1e-15);
        if (rate == 312500.0)
            QCOMPARE(d.outputGain(), 1.6276041666666667);
    }

    void usaRegion()
    {
        DemodulatorWFM d;
        d.setUsaRegion(true);
        // 75 microseconds at 48000 are 3.6 samples, and 1 - exp(-1/3.6) is 0.2425. Setting the
        // region again must not change it.
        QVERIFY(std::abs(d.deemphasisCoefficient() - 0.2425) < 1e-4);
        const double before = d.deemphasisCoefficient();
        d.setUsaRegion(true);
        QCOMPARE(d.deemphasisCoefficient(), before);
        QVERIFY(d.usaRegion());
    }

    void demodulationGivesRadiansPerSample_data()
    {
        QTest::addColumn<double>("w");
        QTest::newRow("0.3") << 0.3;
        QTest::newRow("-1.2") << -1.2;
        QTest::newRow("2.9") << 2.9;
    }
    void demodulationGivesRadiansPerSample()
    {
        QFETCH(double, w);
        DemodulatorWFM d;
        auto x = tone(100, w);
        d.demodulation(x.data(), 100);
        QCOMPARE(x[0].re, 0.0);
        for (int k = 1; k < 100; ++k) {
            // The allowance covers the error of the fast arctangent, which reaches about 0.005
            // radians. The tones stay below pi, so no step wraps.
            QVERIFY2(std::abs(x[k].re - w) < 0.006, qPrintable(QString("%1: %2").arg(k).arg(x[k].re)));
            QCOMPARE(x[k].im, x[k].re);
        }
        d.clear(); // the first sample after a clear is computed against zero again
        auto y = tone(10, w);
        d.demodulation(y.data(), 10);
        QCOMPARE(y[0].re, 0.0);
    }

    // clear must leave the pilot loop's phase and frequency alone, unlike the previous sample,
    // which it sets back to zero.
    void clearKeepsTheLoop()
    {
        DemodulatorWFM d;
        d.setSampleRate(312500);
        d.setStereo(true);
        auto x = tone(4000, 0.4);
        d.process(x.data(), 4000);
        const double phase = d.loop().phase, freq = d.loop().frequency;
        d.clear();
        QCOMPARE(d.loop().phase, phase);
        QCOMPARE(d.loop().frequency, freq);
    }

    void olderDemodulatorMutesItsStart()
    {
        orvxDemodWFM o;
        std::vector<COMPLEX> x;
        int fed = 0;
        bool sawAudio = false;
        while (fed < 20000) {
            x = tone(1000, 0.5);
            QVERIFY(o.process(x.data(), 1000));
            fed += 1000;
            const bool silent = std::all_of(x.begin(), x.end(), [](const COMPLEX& c) { return c.re == 0 && c.im == 0; });
            // Silence is required up to 13000 samples. After that a single audible block is
            // enough, since the exact boundary is checked in matchDocumentedChain.
            if (fed <= 13000)
                QVERIFY2(silent, qPrintable(QString::number(fed)));
            else
                sawAudio = sawAudio || !silent;
        }
        QVERIFY(sawAudio);
        o.clear();
        x = tone(1000, 0.5);
        o.process(x.data(), 1000);
        QVERIFY(std::all_of(x.begin(), x.end(), [](const COMPLEX& c) { return c.re == 0 && c.im == 0; }));
    }

    // Both older demodulators on a known multiplex (a left-only 1 kHz tone with its pilot)
    // against their documented chains: the stereo matrix (4 or 8 times the tone times the
    // doubled loop phase, subtracted on the left, added on the right), the de-emphasis, the
    // notch, low-pass and gains; and the older kind's start-up mute, whose last block
    // straddles 13000 samples or ends on it.
    void matchDocumentedChain_data()
    {
        QTest::addColumn<bool>("older");
        QTest::addColumn<double>("rate");
        QTest::addColumn<bool>("stereo");
        QTest::addColumn<bool>("usa");
        QTest::addColumn<int>("block");
        QTest::newRow("stereo matrix") << false << 312500.0 << true << false << 1600;
        QTest::newRow("de-emphasis 75 us, mono") << false << 156250.0 << false << true << 1000;
        QTest::newRow("older: stereo matrix, mute straddled") << true << 312500.0 << true << false << 1500;
        QTest::newRow("older: de-emphasis, mute ends on a block") << true << 312500.0 << false << false << 1000;
    }
    void matchDocumentedChain()
    {
        QFETCH(bool, older);
        QFETCH(double, rate);
        QFETCH(bool, stereo);
        QFETCH(bool, usa);
        QFETCH(int, block);
        DemodulatorWFM newer;
        orvxDemodWFM old;
        if (older) {
            old.setUsaRegion(usa);
            old.setSampleRate(rate);
            old.setStereo(stereo);
        } else {
            newer.setUsaRegion(usa);
            newer.setSampleRate(rate);
            newer.setStereo(stereo);
        }
        DocumentedChain ref(older, rate, stereo, usa);
        zvtest::StereoMultiplex mpx;
        mpx.rate = rate;
        mpx.left = 0.5;
        const int blocks = 40;
        for (int b = 0; b < blocks; ++b) {
            auto x = mpx.next(static_cast<std::size_t>(block));
            // Copied before processing, so that the demodulator and the reference start from the
            // same input; mpx itself runs on from block to block.
            auto y = x;
            if (older)
                QVERIFY(old.process(x.data(), static_cast<quint32>(block)));
            else
                newer.process(x.data(), block);
            ref.process(y.data(), block);
            const bool silent = std::all_of(x.begin(), x.end(), [](const COMPLEX& c) { return c.re == 0 && c.im == 0; });
            // With blocks of 1500, block 8 starts at 12000 and is silent while block 9 starts at
            // 13500 and is not. With blocks of 1000, block 13 starts exactly at 13000 and is the
            // first audible one.
            if (older)
                QCOMPARE(silent, b * block < 13000);
            double worst = 0;
            for (int k = 0; k < block; ++k)
                worst = std::max({ worst, std::abs(x[k].re - y[k].re), std::abs(x[k].im - y[k].im) });
            QVERIFY2(worst < 1e-9, qPrintable(QString("block %1: %2 from the documented chain").arg(b).arg(worst)));
        }
        if (stereo)
            QVERIFY(older ? old.isStereo() : newer.isStereo());
        // Audio came out: the comparison was not one of silences.
        auto last = mpx.next(static_cast<std::size_t>(block));
        if (older)
            old.process(last.data(), static_cast<quint32>(block));
        else
            newer.process(last.data(), block);
        const auto peak = std::max_element(last.begin(), last.end(), [](const COMPLEX& p, const COMPLEX& q) { return std::abs(p.re) < std::abs(q.re); });
        QVERIFY2(std::abs(peak->re) > 0.01, qPrintable(QString::number(peak->re)));
    }

    // Each demodulator refuses a null pointer and a zero length, which makes four messages. The
    // newer process returns nothing, so only the log and the untouched sample show the refusal.
    // Blanks are ignored because compilers space the printed signature differently.
    void refusals()
    {
        zvtest::MessageCapture log;
        DemodulatorWFM d;
        d.process(nullptr, 10);
        std::vector<COMPLEX> x(4, COMPLEX{1, 0});
        d.process(x.data(), 0);
        QCOMPARE(x[0].re, 1.0);
        orvxDemodWFM o;
        QVERIFY(!o.process(nullptr, 10));
        QVERIFY(!o.process(x.data(), 0));
        QVERIFY(log.containsIgnoringBlanks("void DemodulatorWFM::process(COMPLEX *, int)"));
        QVERIFY(log.containsIgnoringBlanks("bool orvxDemodWFM::process(COMPLEX *, quint32)"));
        QCOMPARE(log.count(" : Incorrect input parameters!"), 4);
    }
};

QTEST_GUILESS_MAIN(TestDspWfmOlder)
#include "test_dsp_wfm_older.moc"
