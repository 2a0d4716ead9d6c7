/*
 * Runs the SSB and AM transmit modulators over a whole signal in fixed blocks and judges the
 * output by tone levels, ratios and differences between instances. Filtering happens in place, so
 * each case builds its own signal, feeds it through and reads the same vector back. Checks on
 * settled behaviour begin 4000 samples in, where the band-pass start-up has passed. Band edges and
 * tone frequencies are handed over in cycles per sample, hence the divisions by the rate.
 */
#include <QtTest>

#include <cmath>
#include <vector>

#include "Dsp/blocks/DspTypes.h"
#include "Dsp/blocks/modulators/ModulatorAM.h"
#include "Dsp/blocks/modulators/ModulatorSSB.h"
#include "support/DspMeasure.h"

namespace
{
constexpr double kRate = 39062.5;
constexpr unsigned kBlock = 200;
// A whole number of blocks: 40000 / 200 = 200. The block loop relies on this, because it passes a
// full block each time.
constexpr int kLength = 40000;

// Audio with the same tone in both parts.
std::vector<COMPLEX> audioTone(double hz, double amplitude = 1.0)
{
    std::vector<COMPLEX> x(kLength);
    for (int k = 0; k < kLength; ++k) {
        const double v = amplitude * std::cos(2 * M_PI * hz / kRate * k);
        x[k] = { v, v };
    }
    return x;
}

// Feeds the signal in order through one instance, so filter memory carries from block to block.
// The length must be a multiple of kBlock, or the last call would run past the end of the vector.
template <typename Modulator>
void runBlocks(Modulator& m, std::vector<COMPLEX>& x)
{
    for (std::size_t done = 0; done < x.size(); done += kBlock)
        m.process(x.data() + done, kBlock);
}
} // namespace

class TestDspTxModulators : public QObject
{
    Q_OBJECT
private slots:
    void sideband_data()
    {
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::addColumn<double>("wanted");
        QTest::newRow("USB") << 60.0 << 3000.0 << 1000.0;
        QTest::newRow("LSB") << -3000.0 << -60.0 << -1000.0;
    }
    void sideband()
    {
        QFETCH(double, low);
        QFETCH(double, high);
        QFETCH(double, wanted);
        ModulatorSSB m;
        m.setBandwidth(low / kRate, high / kRate, 1537);
        auto x = audioTone(1000);
        runBlocks(m, x);
        // More than twice the 1537 taps, so the levels see only the settled filter.
        const int skip = 4000;
        const double in = zvtest::toneLevelDb(x.data() + skip, kLength - skip, wanted / kRate);
        // The image is the same tone at the opposite sign of frequency. For USB the wanted tone is
        // at +1000 Hz and the image at -1000 Hz; for LSB they change places.
        const double out = zvtest::toneLevelDb(x.data() + skip, kLength - skip, -wanted / kRate);
        // (1 + j) cos keeps (1 + j)/2 on the wanted side: -3 dB.
        QVERIFY2(std::fabs(in - -3.01) < 0.1, qPrintable(QString::number(in)));
        QVERIFY2(in - out >= 60, qPrintable(QString("%1 %2").arg(in).arg(out)));
        QVERIFY(zvtest::sinadDb(x.data() + skip, kLength - skip, wanted / kRate) > 60);
    }

    // A pass band symmetric about 0 Hz needs no mixing between the two parts, so equal inputs must
    // stay equal. The tone lies inside the band and keeps its level of 0 dB.
    void dsbKeepsPartsEqual()
    {
        ModulatorSSB m;
        m.setBandwidth(-3000 / kRate, 3000 / kRate);
        auto x = audioTone(1000);
        runBlocks(m, x);
        for (int k = 4000; k < kLength; k += 97)
            QVERIFY(std::fabs(x[k].re - x[k].im) < 1e-9);
        QVERIFY(std::fabs(zvtest::realToneLevelDb(x.data() + 4000, kLength - 4000, 1000 / kRate)) < 0.1);
    }

    void redesignKeepsMemoryAndClearEmptiesIt()
    {
        ModulatorSSB kept, redesigned, cleared;
        for (ModulatorSSB* m : { &kept, &redesigned, &cleared })
            m->setBandwidth(60 / kRate, 3000 / kRate, 1537);
        auto a = audioTone(700), b = a, c = a;
        // Only 1200 samples go in, fewer than the 1537 taps, so the filter still holds all of them
        // when the zeros arrive.
        for (unsigned done = 0; done < 1200; done += kBlock) {
            kept.process(a.data() + done, kBlock);
            redesigned.process(b.data() + done, kBlock);
            cleared.process(c.data() + done, kBlock);
        }
        // Setting the same tap count again must leave the next output as it was in the untouched
        // instance.
        redesigned.setTaps(1537);
        cleared.clear();
        // With silence as input, whatever comes out is the filter's memory alone.
        std::vector<COMPLEX> za(kBlock, COMPLEX { 0, 0 }), zb = za, zc = za;
        kept.process(za.data(), kBlock);
        redesigned.process(zb.data(), kBlock);
        cleared.process(zc.data(), kBlock);
        QVERIFY(zvtest::maxAbsDiff(za, zb) < 1e-12);
        double tail = 0, rest = 0;
        for (unsigned k = 0; k < kBlock; ++k) {
            tail = std::max(tail, std::hypot(za[k].re, za[k].im));
            rest = std::max(rest, std::hypot(zc[k].re, zc[k].im));
        }
        // Proves that the memory was not empty; otherwise the two comparisons could pass on zeros.
        QVERIFY(tail > 0.1);
        QVERIFY(rest < 1e-12);
    }

    // The band-pass's pass band has a gain of -1 (its kernel is normalised by magnitude,
    // not sign), so the audio that reaches the carrier as a = +1 is -1 at the input.
    void amCarrier_data()
    {
        QTest::addColumn<double>("audio");
        QTest::addColumn<double>("expected");
        QTest::newRow("silence") << 0.0 << 0.5;
        QTest::newRow("a = +1") << -1.0 << 0.95;
        QTest::newRow("a = -1") << 1.0 << 0.05;
    }
    void amCarrier()
    {
        QFETCH(double, audio);
        QFETCH(double, expected);
        ModulatorAM m;
        ModulatorSSB band; // the same filter alone gives a
        m.setBandwidth(-3000 / kRate, 3000 / kRate);
        band.setBandwidth(-3000 / kRate, 3000 / kRate);
        std::vector<COMPLEX> x(kLength, COMPLEX { audio, audio });
        auto a = x;
        runBlocks(m, x);
        runBlocks(band, a);
        for (int k = 0; k < kLength; k += 101) {
            // Both filters start empty and see the same input, so this relation holds from the
            // first sample, start-up included. Only the fixed expected values have to wait for
            // settling.
            QVERIFY(std::fabs(x[k].re - (0.5 + 0.45 * a[k].re)) < 1e-12);
            QVERIFY(std::fabs(x[k].im - (0.5 + 0.45 * a[k].im)) < 1e-12);
            if (audio == 0.0) {
                QCOMPARE(x[k].re, 0.5);
                QCOMPARE(x[k].im, 0.5);
            } else if (k >= 4000) {
                QVERIFY2(std::fabs(x[k].re - expected) < 1e-3, qPrintable(QString::number(x[k].re)));
                QVERIFY(std::fabs(x[k].im - expected) < 1e-3);
            }
        }
    }

    void amModulatesTone()
    {
        ModulatorAM m;
        m.setBandwidth(-3000 / kRate, 3000 / kRate);
        auto x = audioTone(1000, 0.5);
        runBlocks(m, x);
        // 0.5 + 0.45 a: carrier 0.5, side tone of 0.225.
        const double level = zvtest::realToneLevelDb(x.data() + 4000, kLength - 4000, 1000 / kRate);
        // The carrier sits at 0 Hz and stays out of the level at 1000 Hz. The tone's 0.5 becomes
        // 0.45 * 0.5 = 0.225, about -12.96 dB.
        QVERIFY2(std::fabs(level - zvtest::toDb(0.225)) < 0.1, qPrintable(QString::number(level)));
    }
};

QTEST_GUILESS_MAIN(TestDspTxModulators)
#include "test_dsp_tx_modulators.moc"
