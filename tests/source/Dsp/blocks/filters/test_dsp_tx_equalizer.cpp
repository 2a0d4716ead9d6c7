/*
 * Checks the biquad section, the routine that runs a cascade of them, and the ten-band equaliser.
 * The sections are compared with their input or with a recursion written out in the test, down to
 * the bit for cascades, with memories carried across calls. The equaliser is set through its band
 * setters, then measured with settled tones or a constant input. Its stored bands, target and gain
 * are read directly where a setter limits a value.
 */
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
// Half of this, 19531.25 Hz, is the limit that bandSettersLimit() expects for a band's frequency.
constexpr double kRate = 39062.5;

// Level change in dB of a real tone through the equaliser, measured after it settles.
double gainAt(ParametricEqualizer10& eq, double hz)
{
    const int n = 60000;
    auto x = zvtest::complexTone(hz / kRate, n);
    for (COMPLEX& s : x)
        s.im = s.re; // audio: equal parts
    // Drops what an earlier measurement left behind, so that repeated calls on the same equaliser
    // start alike.
    eq.clear();
    eq.process(x.data(), n);
    // The first 40000 samples, about one second, are left for settling and do not enter the level.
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
        // -1 stands for a section left as constructed: the test then skips setParam and expects
        // the block to pass through.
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
        // A small tolerance instead of bit identity leaves room for rounding in the recursion of a
        // 0 dB design.
        QVERIFY(zvtest::maxAbsDiff(in, out) < 1e-14);
    }

    // A cascade run by processEnabled (several sections at a time), and a single section's
    // process, against the transposed-direct-form-II recursion written out sample by sample:
    // the same bits, the memories and the last output carried from call to call, disabled
    // sections skipped. Cascades of 1 to 10 sections cover every group size and remainder.
    void cascadeMatchesSampleBySample_data()
    {
        QTest::addColumn<int>("sections");
        QTest::addColumn<int>("disabled"); // bit i: section i off
        QTest::newRow("one") << 1 << 0;
        QTest::newRow("three") << 3 << 0;
        QTest::newRow("four") << 4 << 0;
        QTest::newRow("five, shaping") << 5 << 0;
        QTest::newRow("six, second off") << 6 << 0b10;
        QTest::newRow("seven") << 7 << 0;
        QTest::newRow("ten, equaliser") << 10 << 0;
        // Bits 0, 5 and 9 are set, which turns off the first, the sixth and the last section.
        QTest::newRow("ten, three off") << 10 << 0b1000100001;
        QTest::newRow("all off") << 3 << 0b111;
    }
    void cascadeMatchesSampleBySample()
    {
        QFETCH(int, sections);
        QFETCH(int, disabled);
        const auto count = static_cast<std::size_t>(sections);
        std::vector<Tq_Biquad<double>> cascade(count), single(count);
        for (int i = 0; i < sections; ++i) {
            // The sections differ in type, frequency, quality and gain, so a section that was
            // skipped or run with a neighbour's coefficients shows. Frequencies run from 0.01 to
            // 0.28 of the rate for ten sections.
            cascade[i].setParam(i % 3 == 0 ? FilterType::LowPass : FilterType::Peak, 0.01 + 0.03 * i, 0.8 + i, 3.0 * i - 9);
            cascade[i].enable = (disabled & (1 << i)) == 0;
            // Copied after the enable flag is set, so both sides share coefficients and switches
            // but keep separate memories.
            single[i] = cascade[i];
        }
        struct Memory {
            COMPLEX z1 { 0, 0 }, z2 { 0, 0 }, last { 0, 0 };
        };
        std::vector<Memory> ref(count);
        const auto input = zvtest::randomBlock(1200, 5);
        std::size_t at = 0;
        // The lengths add up to the 1200 samples of input. Blocks of 1, 2 and 3 samples are
        // shorter than some of the cascades and stress the carry-over between calls.
        for (std::size_t len : { 1u, 2u, 200u, 3u, 450u, 544u }) {
            std::vector<COMPLEX> a(input.begin() + long(at), input.begin() + long(at + len));
            auto b = a;
            auto want = a;
            Tamrel::CppDsp::processEnabled(cascade, a.data(), unsigned(len));
            // Here each section runs over the whole block before the next one starts, whereas the
            // reference takes each sample through all sections. The results agree because a
            // section depends only on its own input sequence.
            for (auto& s : single)
                if (s.enable)
                    s.process(b.data(), unsigned(len));
            for (COMPLEX& x : want)
                for (int i = 0; i < sections; ++i) {
                    const Tq_Biquad<double>& c = cascade[i];
                    if (!c.enable)
                        continue;
                    Memory& m = ref[i];
                    // The output needs the old z1, so it is formed first. From empty memories an
                    // input of 1 gives y = b0, then z1 = b1 - a1 * b0 and z2 = b2 - a2 * b0.
                    const COMPLEX y { c.b0 * x.re + m.z1.re, c.b0 * x.im + m.z1.im };
                    // z1 takes the previous z2, so it has to be updated before z2 is overwritten.
                    // x may be replaced by y only after both.
                    m.z1 = { c.b1 * x.re + m.z2.re - c.a1 * y.re, c.b1 * x.im + m.z2.im - c.a1 * y.im };
                    m.z2 = { c.b2 * x.re - c.a2 * y.re, c.b2 * x.im - c.a2 * y.im };
                    m.last = y;
                    x = y;
                }
            for (std::size_t k = 0; k < len; ++k) {
                // Compared without tolerance, so regrouping the additions inside a section can
                // already fail the test.
                QVERIFY2(a[k].re == want[k].re && a[k].im == want[k].im, qPrintable(QString("%1 at %2").arg(at).arg(k)));
                QVERIFY(b[k].re == want[k].re && b[k].im == want[k].im);
            }
            at += len;
        }
        for (int i = 0; i < sections; ++i) {
            if (!cascade[i].enable)
                continue;
            // The components are spread over the two variants: real z1 and imaginary z2 for the
            // cascade, the other two for the single sections.
            QVERIFY(cascade[i].z1.re == ref[i].z1.re && cascade[i].z2.im == ref[i].z2.im);
            QVERIFY(single[i].z2.re == ref[i].z2.re && single[i].z1.im == ref[i].z1.im);
            QVERIFY(cascade[i].y.re == ref[i].last.re && cascade[i].y.im == ref[i].last.im);
            QVERIFY(single[i].y.im == ref[i].last.im);
        }
    }

    void biquadRedesignKeepsMemories()
    {
        Tq_Biquad<double> b;
        b.setParam(FilterType::LowPass, 0.05, 0.707, 0.0);
        auto x = zvtest::randomBlock(100, 3);
        b.process(x.data(), x.size());
        const COMPLEX z1 = b.z1, z2 = b.z2;
        const double b0 = b.b0;
        // Type 7 is not accepted, and the whole call is dropped: b0 keeps the value of the
        // low-pass although the other arguments changed.
        b.setParam(FilterType(7), 0.2, 1.0, 6.0);
        QCOMPARE(b.b0, b0);
        b.setParam(FilterType::HighPass, 0.1, 1.0, 0.0);
        QVERIFY(b.b0 != b0);
        // The memories still hold what the noise left before both setParam calls; only clear()
        // below empties them.
        QCOMPARE(b.z1.re, z1.re);
        QCOMPARE(b.z2.im, z2.im);
        b.clear();
        QCOMPARE(b.z1.re, 0.0);
    }

    void bandSettersLimit()
    {
        ParametricEqualizer10 eq;
        // The fraction is cut towards zero, so 7.9 gives 7 and -7.9 gives -7 rather than -8.
        eq.setBandGain(3, 7.9);
        QCOMPARE(eq.bandGain(3), 7);
        eq.setBandGain(3, -7.9);
        QCOMPARE(eq.bandGain(3), -7);
        eq.setBandGain(3, 40);
        // bandGain returns the requested 40, while the gain kept for the design is limited to 15
        // dB.
        QCOMPARE(eq.bandGain(3), 40);
        QCOMPARE(eq.equalizer().bands[3].gain, 15.0);
        // Valid bands are 0 to 9, so index 10 lies just past the last one.
        eq.setBandGain(10, 5); // ignored
        eq.setBandFreq(9, 30000);
        QCOMPARE(eq.equalizer().bands[9].frequency, 19531.25);
        eq.setBandFreq(0, 5);
        QCOMPARE(eq.equalizer().bands[0].frequency, 20.0);
        eq.setBandQuality(2, 0);
        QCOMPARE(eq.equalizer().bands[2].quality, 0.1);

        // +15 dB designed: the 125 Hz peak measures +15 dB.
        eq.setEnable(true);
        // Band 3 sits at 125 Hz and still carries the request of 40, so the tone confirms that the
        // limited 15 dB is what takes effect.
        QVERIFY2(std::fabs(gainAt(eq, 125) - 15) < 0.1, qPrintable(QString::number(gainAt(eq, 125))));
    }

    void bandResponse()
    {
        ParametricEqualizer10 eq;
        eq.setEnable(true);
        // Band 5 sits at 250 Hz. 4000 Hz is four octaves above it, where its peak must have faded
        // to within 0.2 dB.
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
        // The glide has a time constant of 50 ms, which is 1953.125 samples at this rate.
        const double a = std::exp(-1000.0 / (50 * kRate));
        const double target = std::pow(10.0, 6.0 / 20);
        QVERIFY(std::fabs(target - 1.995) < 1e-3);
        // A constant input of 1.0 makes each output sample equal to the output gain at that
        // moment, as no band has a gain set.
        std::vector<COMPLEX> x(4000, COMPLEX { 1.0, 1.0 });
        eq.process(x.data(), x.size());
        for (int k : { 0, 1952, 3999 }) {
            // The gain moves before it is applied, hence k + 1. The first sample is already about
            // 1.0005, and at k = 1952, one time constant, it has reached about 1.63 on its way to
            // 1.995.
            const double expected = target + (1 - target) * std::pow(a, k + 1);
            QVERIFY2(std::fabs(x[k].re - expected) < 1e-9, qPrintable(QString::number(k)));
        }
        eq.setGain(40);
        // The request of 40 dB is limited to 30 dB, a factor of about 31.6.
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
