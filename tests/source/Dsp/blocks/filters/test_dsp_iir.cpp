// IIR low/high-pass, the first-order band-pass, the biquad section and the DC blocker,
// measured with tones and impulse responses.
#include <QtTest>
#include <cstring>
#include <vector>

#include "Dsp/blocks/filters/DcBlock.h"
#include "Dsp/blocks/filters/orvxIirFilter.h"
#include "support/DspMeasure.h"
#include "support/MessageCapture.h"
#include "vector/tqv.h"

using zvtest::bitIdentical;
using zvtest::Cplx;
using zvtest::randomBlock;
using Iir = orvxIirFilter;
using BqType = BiQuadFilter::Type;

namespace
{

// Sample rate in Hz for the tests below. Dividing a frequency by it gives cycles per sample, and
// half of it, 19531.25 Hz, is where the refused cut-offs begin.
constexpr double kRate = 39062.5;

// Settled level of a complex tone at hz through f, in blocks of 200.
template <typename Filter> double toneGainDb(Filter& f, double hz, int settle = 20000, int measure = 20000)
{
    // The filter works in place, so x holds the tone at first and the filtered signal afterwards.
    // f is not cleared here: state left by an earlier measurement runs into the settling part, not
    // into the measured one.
    auto x = zvtest::complexTone(hz / kRate, settle + measure);
    // The last block is cut short when the total is no multiple of 200: 20000 + 39062 samples give
    // 295 full blocks and one of 62.
    for (int i = 0; i < settle + measure; i += 200)
        f.process(x.data() + i, std::min(200, settle + measure - i));
    // The first settle samples are left out, since the start-up transient would otherwise count
    // towards the level.
    return zvtest::toneLevelDb(x.data() + settle, measure, hz / kRate);
}

} // namespace

// Lets BqType travel through the data tables of Qt Test. addColumn and QFETCH need the declaration
// for this type, and it has to stand at global scope ahead of them.
Q_DECLARE_METATYPE(BqType)

class TestIir : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before response() and then runs response() once per row. The values
    // streamed into a row must match the columns in order and exact type, hence 4u for the
    // unsigned order and 0.0 for a double.
    void response_data()
    {
        // Family and type travel as plain integers so that a row can also carry numbers such as
        // family 2 with response 5, which response() casts to the enums.
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("type");
        QTest::addColumn<double>("cutoff");
        QTest::addColumn<unsigned>("order");
        QTest::addColumn<double>("ripple");
        QTest::addColumn<double>("toneHz");
        QTest::addColumn<double>("minDb");
        QTest::addColumn<double>("maxDb");
        // A Butterworth response is 3.01 dB down at its cut-off whatever the order, so this narrow
        // window checks that the cut-off sits in the right place.
        QTest::newRow("Butterworth HP 4 at its cut-off")
            << 0 << 1 << 350.0 << 4u << 0.0 << 350.0 << -3.2 << -2.8;
        // Well below the cut-off a fourth-order high-pass falls by 80 dB per decade: 80 *
        // log10(350 / 67) is about 57 dB, which clears the -50 dB limit. The -300 is merely a
        // floor.
        QTest::newRow("Butterworth HP 4 at 67 Hz") << 0 << 1 << 350.0 << 4u << 0.0 << 67.0 << -300.0 << -50.0;
        QTest::newRow("Butterworth HP 4 pass") << 0 << 1 << 350.0 << 4u << 0.0 << 3000.0 << -0.05 << 0.05;
        // The same design as in the first row, but with 3.0 given as ripple. The unchanged window
        // shows that the argument has no effect on this family.
        QTest::newRow("Butterworth ignores ripple") << 0 << 1 << 350.0 << 4u << 3.0 << 350.0 << -3.2 << -2.8;
        // With 1 dB of ripple the pass band swings between 0 and -1 dB, and 0.02 dB is left on
        // either side. The highest tone, 2950 Hz, lies just inside the 3000 Hz edge.
        for (double hz : { 100.0, 1000.0, 2000.0, 2600.0, 2950.0 })
            QTest::newRow(qPrintable(QString("Chebyshev LP 8 ripple at %1").arg(hz)))
                << 1 << 0 << 3000.0 << 8u << 1.0 << hz << -1.02 << 0.02;
        // The analogue formula for an eighth-order Chebyshev with 1 dB of ripple gives roughly -55
        // dB at 1.5 times the edge, so the -45 dB limit leaves a margin.
        QTest::newRow("Chebyshev LP 8 at 4500 Hz")
            << 1 << 0 << 3000.0 << 8u << 1.0 << 4500.0 << -300.0 << -45.0;
        // Family 2 is Chebyshev (1 dB at 3050 Hz, where Butterworth would be -2.5 dB); response 5 a
        // high-pass.
        QTest::newRow("family 2, response 5: pass edge")
            << 2 << 5 << 3000.0 << 8u << 1.0 << 3050.0 << -1.02 << 0.02;
        // Half the edge frequency lies deep in the stop band of a high-pass. A low-pass would
        // leave this tone within the ripple, so the row tells the two apart.
        QTest::newRow("family 2, response 5: stop")
            << 2 << 5 << 3000.0 << 8u << 1.0 << 1500.0 << -300.0 << -45.0;
    }
    void response()
    {
        QFETCH(int, family);
        QFETCH(int, type);
        QFETCH(double, cutoff);
        QFETCH(unsigned, order);
        QFETCH(double, ripple);
        QFETCH(double, toneHz);
        QFETCH(double, minDb);
        QFETCH(double, maxDb);
        Iir f;
        // The result must be checked before measuring: after a refused design the filter passes
        // the tone unchanged, and the level would say nothing about the design.
        QVERIFY(f.init(
            static_cast<Iir::Filter>(family), static_cast<Iir::Type>(type), cutoff, kRate, order, ripple));
        const double db = toneGainDb(f, toneHz);
        QVERIFY2(db >= minDb && db <= maxDb, qPrintable(QString("%1 dB").arg(db)));
    }

    void refusedDesignPassesBoth_data()
    {
        // Each row has one bad value: a cut-off at or above half the rate, or an order of 0 or 40.
        // The text column holds the part of the warning expected for it.
        QTest::addColumn<int>("type");
        QTest::addColumn<double>("cutoff");
        QTest::addColumn<unsigned>("order");
        QTest::addColumn<QString>("text");
        QTest::newRow("low-pass at half the rate") << 0 << kRate / 2 << 4u << "Can't genLowpass()";
        QTest::newRow("high-pass above half the rate") << 1 << kRate << 4u << "IirFilter::init(";
        QTest::newRow("order 0") << 1 << 300.0 << 0u << "IirFilter::init(";
        QTest::newRow("order 40") << 0 << 300.0 << 40u << "IirFilter::init(";
    }
    void refusedDesignPassesBoth()
    {
        QFETCH(int, type);
        QFETCH(double, cutoff);
        QFETCH(unsigned, order);
        QFETCH(QString, text);
        // Created ahead of the filter so that it is already listening when init issues its
        // warnings.
        zvtest::MessageCapture capture;
        Iir f;
        // A working design and a block of noise come first. A fresh filter passes samples anyway,
        // so only one that was in use can show that a refused init also drops the earlier design.
        QVERIFY(f.init(Iir::Filter::Butterworth, Iir::Type::LowPass, 1000, kRate, 4, 0));
        auto warm = randomBlock(200, 1);
        f.process(warm.data(), 200);
        QVERIFY(!f.init(Iir::Filter::Butterworth, static_cast<Iir::Type>(type), cutoff, kRate, order, 0));
        QVERIFY(capture.containsIgnoringBlanks(text));
        QVERIFY(capture.contains(QString::number(kRate)));
        // Neither part is filtered after the failure.
        auto x = randomBlock(300, 2);
        const auto before = x;
        // Passing the block through counts as success, so process returns true even though the
        // last init failed.
        QVERIFY(f.process(x.data(), 300));
        QVERIFY(bitIdentical(x, before));
    }

    // The refusal's text exactly: ") : " and one separating blank before the library's text,
    // or before "Can't genLowpass() " when the low-pass design itself was refused.
    void refusedDesignText_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<double>("cutoff");
        QTest::addColumn<QString>("step");
        QTest::newRow("high-pass") << 1 << kRate << QString();
        QTest::newRow("low-pass") << 0 << kRate / 2 << QString("Can't genLowpass()  ");
    }
    void refusedDesignText()
    {
        QFETCH(int, type);
        QFETCH(double, cutoff);
        QFETCH(QString, step);
        zvtest::MessageCapture capture;
        Iir f;
        QVERIFY(!f.init(Iir::Filter::Butterworth, static_cast<Iir::Type>(type), cutoff, kRate, 4, 0));
        // One refusal gives exactly one warning. A second line, for instance from a failed inner
        // step, would break this.
        QCOMPARE(capture.warnings().size(), 1);
        // The end of the message is fetched from the library's own status text, so its wording is
        // not repeated here. The rate is written as a literal, so its formatting is checked as
        // well.
        QCOMPARE(capture.warnings().at(0), "IirFilter::init( 39062.5 ) :  " + step + tqv::statusText(tqv::IirFreqErr));
    }

    void freshFilterPasses()
    {
        Iir f;
        auto x = randomBlock(300, 3);
        const auto before = x;
        QVERIFY(f.process(x.data(), 300));
        QVERIFY(bitIdentical(x, before));
        // Without a design there is nothing to filter, and even a null block with a positive
        // length is accepted.
        QVERIFY(f.process(nullptr, 10));
    }

    void clearGivesExactZeros()
    {
        Iir f;
        QVERIFY(f.init(Iir::Filter::Chebyshev, Iir::Type::LowPass, 3000, kRate, 8, 1.0));
        // Samples scaled up by 1000 leave large values in the memories, so anything that clear()
        // misses stands out in the silence that follows.
        auto loud = randomBlock(1000, 4);
        for (auto& s : loud)
            s = { s.re * 1000, s.im * 1000 };
        f.process(loud.data(), 1000);
        f.clear();
        std::vector<Cplx> silence(500, Cplx { 0, 0 });
        f.process(silence.data(), 500);
        // From empty memories silence gives silence. The comparison has no tolerance, so even a
        // tiny decaying remainder fails.
        for (const auto& s : silence)
            QVERIFY(s.re == 0.0 && s.im == 0.0);
    }

    // While disabled the block and the memories are untouched: the filter continues as if
    // the disabled block never came.
    void disabledKeepsMemories()
    {
        Iir f;
        Iir ref;
        for (Iir* p : { &f, &ref })
            QVERIFY(p->init(Iir::Filter::Butterworth, Iir::Type::HighPass, 300, kRate, 8, 0));
        // Both filters take the same first block and so hold equal, non-zero memories before f is
        // switched off.
        auto a = randomBlock(200, 5);
        auto a2 = a;
        f.process(a.data(), 200);
        ref.process(a2.data(), 200);
        f.enabled = false;
        auto skipped = randomBlock(200, 6);
        const auto before = skipped;
        QVERIFY(f.process(skipped.data(), 200));
        QVERIFY(bitIdentical(skipped, before));
        f.enabled = true;
        auto b = randomBlock(200, 7);
        auto b2 = b;
        f.process(b.data(), 200);
        ref.process(b2.data(), 200);
        // ref did not see the skipped block. Had f advanced or cleared its memories while
        // disabled, the two outputs would part here.
        QVERIFY(bitIdentical(b, b2));
    }

    // Blocks longer than the work arrays are filtered in pieces with the same result.
    void longBlock()
    {
        Iir whole;
        Iir pieces;
        for (Iir* p : { &whole, &pieces })
            QVERIFY(p->init(Iir::Filter::Chebyshev, Iir::Type::LowPass, 3000, kRate, 8, 1.0));
        // One call of 10000 samples is set against 50 calls of 200. Equality to the bit requires
        // that the memories carry over each block border, inside a call as well as between calls.
        auto a = randomBlock(10000, 8);
        auto b = a;
        whole.process(a.data(), 10000);
        for (int i = 0; i < 10000; i += 200)
            pieces.process(b.data() + i, 200);
        QVERIFY(bitIdentical(a, b));
    }

    void micBandPassIsFirstOrder()
    {
        MicBandPassFilter f;
        // The edges are 300 and 3000 Hz. The last argument is 6, yet both parts must read back
        // order 1 below.
        QVERIFY(f.init(300, 3000, kRate, 6));
        QCOMPARE(f.lowPass.order(), 1u);
        QCOMPARE(f.highPass.order(), 1u);
        // First order: 20 dB per decade below the lower edge.
        const double at30 = toneGainDb(f, 30.0, 40000, 39000);
        // 30 Hz is one decade under the 300 Hz edge, where an ideal first-order high-pass gives
        // -20.04 dB. The 39000 measured samples hold about 30 periods of this slow tone.
        QVERIFY2(at30 > -21.0 && at30 < -19.0, qPrintable(QString("%1 dB").arg(at30)));
        // Such gentle slopes still act at 1 kHz: the high-pass takes about 0.37 dB and the
        // low-pass about 0.46 dB, together some -0.83 dB.
        const double at1k = toneGainDb(f, 1000.0);
        QVERIFY2(at1k > -1.2 && at1k < -0.4, qPrintable(QString("%1 dB").arg(at1k)));
        // An upper edge equal to the sample rate lies above half of it, so the design is refused.
        QVERIFY(!f.init(300, kRate, kRate, 6));
    }

    // One table over the designs: level of the impulse response's spectrum at a frequency.
    void biquadDesigns_data()
    {
        // freq and probe are fractions of the sample rate, so 0.5 stands for half the rate. gain
        // is in dB; the rows other than peaks and shelves hold 0.0 there.
        QTest::addColumn<BqType>("type");
        QTest::addColumn<double>("freq");
        QTest::addColumn<double>("q");
        QTest::addColumn<double>("gain");
        QTest::addColumn<int>("mode"); // 0: process(..., 0.0), 1: process(..., false), 2: process(..., true)
        QTest::addColumn<double>("probe");
        QTest::addColumn<double>("expectDb");
        QTest::addColumn<double>("tolDb");
        // Modes 0 and 2 scale the output by the inverse of the design's gain: with +12 dB the
        // centre comes to 12 - 12 = 0 dB and distant frequencies to 0 - 12 = -12 dB.
        QTest::newRow("peak +12 compensated: centre")
            << BqType::Peak << 0.1 << 2.0 << 12.0 << 0 << 0.1 << 0.0 << 0.01;
        QTest::newRow("peak +12 compensated: far low")
            << BqType::Peak << 0.1 << 2.0 << 12.0 << 0 << 0.002 << -12.0 << 0.1;
        QTest::newRow("peak +12 compensated: far high")
            << BqType::Peak << 0.1 << 2.0 << 12.0 << 0 << 0.45 << -12.0 << 0.3;
        // For a cut the scaling works the other way: -12 + 12 = 0 dB at the centre and +12 dB far
        // from it.
        QTest::newRow("peak -12 compensated: centre")
            << BqType::Peak << 0.1 << 2.0 << -12.0 << 0 << 0.1 << 0.0 << 0.01;
        QTest::newRow("peak -12 compensated: far")
            << BqType::Peak << 0.1 << 2.0 << -12.0 << 0 << 0.002 << 12.0 << 0.1;
        QTest::newRow("peak +12 with true: far")
            << BqType::Peak << 0.1 << 2.0 << 12.0 << 2 << 0.002 << -12.0 << 0.1;
        // Mode 1 leaves the design unscaled, so the same peak measures +12 dB at its centre and 0
        // dB far away.
        QTest::newRow("peak +12 with false: centre")
            << BqType::Peak << 0.1 << 2.0 << 12.0 << 1 << 0.1 << 12.0 << 0.01;
        QTest::newRow("peak +12 with false: far")
            << BqType::Peak << 0.1 << 2.0 << 12.0 << 1 << 0.002 << 0.0 << 0.1;
        // A shelf settles at its full gain or at 0 dB towards the ends of the band, so these rows
        // probe DC or half the rate, where the tolerance can be tight.
        QTest::newRow("low shelf +6: DC")
            << BqType::LowShelf << 0.05 << 2.0 << 6.0 << 1 << 0.0 << 6.0 << 0.01;
        QTest::newRow("low shelf +6: high")
            << BqType::LowShelf << 0.05 << 2.0 << 6.0 << 1 << 0.5 << 0.0 << 0.01;
        QTest::newRow("low shelf -6: DC")
            << BqType::LowShelf << 0.05 << 2.0 << -6.0 << 1 << 0.0 << -6.0 << 0.01;
        QTest::newRow("low shelf +6 compensated: high")
            << BqType::LowShelf << 0.05 << 2.0 << 6.0 << 0 << 0.5 << -6.0 << 0.01;
        QTest::newRow("high shelf +6: top")
            << BqType::HighShelf << 0.2 << 2.0 << 6.0 << 1 << 0.5 << 6.0 << 0.01;
        QTest::newRow("high shelf +6: DC")
            << BqType::HighShelf << 0.2 << 2.0 << 6.0 << 1 << 0.0 << 0.0 << 0.01;
        QTest::newRow("high shelf -6: top")
            << BqType::HighShelf << 0.2 << 2.0 << -6.0 << 1 << 0.5 << -6.0 << 0.01;
        QTest::newRow("low-pass 0.25: DC")
            << BqType::LowPass << 0.25 << 0.7071 << 0.0 << 0 << 0.0 << 0.0 << 0.001;
        // A quality of 0.7071 puts the level at the cut-off at 20 * log10(0.7071) = -3.01 dB.
        QTest::newRow("low-pass 0.25: cut-off")
            << BqType::LowPass << 0.25 << 0.7071 << 0.0 << 0 << 0.25 << -3.01 << 0.01;
        // The low-pass has its zero at half the rate. The -100 dB here is an upper bound on the
        // level, and the tolerance column plays no part.
        QTest::newRow("low-pass 0.25: zero at 0.5")
            << BqType::LowPass << 0.25 << 0.7071 << 0.0 << 0 << 0.5 << -100.0 << 0.0;
        QTest::newRow("high-pass 0.1: zero at DC")
            << BqType::HighPass << 0.1 << 0.7071 << 0.0 << 0 << 0.0 << -100.0 << 0.0;
        QTest::newRow("high-pass 0.1: top")
            << BqType::HighPass << 0.1 << 0.7071 << 0.0 << 0 << 0.5 << 0.0 << 0.001;
        QTest::newRow("band-pass: centre")
            << BqType::BandPass << 0.1 << 2.0 << 0.0 << 0 << 0.1 << 0.0 << 0.001;
        QTest::newRow("band-pass: DC") << BqType::BandPass << 0.1 << 2.0 << 0.0 << 0 << 0.0 << -100.0 << 0.0;
        QTest::newRow("notch: centre") << BqType::Notch << 0.1 << 2.0 << 0.0 << 0 << 0.1 << -100.0 << 0.0;
        QTest::newRow("notch: DC") << BqType::Notch << 0.1 << 2.0 << 0.0 << 0 << 0.0 << 0.0 << 0.001;
    }
    void biquadDesigns()
    {
        QFETCH(BqType, type);
        QFETCH(double, freq);
        QFETCH(double, q);
        QFETCH(double, gain);
        QFETCH(int, mode);
        QFETCH(double, probe);
        QFETCH(double, expectDb);
        QFETCH(double, tolDb);
        BiQuadFilter f;
        // Enabled explicitly, because a disabled section hands the impulse back untouched, which
        // would read as a flat 0 dB.
        f.setEnable(true);
        f.init(type, freq, q, gain);
        // The response to a unit impulse describes a linear filter completely, so one run serves
        // whatever probe frequency the row names, DC included. 20000 samples give it time to die
        // away.
        std::vector<Cplx> h(20000, Cplx { 0, 0 });
        h[0] = { 1, 0 };
        // Feeding blocks of 500 makes the tail depend on memories kept between calls.
        for (int i = 0; i < 20000; i += 500) {
            // The type of the last argument picks the overload: 0.0 selects the REAL form, while
            // the comparison selects the bool form, with true for mode 2 and false for mode 1.
            if (mode == 0)
                QVERIFY(f.process(h.data() + i, 500, 0.0));
            else
                QVERIFY(f.process(h.data() + i, 500, mode == 2));
        }
        const double db = zvtest::responseDb(h.data(), 20000, probe);
        // Rows of -100 dB stand for a zero of the response.
        const bool ok = expectDb <= -100.0 ? db <= expectDb : std::fabs(db - expectDb) <= tolDb;
        QVERIFY2(ok, qPrintable(QString("%1 dB").arg(db)));
    }

    void biquadIdentityAndQuality()
    {
        // A peak at 0 dB is an exact identity and is never scaled.
        BiQuadFilter peak;
        peak.setEnable(true);
        peak.init(BqType::Peak, 0.1, 2.0, 0.0);
        // 0 dB is a factor of 10^0 = 1, so even the compensating form must leave each bit of the
        // block as it was.
        QCOMPARE(peak.compensation(), 1.0);
        auto x = randomBlock(500, 9);
        const auto before = x;
        QVERIFY(peak.process(x.data(), 500, 0.0));
        QVERIFY(bitIdentical(x, before));

        // A quality of 0.1 or less (or not a number) designs as 0.1.
        auto impulse = [](double q) {
            // Each call uses a new section, so no memories pass from one quality to the next and
            // the results can be compared bit by bit.
            BiQuadFilter f;
            f.setEnable(true);
            f.init(BqType::BandPass, 0.1, q, 0.0);
            std::vector<Cplx> h(300, Cplx { 0, 0 });
            h[0] = { 1, 0 };
            f.process(h.data(), 300, false);
            return h;
        };
        QVERIFY(bitIdentical(impulse(0.05), impulse(0.1)));
        QVERIFY(bitIdentical(impulse(std::nan("")), impulse(0.1)));
        // The counter-check: 0.2 lies above the limit and must change the response. Without it,
        // the two comparisons above would also hold if the quality were ignored.
        QVERIFY(!bitIdentical(impulse(0.2), impulse(0.1)));
    }

    // A redesign mid-stream keeps the memories: with the same design the output goes on as
    // if nothing had happened (no click on every gain change).
    void biquadRedesignKeepsMemories()
    {
        auto x = randomBlock(2000, 13);
        auto y = x;
        for (auto* v : { &x, &y }) {
            BiQuadFilter f;
            f.setEnable(true);
            f.init(BiQuadFilter::Type::Peak, 0.05, 2.0, 9.0);
            for (int i = 0; i < 2000; i += 200) {
                // Only y gets the second init, halfway through and with identical arguments. The
                // coefficients stay the same, so a difference after sample 1000 could come only
                // from lost memories.
                if (v == &y && i == 1000)
                    f.init(BiQuadFilter::Type::Peak, 0.05, 2.0, 9.0);
                QVERIFY(f.process(v->data() + i, 200, false));
            }
        }
        QVERIFY(bitIdentical(x, y));
    }

    void biquadRefusedType()
    {
        zvtest::MessageCapture capture;
        BiQuadFilter f;
        f.setEnable(true);
        f.init(BqType::Peak, 0.1, 2.0, 12.0);
        // +12 dB is compensated by 10^(-12 / 20), about 0.25. Checking this first shows that it is
        // the refusal below that brings the factor back to 1.
        QVERIFY(f.compensation() < 0.3);
        // 7 is not an accepted type. The other arguments are then dropped too, so the centre stays
        // at 0.1 and does not move to 0.3.
        f.init(static_cast<BqType>(7), 0.3, 1.0, 0.0);
        QVERIFY(capture.contains("Incorrect filter type!"));
        QVERIFY(capture.contains("BiQuadFilter::init("));
        QCOMPARE(f.compensation(), 1.0);
        // The old peak design runs on, no longer compensated: +12 dB at its centre.
        std::vector<Cplx> h(20000, Cplx { 0, 0 });
        h[0] = { 1, 0 };
        f.process(h.data(), 20000, 0.0);
        // No block was processed before this one, so h is the plain impulse response of the design
        // in force, read at the old centre.
        QVERIFY(std::fabs(zvtest::responseDb(h.data(), 20000, 0.1) - 12.0) < 0.01);
    }

    void biquadBadInput_data()
    {
        // Each overload checks its own arguments, so both are given a null block and a length that
        // is not positive.
        QTest::addColumn<bool>("nullBlock");
        QTest::addColumn<int>("n");
        QTest::addColumn<bool>("boolForm");
        QTest::newRow("null, REAL") << true << 10 << false;
        QTest::newRow("n 0, REAL") << false << 0 << false;
        QTest::newRow("n -3, bool") << false << -3 << true;
        QTest::newRow("null, bool") << true << 10 << true;
    }
    void biquadBadInput()
    {
        QFETCH(bool, nullBlock);
        QFETCH(int, n);
        QFETCH(bool, boolForm);
        zvtest::MessageCapture capture;
        BiQuadFilter f;
        f.setEnable(true);
        f.init(BqType::LowPass, 0.1, 0.7, 0.0);
        std::vector<Cplx> x(10, Cplx { 1, 1 });
        Cplx* p = nullBlock ? nullptr : x.data();
        // The literals matter here: 0.0 or false decides which overload runs.
        QVERIFY(boolForm ? !f.process(p, n, false) : !f.process(p, n, 0.0));
        // The message has to name the overload that refused the block. Blanks are ignored when
        // comparing, so the spacing around the asterisk does not count.
        const QString sig = boolForm ? "bool BiQuadFilter::process(COMPLEX *, int, bool)"
                                     : "bool BiQuadFilter::process(COMPLEX *, int, REAL)";
        QVERIFY2(capture.containsIgnoringBlanks(sig), qPrintable(capture.messages().join('\n')));
        QVERIFY(capture.contains("): Incorrect input parameters!"));
        QVERIFY(capture.contains(QString::number(n)));
    }

    void biquadDisabledUntouched()
    {
        BiQuadFilter f;
        BiQuadFilter ref;
        for (BiQuadFilter* p : { &f, &ref }) {
            p->setEnable(true);
            p->init(BqType::Peak, 0.1, 2.0, 6.0);
        }
        auto a = randomBlock(100, 10);
        auto a2 = a;
        f.process(a.data(), 100, 0.0);
        ref.process(a2.data(), 100, 0.0);
        f.setEnable(false);
        auto x = randomBlock(100, 11);
        const auto before = x;
        // While disabled, both overloads report success and leave the samples alone.
        QVERIFY(f.process(x.data(), 100, 0.0));
        QVERIFY(f.process(x.data(), 100, true));
        QVERIFY(bitIdentical(x, before));
        f.setEnable(true);
        auto b = randomBlock(100, 12);
        auto b2 = b;
        f.process(b.data(), 100, 0.0);
        ref.process(b2.data(), 100, 0.0);
        QVERIFY(bitIdentical(b, b2));
    }

    void dcBlockConstant()
    {
        // With a pole of 0.995 a constant c leaves as c * 0.995^k: the first sample passes whole,
        // and at k = 399 about 13.5 percent of it remains.
        DcBlock d(0.995);
        std::vector<Cplx> x(400, Cplx { 0.7, -0.3 });
        d.process(x.data(), 400);
        for (int k = 0; k < 400; ++k) {
            const double r = std::pow(0.995, k);
            // The imaginary input is -0.3, so its remainder is added, not subtracted, to form the
            // error.
            QVERIFY2(std::fabs(x[k].re - 0.7 * r) < 1e-12 && std::fabs(x[k].im + 0.3 * r) < 1e-12,
                qPrintable(QString::number(k)));
        }
    }

    void dcBlockSplitAndInit()
    {
        DcBlock one(0.995);
        DcBlock two(0.995);
        auto a = randomBlock(1000, 13);
        auto b = a;
        one.process(a.data(), 1000);
        // 333 + 667 covers the same 1000 samples. The calls with lengths 0 and -5 in between must
        // change neither samples nor memories.
        two.process(b.data(), 333);
        two.process(b.data() + 333, 0);
        two.process(b.data() + 333, -5);
        two.process(b.data() + 333, 667);
        QVERIFY(bitIdentical(a, b));

        // init clears the memories whatever rate it is given; the pole stays.
        for (double rate : { 48000.0, 39062.5 }) {
            QVERIFY(one.init(rate));
            QCOMPARE(one.pole(), 0.995);
            std::vector<Cplx> c(3, Cplx { 1, 1 });
            one.process(c.data(), 3);
            // From empty memories a constant 1 gives 1, 0.995 and 0.990025. Leftovers from earlier
            // blocks would already shift the first value.
            QCOMPARE(c[0].re, 1.0);
            QCOMPARE(c[2].im, 0.995 * 0.995);
        }
    }

    void dcBlockResponse_data()
    {
        QTest::addColumn<double>("hz");
        QTest::addColumn<double>("minDb");
        QTest::addColumn<double>("maxDb");
        // The corner lies near (1 - 0.995) * 39062.5 / (2 * pi) = 31 Hz, hence about -3 dB in this
        // row. A decade lower the level is near -20 dB.
        QTest::newRow("31 Hz") << 31.0 << -3.3 << -2.7;
        QTest::newRow("300 Hz") << 300.0 << -0.1 << 0.0;
        QTest::newRow("3 Hz") << 3.0 << -400.0 << -20.0;
    }
    void dcBlockResponse()
    {
        QFETCH(double, hz);
        QFETCH(double, minDb);
        QFETCH(double, maxDb);
        DcBlock d(0.995);
        // A slow tone needs a longer stretch: 130208 samples hold 10 periods of 3 Hz, while 39062
        // samples, about one second, hold 31 periods of 31 Hz.
        const double db = toneGainDb(d, hz, 20000, hz < 10 ? 130208 : 39062);
        QVERIFY2(db >= minDb && db <= maxDb, qPrintable(QString("%1 dB").arg(db)));
    }
};

// Runs the slots under a QCoreApplication, without a GUI. The .moc include has to follow because a
// class with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(TestIir)
#include "test_dsp_iir.moc"
