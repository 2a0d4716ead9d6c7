#include <QtTest>

#include <cmath>
#include <complex>
#include <random>

#include "FmSoft/FmDecode.h"
#include "support/AudioMeasure.h"

using fmsoft::IQSample;
using fmsoft::IQSampleVector;
using fmsoft::SampleVector;

namespace {

// Amplitude of the f-cycles-per-sample component of x[from..], by a least-squares fit of
// sine, cosine and DC.
double toneAmplitude(const std::vector<double>& x, std::size_t from, double f)
{
    double s[3][3] = {}, r[3] = {};
    for (std::size_t k = from; k < x.size(); ++k) {
        const double b[3] = {std::cos(2 * M_PI * f * k), std::sin(2 * M_PI * f * k), 1.0};
        for (int i = 0; i < 3; ++i) {
            r[i] += b[i] * x[k];
            for (int j = 0; j < 3; ++j)
                s[i][j] += b[i] * b[j];
        }
    }
    // Solve the 3x3 normal equations by Cramer's rule.
    auto det = [](double m[3][3]) {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0])
            + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    const double d = det(s);
    double coef[2];
    for (int c = 0; c < 2; ++c) {
        double m[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                m[i][j] = (j == c) ? r[i] : s[i][j];
        coef[c] = det(m) / d;
    }
    return std::hypot(coef[0], coef[1]);
}

// The multiplex as the decoder takes it: IQ in single precision.
struct Multiplex : zvtest::StereoMultiplex
{
    IQSampleVector next(std::size_t n)
    {
        const auto x = StereoMultiplex::next(n);
        IQSampleVector out(n);
        for (std::size_t i = 0; i < n; ++i)
            out[i] = IQSample(float(x[i].re), float(x[i].im));
        return out;
    }
};

// |H| at f (cycles per input sample) of the audio resampler's documented Lanczos kernel: N
// taps, t = 2i - (N - 1), sinc(c t) sinc(t / (N + 1)), unit sum.
double resamplerGain(int N, double cutoff, double f)
{
    auto sinc = [](double x) { return x == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x); };
    std::vector<double> h(static_cast<std::size_t>(N));
    double sum = 0;
    for (int i = 0; i < N; ++i) {
        const double t = 2 * i - (N - 1);
        h[static_cast<std::size_t>(i)] = t == 0 ? 1.0 : sinc(cutoff * t) * sinc(t / (N + 1));
        sum += h[static_cast<std::size_t>(i)];
    }
    std::complex<double> H = 0;
    for (int i = 0; i < N; ++i)
        H += h[static_cast<std::size_t>(i)] / sum * std::polar(1.0, -2 * M_PI * f * i);
    return std::abs(H);
}

// |H| at f (cycles per output sample) of the one-pole de-emphasis of tau seconds.
double deemphasisGain(double tau, double pcmRate, double f)
{
    const double a = std::exp(-1 / (tau * pcmRate));
    return (1 - a) / std::abs(std::complex<double>(1 - a * std::cos(2 * M_PI * f), a * std::sin(2 * M_PI * f)));
}

// Runs `seconds` of the multiplex through the decoder in blocks of `block` IQ samples and
// returns the left and right outputs (both the mono value when stereo is off).
struct Decoded
{
    std::vector<double> left, right;
    int lockedAtSample = -1;
};
Decoded decode(FmDecoder& dec, Multiplex& mpx, double seconds, std::size_t block)
{
    Decoded d;
    SampleVector out;
    const auto blocks = static_cast<std::size_t>(seconds * mpx.rate) / block;
    for (std::size_t b = 0; b < blocks; ++b) {
        dec.process(mpx.next(block), out);
        if (dec.stereoEnabled()) {
            for (std::size_t j = 0; j < out.size(); j += 2) {
                d.left.push_back(out[j]);
                d.right.push_back(out[j + 1]);
            }
            if (d.lockedAtSample < 0 && dec.stereoDetected())
                d.lockedAtSample = static_cast<int>((b + 1) * block);
        } else {
            d.left.insert(d.left.end(), out.begin(), out.end());
            d.right.insert(d.right.end(), out.begin(), out.end());
        }
    }
    return d;
}

double mean(const std::vector<double>& x, std::size_t from)
{
    double s = 0;
    for (std::size_t k = from; k < x.size(); ++k)
        s += x[k];
    return s / static_cast<double>(x.size() - from);
}

FmDecoder receiverDecoder(double rate, bool stereo)
{
    return FmDecoder(rate, 0, 39062.5, stereo, 50, 100000, 75000, 15000, 1);
}
}

class TestFmSoftDecoder : public QObject
{
    Q_OBJECT
private slots:
    void lockDelays_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("delay");
        QTest::newRow("39k") << 39062.5 << 15624;
        QTest::newRow("78k") << 78125.0 << 31249;
        QTest::newRow("156k") << 156250.0 << 62499;
        QTest::newRow("312k") << 312500.0 << 124999;
    }
    void lockDelays()
    {
        QFETCH(double, rate);
        QFETCH(int, delay);
        PilotPhaseLock pll(19000 / rate, 50 / rate, 0.04);
        QCOMPARE(pll.lockDelay(), delay);
    }

    void loopCoefficientsAt312k()
    {
        const double rate = 312500;
        PilotPhaseLock pll(19000 / rate, 50 / rate, 0.04);
        QVERIFY(std::abs(pll.phasorA1() + 1.993504) < 1e-6);
        QVERIFY(std::abs(pll.phasorA2() - 0.993510) < 1e-6);
        QVERIFY(std::abs(pll.phasorB0() - 6.15e-6) < 0.01e-6);
        QVERIFY(std::abs(pll.loopB0() - 6.2329e-4) < 1e-8);
        QVERIFY(std::abs(pll.loopB1() + 6.2322e-4) < 1e-8);
        QVERIFY(std::abs(pll.minFrequency() - 0.381012) < 1e-6);
        QVERIFY(std::abs(pll.maxFrequency() - 0.383023) < 1e-6);
    }

    // The loop on its own, fed pilots of several kinds in blocks of 200 at 39062.5 Hz.
    void pilotLoop_data()
    {
        QTest::addColumn<double>("amplitude");
        QTest::addColumn<double>("offsetHz");
        QTest::addColumn<bool>("locks");
        QTest::newRow("0.1 nominal") << 0.1 << 0.0 << true;
        QTest::newRow("0.03 nominal") << 0.03 << 0.0 << false;
        QTest::newRow("0.1, 100 Hz off") << 0.1 << 100.0 << false;
        QTest::newRow("silence") << 0.0 << 0.0 << false;
    }
    void pilotLoop()
    {
        QFETCH(double, amplitude);
        QFETCH(double, offsetHz);
        QFETCH(bool, locks);
        const double rate = 39062.5;
        PilotPhaseLock pll(19000 / rate, 50 / rate, 0.04);
        SampleVector in(200), out;
        long k = 0;
        int lockedAtBlock = -1, firstAboveBlock = -1;
        for (int block = 0; block < 600; ++block) {
            for (double& x : in) {
                x = amplitude * std::sin(2 * M_PI * (19000 + offsetHz) * k / rate);
                ++k;
            }
            pll.process(in, out);
            QCOMPARE(out.size(), in.size());
            if (firstAboveBlock < 0 && pll.lockCount() > 0)
                firstAboveBlock = block;
            if (pll.locked() && lockedAtBlock < 0)
                lockedAtBlock = block;
        }
        QCOMPARE(pll.locked(), locks);
        if (locks) {
            // The count runs in whole blocks from the first block that stayed above the level.
            const int blocksNeeded = (pll.lockDelay() + 199) / 200;
            QCOMPARE(lockedAtBlock - firstAboveBlock + 1, blocksNeeded);
        }
        if (amplitude == 0.0)
            QCOMPARE(pll.frequency(), pll.minFrequency());
        // An empty block changes nothing but the count's rule.
        const int before = pll.lockCount();
        pll.process(SampleVector(), out);
        QVERIFY(out.empty());
        QCOMPARE(pll.lockCount(), before);
    }

    void outputLayoutFollowsTheStereoSwitch_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("block");
        QTest::addColumn<int>("outSamples");
        QTest::newRow("312k") << 312500.0 << 1600 << 200;
        QTest::newRow("39k") << 39062.5 << 200 << 200;
    }
    void outputLayoutFollowsTheStereoSwitch()
    {
        QFETCH(double, rate);
        QFETCH(int, block);
        QFETCH(int, outSamples);
        Multiplex mpx;
        mpx.rate = rate;
        FmDecoder mono = receiverDecoder(rate, false);
        FmDecoder stereo = receiverDecoder(rate, true);
        SampleVector a, b;
        for (int i = 0; i < 4; ++i) {
            const IQSampleVector iq = mpx.next(block);
            mono.process(iq, a);
            stereo.process(iq, b);
            QCOMPARE(int(a.size()), outSamples);
            QCOMPARE(int(b.size()), 2 * outSamples);
        }
        stereo.process(IQSampleVector(), b);
        QVERIFY(b.empty());
    }

    void monoBroadcastGivesEqualChannels()
    {
        Multiplex mpx;
        mpx.right = 1.0; // L = R: no difference signal
        mpx.pilot = 0.0;
        FmDecoder dec = receiverDecoder(312500, true);
        SampleVector out;
        for (int i = 0; i < 200; ++i) {
            dec.process(mpx.next(1600), out);
            for (std::size_t j = 0; j < out.size(); j += 2)
                QCOMPARE(out[j], out[j + 1]);
        }
        QVERIFY(!dec.stereoDetected());
    }

    void stereoSeparation()
    {
        Multiplex mpx; // L = 1 kHz, R = 0
        FmDecoder dec = receiverDecoder(312500, true);
        std::vector<double> left, right;
        SampleVector out;
        int lockedAt = -1;
        for (int i = 0; i < 150; ++i) { // 0.77 s
            dec.process(mpx.next(1600), out);
            if (dec.stereoDetected() && lockedAt < 0)
                lockedAt = i;
            for (std::size_t j = 0; j < out.size(); j += 2) {
                left.push_back(out[j]);
                right.push_back(out[j + 1]);
            }
        }
        QVERIFY2(lockedAt > 0, "the pilot never locked");
        const std::size_t from = left.size() - 8000; // last 0.2 s, well after lock
        const double f = 1000 / 39062.5;
        const double l = toneAmplitude(left, from, f);
        const double r = toneAmplitude(right, from, f);
        // The multiplex carries no pre-emphasis, so the 50 us de-emphasis (a one-pole of
        // 1.953125 samples) takes its share at 1 kHz on top of the stereo matrix's 0.9.
        const double a = std::exp(-1 / 1.953125);
        const double w = 2 * M_PI * f;
        const double deemph = (1 - a) / std::abs(std::complex<double>(1 - a * std::cos(w), a * std::sin(w)));
        const double levelDb = 20 * std::log10(l / (0.9 * deemph));
        QVERIFY2(std::abs(levelDb) < 0.5, qPrintable(QString("left %1 (%2 dB from 0.9 de-emphasised)").arg(l).arg(levelDb)));
        QVERIFY2(20 * std::log10(r / l) < -20, qPrintable(QString("right %1 vs left %2").arg(r).arg(l)));

        // Switching stereo off gives mono at once.
        dec.setStereoEnabled(false);
        dec.process(mpx.next(1600), out);
        QCOMPARE(out.size(), std::size_t(200));
        QVERIFY(dec.stereoDetected()); // the flag keeps its last value; the owner combines both
    }

    // The mono path's response to a tone at 10 % of the deviation, and the left channel of a
    // left-only stereo multiplex (with the right silent): the audio resampler's Lanczos kernel
    // (312 taps, cut-off 15 kHz at 312500 Hz) times the 50 us de-emphasis (a one-pole of
    // 1.953125 samples), and 0.9 for the stereo matrix.
    void deemphasisAndMatrixResponse_data()
    {
        QTest::addColumn<bool>("stereo");
        QTest::addColumn<double>("hz");
        for (bool stereo : { false, true })
            for (double hz : { 1000.0, 5000.0, 10000.0 })
                QTest::newRow(qPrintable(QString("%1 %2 Hz").arg(stereo ? "stereo" : "mono").arg(hz))) << stereo << hz;
    }
    void deemphasisAndMatrixResponse()
    {
        QFETCH(bool, stereo);
        QFETCH(double, hz);
        Multiplex mpx;
        mpx.toneHz = hz;
        // Well inside the IQ low-pass's 100 kHz: a tone on the left at 0.3 (27 % of the
        // deviation in sum and difference), or L = R, the sum alone at 10 %, no pilot.
        mpx.left = 0.3;
        if (!stereo) {
            mpx.left = mpx.right = 0.1 / 0.9;
            mpx.pilot = 0;
        }
        FmDecoder dec = receiverDecoder(312500, stereo);
        const Decoded d = decode(dec, mpx, stereo ? 0.8 : 0.3, 1600);
        const std::size_t from = d.left.size() - 7812; // the last 0.2 s
        const double f = hz / 39062.5;
        const double expected = (stereo ? 0.9 * 0.3 : 0.1) * resamplerGain(312, 0.048, hz / 312500)
            * deemphasisGain(50e-6, 39062.5, f);
        const double left = toneAmplitude(d.left, from, f);
        const double errorDb = 20 * std::log10(left / expected);
        QVERIFY2(std::abs(errorDb) < 0.05, qPrintable(QString("left %1, %2 documented (%3 dB)").arg(left).arg(expected).arg(errorDb)));
        if (stereo) {
            QVERIFY(d.lockedAtSample > 0);
            const double right = toneAmplitude(d.right, from, f);
            QVERIFY2(20 * std::log10(right / left) < -30, qPrintable(QString("right %1 vs left %2").arg(right).arg(left)));
        }
    }

    // Neither channel keeps DC: not the mono path's from a carrier 20 kHz off tune, nor the
    // difference path's from a constant on the left.
    void noDcOffTune()
    {
        Multiplex mpx;
        mpx.left = 0.5;
        mpx.leftDc = 0.2;
        mpx.carrierOffsetHz = 20000;
        FmDecoder dec = receiverDecoder(312500, true);
        const Decoded d = decode(dec, mpx, 0.8, 1600);
        QVERIFY(d.lockedAtSample > 0);
        const std::size_t from = d.left.size() - 7812; // 200 periods of the tone
        QVERIFY2(std::abs(mean(d.left, from)) < 1e-3, qPrintable(QString::number(mean(d.left, from))));
        QVERIFY2(std::abs(mean(d.right, from)) < 1e-3, qPrintable(QString::number(mean(d.right, from))));
    }

    // What lies above the audio band stays out of it: the 19 kHz pilot, and the difference
    // signal's lower sideband (28 kHz for a 10 kHz tone), which would fold down to 11062.5 Hz.
    // The 15 kHz resampler keeps both some 55 dB below the tone; one that let them through
    // would leave them 13 and 3 dB below it.
    void pilotAndSidebandsStayOut()
    {
        Multiplex mpx;
        mpx.toneHz = 10000;
        mpx.left = 0.5;
        FmDecoder dec = receiverDecoder(312500, true);
        const Decoded d = decode(dec, mpx, 0.8, 1600);
        QVERIFY(d.lockedAtSample > 0);
        const std::size_t from = d.left.size() - 7812;
        const double tone = toneAmplitude(d.left, from, 10000 / 39062.5);
        const double bound = tone * std::pow(10.0, -40.0 / 20);
        for (const auto* channel : { &d.left, &d.right }) {
            const double pilot = toneAmplitude(*channel, from, 19000 / 39062.5);
            const double alias = toneAmplitude(*channel, from, 11062.5 / 39062.5);
            QVERIFY2(pilot < bound, qPrintable(QString("pilot %1, tone %2").arg(pilot).arg(tone)));
            QVERIFY2(alias < bound, qPrintable(QString("alias %1, tone %2").arg(alias).arg(tone)));
        }
    }

    // Lock and unlock as the decoder builds its loop (19 kHz, 50 Hz bandwidth, minimum signal
    // 0.04), at the receiver's 39062.5 Hz: a pilot whose in-phase level (half its amplitude)
    // stays above 0.02 locks after 20 / (50 / rate) = 15624 samples counted in whole blocks;
    // one that does not, or one outside the loop's +-50 Hz, never locks; a lost pilot unlocks
    // at the end of the block in which its level fell.
    void lockAndUnlock_data()
    {
        QTest::addColumn<double>("amplitude");
        QTest::addColumn<double>("offsetHz");
        QTest::addColumn<bool>("locks");
        QTest::newRow("0.1") << 0.1 << 0.0 << true;
        QTest::newRow("0.045") << 0.045 << 0.0 << true;
        QTest::newRow("0.035") << 0.035 << 0.0 << false;
        QTest::newRow("0.1, 30 Hz high") << 0.1 << 30.0 << true;
        QTest::newRow("0.1, 30 Hz low") << 0.1 << -30.0 << true;
        QTest::newRow("0.1, 70 Hz high") << 0.1 << 70.0 << false;
        QTest::newRow("0.1, 70 Hz low") << 0.1 << -70.0 << false;
    }
    void lockAndUnlock()
    {
        QFETCH(double, amplitude);
        QFETCH(double, offsetHz);
        QFETCH(bool, locks);
        Multiplex mpx;
        mpx.rate = 39062.5;
        mpx.left = 0;
        mpx.pilot = amplitude;
        mpx.pilotOffsetHz = offsetHz;
        FmDecoder dec = receiverDecoder(39062.5, true);
        const Decoded d = decode(dec, mpx, 1.5, 200);
        if (!locks) {
            QCOMPARE(d.lockedAtSample, -1);
            return;
        }
        // Counting starts with the first block whose level stayed above 0.02 (the loop's
        // low-pass needs a few hundred samples), and ends on a whole block.
        QVERIFY2(d.lockedAtSample >= 15624 && d.lockedAtSample <= 15624 + 3000, qPrintable(QString::number(d.lockedAtSample)));
        QVERIFY(dec.stereoDetected());
        mpx.pilot = 0;
        SampleVector out;
        int blocks = 0;
        while (dec.stereoDetected() && blocks < 50) {
            dec.process(mpx.next(200), out);
            ++blocks;
        }
        QVERIFY2(blocks <= 3, qPrintable(QString("unlocked after %1 blocks").arg(blocks)));
    }

    // With stereo off the pilot loop is frozen: its count, frequency and level stay, so a
    // pilot that was lost meanwhile costs no new lock delay once stereo is back on (the pause
    // spans whole pilot periods, so the pilot comes back in phase with the frozen loop).
    void pilotLoopFrozenWhileStereoIsOff()
    {
        Multiplex mpx;
        mpx.rate = 39062.5;
        mpx.left = 0;
        FmDecoder dec = receiverDecoder(39062.5, true);
        decode(dec, mpx, 0.8, 125);
        QVERIFY(dec.stereoDetected());
        const int count = dec.pilot().lockCount();
        const double frequency = dec.pilot().frequency();
        const double level = dec.pilot().pilotLevel();
        dec.setStereoEnabled(false);
        mpx.pilot = 0;
        SampleVector out;
        for (int b = 0; b < 320; ++b) { // 40000 samples: 19456 pilot periods
            dec.process(mpx.next(125), out);
            QCOMPARE(out.size(), std::size_t(125));
        }
        QCOMPARE(dec.pilot().lockCount(), count);
        QCOMPARE(dec.pilot().frequency(), frequency);
        QCOMPARE(dec.pilot().pilotLevel(), level);
        mpx.pilot = 0.1;
        dec.setStereoEnabled(true);
        dec.process(mpx.next(125), out);
        QVERIFY(dec.stereoDetected());
        QCOMPARE(out.size(), std::size_t(250));
    }

    void fullDeviationToneGivesUnitBaseband_data()
    {
        QTest::addColumn<double>("sign");
        QTest::newRow("+75k") << 1.0;
        QTest::newRow("-75k") << -1.0;
    }
    void fullDeviationToneGivesUnitBaseband()
    {
        QFETCH(double, sign);
        FmDecoder dec = receiverDecoder(312500, false);
        IQSampleVector iq(1600);
        for (int k = 0; k < 1600; ++k) {
            const double ph = sign * 2 * M_PI * 75000.0 * k / 312500.0;
            iq[k] = IQSample(float(std::cos(ph)), float(std::sin(ph)));
        }
        SampleVector out;
        dec.process(iq, out);
        const SampleVector& bb = dec.baseband();
        QCOMPARE(bb.size(), std::size_t(1600));
        QCOMPARE(bb[0], 0.0);
        for (std::size_t k = 11; k < bb.size(); ++k)
            QVERIFY2(std::abs(bb[k] - sign) < 1e-3, qPrintable(QString("%1: %2").arg(k).arg(bb[k])));
    }

    void deemphasisTimeConstants_data()
    {
        QTest::addColumn<double>("microseconds");
        QTest::addColumn<double>("samples");
        QTest::newRow("75") << 75.0 << 2.9296875;
        QTest::newRow("50") << 50.0 << 1.953125;
        QTest::newRow("none is one sample") << 0.0 << 1.0;
    }
    void deemphasisTimeConstants()
    {
        QFETCH(double, microseconds);
        QFETCH(double, samples);
        FmDecoder dec(39062.5, 0, 39062.5, false, microseconds, 100000, 75000, 15000, 1);
        QCOMPARE(dec.deemphasisTimeConstant(), samples);
    }

    void tuningShiftRoundsToTableSteps()
    {
        FmDecoder centred(312500, 0, 39062.5, false, 50, 100000, 75000, 15000, 1);
        QCOMPARE(centred.tuningShift(), 0);
        FmDecoder off(312500, 48828.125, 39062.5, false, 50, 100000, 75000, 15000, 1); // 10 steps
        QCOMPARE(off.tuningShift(), -10);
    }
};

QTEST_GUILESS_MAIN(TestFmSoftDecoder)
#include "test_fmsoft_decoder.moc"
