#include <QtTest>

#include <cmath>
#include <complex>
#include <random>

#include "FmSoft/FmDecode.h"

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

// A broadcast multiplex: sum and difference at 45 % each, pilot at `pilot` of the deviation,
// frequency-modulated at 75 kHz onto IQ at `rate`.
struct Multiplex
{
    double rate = 312500;
    double left = 1.0;   // amplitude of the 1 kHz tone on the left
    double right = 0.0;  // amplitude of the 1 kHz tone on the right
    double pilot = 0.1;
    double pilotOffsetHz = 0;
    double phase = 0;
    long k = 0;

    IQSampleVector next(std::size_t n)
    {
        IQSampleVector out(n);
        for (std::size_t i = 0; i < n; ++i, ++k) {
            const double t = k / rate;
            const double a = std::sin(2 * M_PI * 1000 * t);
            const double L = left * a, R = right * a;
            const double wp = 2 * M_PI * (19000 + pilotOffsetHz) * t;
            const double m = 0.45 * (L + R) + pilot * std::sin(wp) + 0.45 * (L - R) * std::sin(2 * wp);
            phase += 2 * M_PI * 75000 * m / rate;
            out[i] = IQSample(float(std::cos(phase)), float(std::sin(phase)));
        }
        return out;
    }
};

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
