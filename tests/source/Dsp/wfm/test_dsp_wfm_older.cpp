/*
 * Checks two FM demodulators, DemodulatorWFM and the separate orvxDemodWFM, through their
 * coefficients and their output on pure complex tones. A tone advances by a fixed angle per
 * sample, so correct demodulation yields that angle as a constant. Other cases cover what clear
 * resets and what it keeps, the silent start of orvxDemodWFM, and the logged refusal of null or
 * empty input.
 */
#include <QtTest>

#include <cmath>
#include <vector>

#include "Dsp/orvxDemodWFM.h"
#include "support/MessageCapture.h"

namespace {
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
    void construction()
    {
        DemodulatorWFM d;
        QCOMPARE(d.sampleRate(), 48000.0);
        QVERIFY(!d.usaRegion());
        QVERIFY(!d.isStereo());
        QCOMPARE(d.outputGain(), 1.0);
        // Equals 1 - exp(-1 / (50e-6 * 48000)), a 50 microsecond de-emphasis at the starting rate.
        QVERIFY(std::abs(d.deemphasisCoefficient() - 0.34075936979955623) < 1e-15);
        // The loop starts at minus 19 kHz, the stereo pilot, in radians per sample.
        QVERIFY(std::abs(d.loop().frequency + 2 * M_PI * 19000 / 48000) < 1e-15);
        orvxDemodWFM o;
        // The same formula gives this value at 39062.5 Hz.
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
        // The expected gains follow rate / 192000: 78125 gives about 0.407. A fresh object, not
        // yet re-rated, reports 1.0 instead.
        QVERIFY2(std::abs(d.outputGain() - gain) < 1e-3, qPrintable(QString::number(d.outputGain(), 'g', 17)));
        QVERIFY(std::abs(d.deemphasisCoefficient() - (1 - std::exp(-1 / (50e-6 * rate)))) < 1e-15);
        if (rate == 312500.0)
            QCOMPARE(d.outputGain(), 1.6276041666666667);
    }

    void usaRegion()
    {
        DemodulatorWFM d;
        d.setUsaRegion(true);
        // 75 microseconds at 48000 Hz: 1 - exp(-1 / 3.6) is about 0.2425. Setting the same region
        // again must not alter it.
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
        // There is no earlier sample to measure an angle against, so the first output is 0.
        QCOMPARE(x[0].re, 0.0);
        for (int k = 1; k < 100; ++k) {
            QVERIFY2(std::abs(x[k].re - w) < 0.006, qPrintable(QString("%1: %2").arg(k).arg(x[k].re)));
            QCOMPARE(x[k].im, x[k].re);
        }
        d.clear(); // the first sample after a clear is computed against zero again
        auto y = tone(10, w);
        d.demodulation(y.data(), 10);
        QCOMPARE(y[0].re, 0.0);
    }

    void clearKeepsTheLoop()
    {
        DemodulatorWFM d;
        d.setSampleRate(312500);
        d.setStereo(true);
        auto x = tone(4000, 0.4);
        // Runs the loop in stereo first, so that clear is tested on a loop that has been working.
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
            // Rebuilt for each round because process writes its result over the input.
            x = tone(1000, 0.5);
            QVERIFY(o.process(x.data(), 1000));
            fed += 1000;
            const bool silent = std::all_of(x.begin(), x.end(), [](const COMPLEX& c) { return c.re == 0 && c.im == 0; });
            // fed already includes the current block, so the first 13 blocks must be silent and
            // sound may begin with the 14th.
            if (fed <= 13000)
                QVERIFY2(silent, qPrintable(QString::number(fed)));
            else
                sawAudio = sawAudio || !silent;
        }
        QVERIFY(sawAudio);
        // Clearing starts the mute again, so the next block is silent although audio was already
        // flowing.
        o.clear();
        x = tone(1000, 0.5);
        o.process(x.data(), 1000);
        QVERIFY(std::all_of(x.begin(), x.end(), [](const COMPLEX& c) { return c.re == 0 && c.im == 0; }));
    }

    void refusals()
    {
        // Created before the calls so that it catches their messages.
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
        // Two refusals from each class, one for the null pointer and one for the zero count.
        QCOMPARE(log.count(" : Incorrect input parameters!"), 4);
    }
};

QTEST_GUILESS_MAIN(TestDspWfmOlder)
#include "test_dsp_wfm_older.moc"
