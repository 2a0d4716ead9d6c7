/*
 * Checks the signal-processing stages of the FM receiver one at a time, from the tuner and the IQ
 * low-pass through the resampler and the RC and IIR filters to the arctangent and the phase
 * discriminator. Inputs are either seeded noise or signals with a known closed-form answer, such
 * as a constant, a ramp, an impulse or a pure rotation. Stages keep memory between process calls,
 * so a test builds a fresh object wherever an earlier signal would disturb the result. Methods
 * ending in _data supply rows to the test of the same name, which Qt Test runs once per row.
 */
#include <QtTest>

#include <cmath>
#include <random>

#include "FmSoft/FilterFM.h"
#include "FmSoft/FmDecode.h"
#include "support/DeathTest.h"

using fmsoft::IQSample;
using fmsoft::IQSampleVector;
using fmsoft::SampleVector;

namespace {
// The fixed seed makes a failing run repeatable; giving another seed changes the signal, not the
// range of -1 to 1.
SampleVector randomReal(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    SampleVector v(n);
    for (double& x : v)
        x = u(rng);
    return v;
}

// The two draws are arguments of one call, so their order is unspecified and a compiler may swap
// real and imaginary parts. The tests stay valid because they compare outputs against this same
// vector, not against stored numbers.
IQSampleVector randomIQ(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    IQSampleVector v(n);
    for (auto& x : v)
        x = IQSample(u(rng), u(rng));
    return v;
}

// Feeds `in` in pieces of the given lengths (cycling) and concatenates the outputs.
template <typename Stage, typename In, typename Out>
Out feedInPieces(Stage& stage, const In& in, const std::vector<std::size_t>& pieces)
{
    // Needs a non-empty list of pieces with at least one non-zero length, otherwise the index has
    // no modulus or the position never advances.
    Out all;
    Out part;
    std::size_t pos = 0, k = 0;
    while (pos < in.size()) {
        // The last piece is cut to what is left. With lengths 7, 1, 200, 3, 64 and 600 samples,
        // two full cycles take 550, then come 7 and 1, and the next 200 shrinks to 42.
        const std::size_t len = std::min(pieces[k++ % pieces.size()], in.size() - pos);
        In block(in.begin() + pos, in.begin() + pos + len);
        // The stage must leave only this block's output in `part`, since the vector is reused and
        // appended whole after each call. A resampler may give nothing for a short block, and then
        // nothing is appended.
        stage.process(block, part);
        all.insert(all.end(), part.begin(), part.end());
        pos += len;
    }
    return all;
}
}

class TestFmSoftStages : public QObject
{
    Q_OBJECT
private slots:
    void fineTuner_data()
    {
        // The rows pair a shift with its rotation in a 64-step table: 16 / 64 is a quarter turn
        // per sample, and a negative shift turns the other way.
        QTest::addColumn<int>("shift");
        QTest::addColumn<double>("turnsPerSample");
        QTest::newRow("identity") << 0 << 0.0;
        QTest::newRow("+quarter") << 16 << 0.25;
        QTest::newRow("-quarter") << -16 << -0.25;
    }
    void fineTuner()
    {
        QFETCH(int, shift);
        QFETCH(double, turnsPerSample);
        FineTuner tuner(64, shift);
        const IQSampleVector in = randomIQ(200, 1);
        IQSampleVector out;
        tuner.process(in, out);
        QCOMPARE(out.size(), in.size());
        for (std::size_t k = 0; k < in.size(); ++k) {
            // The rotation starts at phase zero, so sample 0 must come out unchanged. With shift
            // 16, sample 1 is multiplied by i and sample 2 by -1. The tolerance of 1e-6 allows for
            // single-precision output.
            const double phi = 2 * M_PI * turnsPerSample * static_cast<double>(k);
            const std::complex<double> expect = std::complex<double>(in[k].real(), in[k].imag()) * std::polar(1.0, phi);
            QVERIFY2(std::abs(expect.real() - out[k].real()) < 1e-6 && std::abs(expect.imag() - out[k].imag()) < 1e-6,
                     qPrintable(QString("sample %1").arg(k)));
        }
    }

    void iqLowPassCoefficients()
    {
        LowPassFilterFirIQ lp(10, 0.32);
        // Only the first half and the centre tap are listed, as order 10 gives 11 symmetric taps.
        // Twice the first five plus the centre is 2 * 0.181273 + 0.637454 = 1, so the kernel has
        // unit gain for a constant.
        const double expected[] = {-0.007118, 0.032194, -0.016732, -0.101012, 0.273941, 0.637454};
        const auto& c = lp.coefficients();
        QCOMPARE(c.size(), std::size_t(11));
        for (int i = 0; i < 6; ++i) {
            QVERIFY2(std::abs(c[i] - expected[i]) < 2e-6, qPrintable(QString("c[%1] = %2").arg(i).arg(c[i])));
            QCOMPARE(c[10 - i], c[i]);
        }
    }

    void iqLowPassPassesConstantAfterItsOrder()
    {
        LowPassFilterFirIQ lp(10, 0.2);
        IQSampleVector in(30, IQSample(0.5f, -0.25f)), out;
        lp.process(in, out);
        // Output 10 is the first one whose 11 taps all fall on real input; earlier outputs still
        // include the history from before the signal.
        for (std::size_t i = 10; i < out.size(); ++i) {
            QVERIFY(std::abs(out[i].real() - 0.5f) < 1e-5f);
            QVERIFY(std::abs(out[i].imag() + 0.25f) < 1e-5f);
        }
        // Guards against a filter that merely copies its input: the first output has seen only one
        // sample of the constant and must still be well away from 0.5.
        QVERIFY(std::abs(out[0].real() - 0.5f) > 0.01f);
    }

    // Memories carry over: any cut of the signal into blocks gives the one-block output.
    void blockSplittingIsTransparent_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::newRow("iq low-pass") << "fir";
        QTest::newRow("resampler integer /4") << "int4";
        QTest::newRow("resampler fractional 2.5") << "frac2.5";
        QTest::newRow("resampler fractional 8") << "frac8";
        QTest::newRow("rc") << "rc";
        QTest::newRow("dc blocker") << "hp";
    }
    void blockSplittingIsTransparent()
    {
        QFETCH(QString, stage);
        // One-sample blocks put a block boundary between all neighbouring samples, while the mixed
        // lengths include blocks both shorter and longer than the order-10 filter's span.
        const std::vector<std::size_t> ones{1};
        const std::vector<std::size_t> mixed{7, 1, 200, 3, 64};
        if (stage == "fir") {
            const IQSampleVector in = randomIQ(600, 2);
            LowPassFilterFirIQ a(10, 0.3), b(10, 0.3), c(10, 0.3);
            const auto whole = feedInPieces<LowPassFilterFirIQ, IQSampleVector, IQSampleVector>(a, in, {in.size()});
            const auto single = feedInPieces<LowPassFilterFirIQ, IQSampleVector, IQSampleVector>(b, in, ones);
            const auto pieces = feedInPieces<LowPassFilterFirIQ, IQSampleVector, IQSampleVector>(c, in, mixed);
            QCOMPARE(single.size(), whole.size());
            for (std::size_t i = 0; i < whole.size(); ++i) {
                QVERIFY(std::abs(single[i] - whole[i]) < 1e-6f);
                QVERIFY(std::abs(pieces[i] - whole[i]) < 1e-6f);
            }
            // The remaining stages work on real samples, so the IQ case ends here.
            return;
        }
        const SampleVector in = randomReal(2000, 3);
        // Takes a factory instead of a stage because each way of cutting needs an object with
        // untouched memory. A failing QCOMPARE or QVERIFY2 returns from this lambda only, so code
        // added after a check call would still run.
        auto check = [&](auto make) {
            auto a = make();
            auto b = make();
            auto c = make();
            using S = decltype(a);
            const auto whole = feedInPieces<S, SampleVector, SampleVector>(a, in, {in.size()});
            const auto single = feedInPieces<S, SampleVector, SampleVector>(b, in, ones);
            const auto pieces = feedInPieces<S, SampleVector, SampleVector>(c, in, mixed);
            QCOMPARE(single.size(), whole.size());
            QCOMPARE(pieces.size(), whole.size());
            for (std::size_t i = 0; i < whole.size(); ++i) {
                QVERIFY2(std::abs(single[i] - whole[i]) < 1e-12, qPrintable(QString("single %1").arg(i)));
                QVERIFY2(std::abs(pieces[i] - whole[i]) < 1e-12, qPrintable(QString("pieces %1").arg(i)));
            }
        };
        // The names must match the rows above. Any name not listed falls through to the high-pass
        // filter, so a new row needs its own branch here.
        if (stage == "int4")
            check([] { return DownsampleFilter(32, 0.1, 4.0, true); });
        else if (stage == "frac2.5")
            check([] { return DownsampleFilter(16, 0.15, 2.5, false); });
        else if (stage == "frac8")
            check([] { return DownsampleFilter(312, 0.048, 8.0, false); });
        else if (stage == "rc")
            check([] { return LowPassFilterRC(2.9296875); });
        else
            check([] { return HighPassFilterIir(30.0 / 39062.5); });
    }

    void resamplerCounts_data()
    {
        QTest::addColumn<int>("order");
        QTest::addColumn<double>("factor");
        QTest::addColumn<bool>("integer");
        QTest::addColumn<int>("block");
        QTest::addColumn<int>("outputs");
        // Each block length is a whole multiple of the factor, which makes the count the same in
        // every block: 1600 / 8 = 200, 10 / 2.5 = 4 and 10 / 1 = 10.
        QTest::newRow("312 frac 8, 1600") << 312 << 8.0 << false << 1600 << 200;
        QTest::newRow("16 frac 2.5, 10") << 16 << 2.5 << false << 10 << 4;
        QTest::newRow("8 int 1, 10") << 8 << 1.0 << true << 10 << 10;
    }
    void resamplerCounts()
    {
        QFETCH(int, order);
        QFETCH(double, factor);
        QFETCH(bool, integer);
        QFETCH(int, block);
        QFETCH(int, outputs);
        // The cutoff shrinks as the factor grows: 0.05 for 8, 0.16 for 2.5 and 0.4 for 1.
        DownsampleFilter f(order, 0.4 / factor, factor, integer);
        SampleVector in = randomReal(block, 4), out;
        // Repeating the block on one object shows that no position error builds up; both position
        // counters must be back at zero after each call.
        for (int rep = 0; rep < 5; ++rep) {
            f.process(in, out);
            QCOMPARE(int(out.size()), outputs);
            QCOMPARE(f.fractionalPosition(), 0.0);
            QCOMPARE(f.integerPosition(), 0u);
        }
    }

    // On a ramp x[k] = k a unit-gain symmetric kernel outputs the input position minus its
    // group delay, so the interpolated positions show directly.
    void fractionalPositionsOnARamp()
    {
        const int N = 16;
        DownsampleFilter f(N, 0.15, 2.5, false);
        SampleVector out;
        // The ramp continues across blocks through `base`; restarting it at zero would put a jump
        // into the filter history and spoil the expected values.
        double base = 0;
        for (int block = 0; block < 6; ++block) {
            SampleVector in(10);
            for (int k = 0; k < 10; ++k)
                in[k] = base + k;
            f.process(in, out);
            QCOMPARE(out.size(), std::size_t(4));
            // By block 3 thirty ramp samples have gone in, more than the order-16 kernel spans, so
            // the start of the signal no longer shows.
            if (block >= 3) { // history filled with the ramp
                // Steps of 2.5 within a block of 10; the next step lands on 10, which is position
                // 0 of the following block. In block 3 the base is 30, so output 1 should be 30 +
                // 2.5 - 8.5 = 24.
                const double pos[] = {0, 2.5, 5, 7.5};
                for (int i = 0; i < 4; ++i)
                    QVERIFY2(std::abs(out[i] - (base + pos[i] - (N + 1) / 2.0)) < 1e-9,
                             qPrintable(QString("block %1 out %2 = %3").arg(block).arg(i).arg(out[i])));
            }
            base += 10;
        }
    }

    void integerModeCarriesPosition()
    {
        // With factor 4, input 0 yields an output and the next is due at input 4. Only two samples
        // have arrived, so the carried position is 4 - 2 = 2 into the next block.
        DownsampleFilter f(8, 0.1, 4.0, true);
        SampleVector in{1.0, 2.0}, out;
        f.process(in, out);
        QCOMPARE(out.size(), std::size_t(1));
        QCOMPARE(f.integerPosition(), 2u);
        // One output per input at factor 1 never uses the current sample.
        DownsampleFilter g(8, 0.4, 1.0, true);
        // The impulse sits at input 0 and must first appear in output 1, which exposes the
        // one-sample delay.
        SampleVector impulse{1.0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        g.process(impulse, out);
        QCOMPARE(out[0], 0.0);
        QVERIFY(out[1] != 0.0);
    }

    void rcStepResponse()
    {
        // A constant of 1.0 means a time constant of one sample. The response is already 1 - 1/e =
        // 0.632 at the first output and 0.865 at the second, hence the k + 1 in the exponent.
        LowPassFilterRC rc(1.0);
        SampleVector step(5, 1.0);
        rc.process_inplace(step);
        for (int k = 0; k < 5; ++k)
            QVERIFY(std::abs(step[k] - (1 - std::exp(-(k + 1.0)))) < 1e-12);
    }

    void dcBlocker()
    {
        // The argument is the cutoff divided by the sample rate. The expected b values add up to
        // zero, which removes a constant, and a1 and a2 belong to the denominator 1 + a1 z^-1 + a2
        // z^-2.
        HighPassFilterIir hp(30.0 / 39062.5);
        QVERIFY(std::abs(hp.b0() - 0.9965937) < 1e-7);
        QVERIFY(std::abs(hp.b2() - 0.9965937) < 1e-7);
        QVERIFY(std::abs(hp.b1() + 1.9931874) < 1e-7);
        QVERIFY(std::abs(hp.a1() + 1.9931758) < 1e-7);
        QVERIFY(std::abs(hp.a2() - 0.9931990) < 1e-7);
        // The cutoff is so low that the filter settles slowly, so the constant runs for 20000
        // samples before its last output is judged.
        SampleVector dc(20000, 1.0), alt(2000);
        hp.process_inplace(dc);
        QVERIFY(std::abs(dc.back()) < 1e-3);
        // A second filter is needed because the first still holds the memory of the constant.
        HighPassFilterIir hp2(30.0 / 39062.5);
        for (std::size_t i = 0; i < alt.size(); ++i)
            alt[i] = (i % 2) ? -1.0 : 1.0;
        hp2.process_inplace(alt);
        // Alternating +1 and -1 is the highest frequency the rate can carry and must pass at full
        // size. The outer magnitude makes the check independent of the last sample's sign.
        QVERIFY(std::abs(std::abs(alt.back()) - 1.0) < 1e-3);
    }

    void fourthOrderLowPassHasUnitDcGain()
    {
        LowPassFilterIir lp(0.05);
        // After 2000 equal samples the start-up transient has died away, so the last output equals
        // the gain at zero frequency.
        SampleVector in(2000, 1.0), out;
        lp.process(in, out);
        QVERIFY(std::abs(out.back() - 1.0) < 1e-9);
    }

    void fatalPreconditions_data()
    {
        QTest::addColumn<int>("order");
        QTest::addColumn<double>("factor");
        QTest::addColumn<QString>("expression");
        // Each row breaks one condition and satisfies the other, so the expected text can come
        // only from the check under test. The text is matched literally, so rewording the
        // condition in the constructor means changing the row too.
        QTest::newRow("factor below 1") << 8 << 0.5 << "downsample >= 1";
        QTest::newRow("order 1") << 1 << 2.0 << "filter_order > 1";
    }
    void fatalPreconditions()
    {
        QFETCH(int, order);
        QFETCH(double, factor);
        QFETCH(QString, expression);
        // The constructor is expected to end the process, so it runs in a child and the test
        // inspects how that child died and what it printed.
        const auto r = zvtest::runInChild([=] { DownsampleFilter f(order, 0.1, factor, false); });
        QVERIFY2(r.died, qPrintable(r.stderrText));
        QVERIFY2(r.stderrText.contains(expression), qPrintable(r.stderrText));
    }

    void fastArctangent_data()
    {
        QTest::addColumn<float>("y");
        QTest::addColumn<float>("x");
        QTest::addColumn<double>("expected");
        QTest::newRow("(1,0)") << 1.0f << 0.0f << 1.5707963;
        QTest::newRow("(0,0)") << 0.0f << 0.0f << 0.0;
        QTest::newRow("(-1,0)") << -1.0f << 0.0f << -1.5707963;
        // This row and the next pin the jump at the negative x axis: exactly on it the result is
        // +pi, and just below it the result is close to -pi.
        QTest::newRow("(0,-1)") << 0.0f << -1.0f << M_PI;
        QTest::newRow("(-0.0001,-1)") << -0.0001f << -1.0f << -M_PI + 0.0001;
        // The expected value is that of the approximation, not the exact angle: pi/4 is 0.7854,
        // about 0.004 lower. The last row differs from -3 pi/4 in the same way.
        QTest::newRow("(1,1)") << 1.0f << 1.0f << 0.7895;
        QTest::newRow("(-1,-1)") << -1.0f << -1.0f << -2.3520;
    }
    void fastArctangent()
    {
        QFETCH(float, y);
        QFETCH(float, x);
        QFETCH(double, expected);
        QVERIFY2(std::abs(fmsoft::fastAtan2(y, x) - expected) < 1e-4, qPrintable(QString::number(fmsoft::fastAtan2(y, x))));
    }

    void fastArctangentErrorIsSmall()
    {
        double worst = 0;
        for (int i = 0; i < 3600; ++i) {
            // Walks the full circle in steps of a tenth of a degree; the small offset keeps the
            // angles off the axes and off the jump at pi.
            const double a = -M_PI + 2 * M_PI * i / 3600.0 + 1e-4;
            const double e = std::abs(fmsoft::fastAtan2(float(std::sin(a)), float(std::cos(a))) - a);
            // Measures the error the short way round the circle, so a result near +pi for an angle
            // near -pi counts as a tiny error and not as almost 2 pi.
            worst = std::max(worst, std::min(e, 2 * M_PI - e));
        }
        QVERIFY2(worst < 0.0055, qPrintable(QString::number(worst)));
    }

    void discriminator_data()
    {
        QTest::addColumn<double>("sign");
        QTest::newRow("+0.24") << 1.0;
        QTest::newRow("-0.24") << -1.0;
    }
    void discriminator()
    {
        QFETCH(double, sign);
        // The argument is the rotation, in turns per sample, that maps to an output of 1, so a
        // tone turning at exactly 0.24 must give +1 or -1.
        PhaseDiscriminator d(0.24);
        // Flipping only the sine reverses the direction of rotation, as the cosine is the same for
        // both signs.
        IQSampleVector in(100);
        for (int k = 0; k < 100; ++k)
            in[k] = IQSample(float(std::cos(2 * M_PI * 0.24 * k)), float(sign * std::sin(2 * M_PI * 0.24 * k)));
        SampleVector out;
        d.process(in, out);
        // The first sample has no predecessor to take a phase difference from and must give zero;
        // the checks on the tone therefore start at 1.
        QCOMPARE(out[0], 0.0);
        for (int k = 1; k < 100; ++k)
            QVERIFY2(std::abs(out[k] - sign) < 1e-3, qPrintable(QString("%1: %2").arg(k).arg(out[k])));
    }
};

// Runs without a GUI application object. The include after it is needed because the Q_OBJECT class
// is defined in this source file.
QTEST_GUILESS_MAIN(TestFmSoftStages)
#include "test_fmsoft_stages.moc"
