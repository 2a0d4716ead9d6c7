#include <QtTest>

#include <cmath>
#include <vector>

#include "Dsp/blocks/DspTypes.h"
#include "Dsp/blocks/filters/TqBiquad.h"
#include "Dsp/blocks/filters/orvxEqualizer10.h"
#include "support/DspMeasure.h"

using Tamrel::FilterType;
using Tamrel::CppDsp::Tq_Biquad;

namespace
{
constexpr double kRate = 39062.5;

// Level change in dB of a real tone through the equaliser, measured after it settles.
double gainAt(ParametricEqualizer10& eq, double hz)
{
    const int n = 60000;
    auto x = zvtest::complexTone(hz / kRate, n);
    for (COMPLEX& s : x)
        s.im = s.re; // audio: equal parts
    eq.clear();
    eq.process(x.data(), n);
    const int tail = 20000;
    return zvtest::realToneLevelDb(x.data() + n - tail, tail, hz / kRate);
}
} // namespace

class TestDspTxEqualizer : public QObject
{
    Q_OBJECT
private slots:
    void biquadIdentities_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("new section") << -1;
        QTest::newRow("peak 0 dB") << int(FilterType::Peak);
        QTest::newRow("low shelf 0 dB") << int(FilterType::LowShelf);
        QTest::newRow("high shelf 0 dB") << int(FilterType::HighShelf);
    }
    void biquadIdentities()
    {
        QFETCH(int, type);
        Tq_Biquad<double> b;
        if (type >= 0)
            b.setParam(FilterType(type), 0.03, 2.0, 0.0);
        const auto in = zvtest::randomBlock(2000, 7);
        auto out = in;
        b.process(out.data(), out.size());
        QVERIFY(zvtest::maxAbsDiff(in, out) < 1e-14);
    }

    void biquadRedesignKeepsMemories()
    {
        Tq_Biquad<double> b;
        b.setParam(FilterType::LowPass, 0.05, 0.707, 0.0);
        auto x = zvtest::randomBlock(100, 3);
        b.process(x.data(), x.size());
        const COMPLEX z1 = b.z1, z2 = b.z2;
        const double b0 = b.b0;
        b.setParam(FilterType(7), 0.2, 1.0, 6.0);
        QCOMPARE(b.b0, b0);
        b.setParam(FilterType::HighPass, 0.1, 1.0, 0.0);
        QVERIFY(b.b0 != b0);
        QCOMPARE(b.z1.re, z1.re);
        QCOMPARE(b.z2.im, z2.im);
        b.clear();
        QCOMPARE(b.z1.re, 0.0);
    }

    void bandSettersLimit()
    {
        ParametricEqualizer10 eq;
        eq.setBandGain(3, 7.9);
        QCOMPARE(eq.bandGain(3), 7);
        eq.setBandGain(3, -7.9);
        QCOMPARE(eq.bandGain(3), -7);
        eq.setBandGain(3, 40);
        QCOMPARE(eq.bandGain(3), 40);
        QCOMPARE(eq.equalizer().bands[3].gain, 15.0);
        eq.setBandGain(10, 5); // ignored
        eq.setBandFreq(9, 30000);
        QCOMPARE(eq.equalizer().bands[9].frequency, 19531.25);
        eq.setBandFreq(0, 5);
        QCOMPARE(eq.equalizer().bands[0].frequency, 20.0);
        eq.setBandQuality(2, 0);
        QCOMPARE(eq.equalizer().bands[2].quality, 0.1);

        // +15 dB designed: the 125 Hz peak measures +15 dB.
        eq.setEnable(true);
        QVERIFY2(std::fabs(gainAt(eq, 125) - 15) < 0.1, qPrintable(QString::number(gainAt(eq, 125))));
    }

    void bandResponse()
    {
        ParametricEqualizer10 eq;
        eq.setEnable(true);
        eq.setBandGain(5, 12);
        const double at250 = gainAt(eq, 250);
        const double at4k = gainAt(eq, 4000);
        QVERIFY2(std::fabs(at250 - 12) < 0.1, qPrintable(QString::number(at250)));
        QVERIFY2(std::fabs(at4k) < 0.2, qPrintable(QString::number(at4k)));
    }

    void outputGainGlides()
    {
        ParametricEqualizer10 eq;
        eq.setEnable(true);
        eq.setGain(6);
        const double a = std::exp(-1000.0 / (50 * kRate));
        const double target = std::pow(10.0, 6.0 / 20);
        QVERIFY(std::fabs(target - 1.995) < 1e-3);
        std::vector<COMPLEX> x(4000, COMPLEX { 1.0, 1.0 });
        eq.process(x.data(), x.size());
        for (int k : { 0, 1952, 3999 }) {
            const double expected = target + (1 - target) * std::pow(a, k + 1);
            QVERIFY2(std::fabs(x[k].re - expected) < 1e-9, qPrintable(QString::number(k)));
        }
        eq.setGain(40);
        QCOMPARE(eq.equalizer().target, std::pow(10.0, 30.0 / 20));

        // Off: untouched, output gain included; on again: the glide restarts from 1.
        eq.setEnable(false);
        const auto in = zvtest::randomBlock(500, 11);
        auto out = in;
        eq.process(out.data(), out.size());
        QVERIFY(zvtest::bitIdentical(in, out));
        eq.setEnable(true);
        QCOMPARE(eq.equalizer().gain, 1.0);
    }
};

QTEST_GUILESS_MAIN(TestDspTxEqualizer)
#include "test_dsp_tx_equalizer.moc"
