/*
 * Checks tone generation, IIR design and filtering, and FM demodulation against values computed
 * independently in double precision. The helpers at the top supply the references: one gives the
 * ideal analogue magnitude, one sums a measured impulse response into a level, one evaluates the
 * direct-form taps. The filter tests follow one path: size the taps with iirTapsLen, fill them
 * with a generator, load them into a state with iirInit_64f, then filter in place while the state
 * carries memory from call to call. Frequencies are in cycles per sample throughout, so 0.5 is
 * Nyquist.
 */
#include <QtTest>

#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "vector/tqv.h"

using tqv::c64;

namespace {

// H(f) of a filter measured from its impulse response.
double responseDb(const std::vector<double>& h, double f)
{
    // Sums the Fourier series directly at one frequency, so a call costs one complex exponential
    // per sample of h. For h = {0.5, 0.5} and f = 0.25 the sum is 0.5 - 0.5i, magnitude 0.7071,
    // which gives -3.01 dB.
    std::complex<double> acc = 0;
    for (std::size_t n = 0; n < h.size(); ++n)
        acc += h[n] * std::polar(1.0, -2.0 * M_PI * f * double(n));
    return 20.0 * std::log10(std::abs(acc));
}

// The filter runs in place over a unit impulse, so st must be freshly initialised: any memory left
// in it would be added to the response. Needs n >= 1, and afterwards st holds the state at the end
// of the tail, not a clean one.
std::vector<double> impulseResponse(tqv::IirState_64f& st, int n)
{
    std::vector<double> h(static_cast<std::size_t>(n), 0.0);
    h[0] = 1.0;
    tqv::iir_64f_I(h.data(), n, &st);
    return h;
}

// The analogue prototype's magnitude at the pre-warped frequency: what the bilinear design
// must give exactly.
double designDb(int type, bool highPass, int order, double cutoff, double ripple, double f)
{
    // The bilinear transform maps f to tan(pi f) on the analogue axis. Dividing by the same
    // expression for the cutoff puts the band edge at x = 1 whatever the cutoff is.
    double x = std::tan(M_PI * f) / std::tan(M_PI * cutoff);
    // A high-pass is the low-pass prototype with its axis inverted: the edge stays at x = 1, while
    // Nyquist moves to x = 0.
    if (highPass)
        x = 1.0 / x;
    double t2;
    if (type == tqv::IirButterworth) {
        // At the edge t2 is 1 for any order, hence -3.0103 dB. One octave out on the warped axis,
        // order 4 gives 2^8 = 256 and about -24.1 dB.
        t2 = std::pow(x, 2.0 * order);
    } else {
        // Chosen so that the level at the edge is exactly -ripple: for 1 dB eps2 is 0.2589, and
        // -10 log10(1.2589) = -1 dB.
        const double eps2 = std::pow(10.0, ripple / 10.0) - 1.0;
        // The Chebyshev polynomial needs two forms because acos is real only up to 1 and acosh
        // only from 1. Both give 1 at x = 1, so the curve has no step at the band edge.
        const double t = x <= 1.0 ? std::cos(order * std::acos(x)) : std::cosh(order * std::acosh(x));
        t2 = eps2 * t * t;
    }
    return -10.0 * std::log10(1.0 + t2);
}

// B(z)/A(z) of the direct-form taps at frequency f.
double directFormDb(const std::vector<double>& taps, int order, double f)
{
    // The taps hold order + 1 numerator values followed by order + 1 denominator values. For order
    // 1 that is b0 b1 a0 a1, so the denominator starts at index 2.
    std::complex<double> b = 0, a = 0;
    for (int i = 0; i <= order; ++i) {
        const auto z = std::polar(1.0, -2.0 * M_PI * f * i);
        b += taps[i] * z;
        a += taps[order + 1 + i] * z;
    }
    return 20.0 * std::log10(std::abs(b / a));
}

} // namespace

// Qt Test runs the private slots one after another and calls a slot once per row of the slot with
// the same name plus _data. The class has no fields: each test builds its own states and buffers,
// so tests can be added, removed or reordered freely.
class TestVectorToneIir : public QObject
{
    Q_OBJECT
private slots:
    void toneIsContinuousAndExact_data()
    {
        QTest::addColumn<double>("freq");
        QTest::addColumn<double>("phase");
        QTest::addColumn<double>("magnitude");
        // 0.98208 is 1 - 0.01792, and a frequency just below 1 aliases to a negative one, so this
        // row turns backwards at 700 Hz for a rate of 39062.5 Hz. The next row is its mirror
        // image.
        QTest::newRow("700 Hz down") << 0.98208 << 0.0 << 1.0;
        QTest::newRow("700 Hz up") << 0.01792 << 1.0 << 1.0;
        // A start phase of 6.2 is just below 2 pi, so the very first step of half a turn already
        // has to wrap.
        QTest::newRow("half rate") << 0.5 << 6.2 << 0.5;
        QTest::newRow("dc") << 0.0 << 3.0 << 2.0;
        QTest::newRow("odd") << 0.123456789 << 0.3 << 0.25;
    }
    void toneIsContinuousAndExact()
    {
        QFETCH(double, freq);
        QFETCH(double, phase);
        QFETCH(double, magnitude);
        for (tqv::Hint hint : {tqv::HintAccurate, tqv::HintFast}) {
            // The fast variant is allowed a thousand times more error, yet still has to hold it
            // over all 200 samples.
            const double tol = hint == tqv::HintAccurate ? 1e-12 : 1e-9;
            std::vector<c64> whole(200), parts(200);
            // The phase argument is both input and output. Two copies start equal, one for the
            // single call and one for the split calls.
            double p1 = phase, p2 = phase;
            QCOMPARE(int(tqv::tone_64fc(whole.data(), 200, magnitude, freq, &p1, hint)), int(tqv::NoErr));
            QCOMPARE(int(tqv::tone_64fc(parts.data(), 100, magnitude, freq, &p2, hint)), int(tqv::NoErr));
            // The generator refuses a phase of 2 pi or more, so a returned phase outside this
            // range would make the following call fail.
            QVERIFY(p2 >= 0.0 && p2 < 2 * M_PI);
            QCOMPARE(int(tqv::tone_64fc(parts.data() + 100, 100, magnitude, freq, &p2, hint)), int(tqv::NoErr));
            QVERIFY(p1 >= 0.0 && p1 < 2 * M_PI);
            QVERIFY(p2 >= 0.0 && p2 < 2 * M_PI);
            for (int k = 0; k < 200; ++k) {
                // The reference is computed afresh for each k, so it collects no error from step
                // to step and shows up drift in the generator.
                const auto want = std::polar(magnitude, 2 * M_PI * freq * k + phase);
                QVERIFY2(std::abs(std::complex<double>(whole[k].re, whole[k].im) - want) < tol, qPrintable(QString::number(k)));
                QVERIFY(std::abs(whole[k].re - parts[k].re) < tol && std::abs(whole[k].im - parts[k].im) < tol);
            }
            // The returned phase is where the tone goes on.
            const double next = std::remainder(p1 - (phase + 2 * M_PI * freq * 200), 2 * M_PI);
            // The remainder folds the difference into -pi..pi, so a phase just above 0 and one
            // just below 2 pi count as close, and whole turns drop out.
            QVERIFY(std::abs(next) < 1e-9);
        }
    }

    void toneZeroMagnitudeGivesSilence()
    {
        // Filled with 3 beforehand, so a call that accepts magnitude 0 but skips writing the
        // samples is caught.
        std::vector<c64> v(64, c64{3, 3});
        double ph = 1.0;
        QCOMPARE(int(tqv::tone_64fc(v.data(), 64, 0.0, 0.25, &ph)), int(tqv::NoErr));
        for (const c64& x : v)
            QVERIFY(x.re == 0.0 && x.im == 0.0);
    }

    void toneRefusals_data()
    {
        // Each row breaks one argument and keeps the others valid, so the expected status can have
        // just one cause. Together with the dc row above, the frequency range is 0 inclusive to 1
        // exclusive.
        QTest::addColumn<double>("freq");
        QTest::addColumn<double>("phase");
        QTest::addColumn<double>("magnitude");
        QTest::addColumn<int>("len");
        QTest::addColumn<int>("status");
        QTest::newRow("freq 1") << 1.0 << 0.0 << 1.0 << 8 << int(tqv::ToneFreqErr);
        QTest::newRow("freq negative") << -0.1 << 0.0 << 1.0 << 8 << int(tqv::ToneFreqErr);
        // NaN fails every ordered comparison, so a check written as "below 0 or at least 1" would
        // let it through.
        QTest::newRow("freq nan") << std::nan("") << 0.0 << 1.0 << 8 << int(tqv::ToneFreqErr);
        QTest::newRow("phase 2pi") << 0.1 << 2 * M_PI << 1.0 << 8 << int(tqv::TonePhaseErr);
        QTest::newRow("phase negative") << 0.1 << -0.01 << 1.0 << 8 << int(tqv::TonePhaseErr);
        QTest::newRow("magnitude negative") << 0.1 << 0.0 << -1.0 << 8 << int(tqv::ToneMagnErr);
        QTest::newRow("length 0") << 0.1 << 0.0 << 1.0 << 0 << int(tqv::SizeErr);
        QTest::newRow("length negative") << 0.1 << 0.0 << 1.0 << -4 << int(tqv::SizeErr);
    }
    void toneRefusals()
    {
        QFETCH(double, freq);
        QFETCH(double, phase);
        QFETCH(double, magnitude);
        QFETCH(int, len);
        QFETCH(int, status);
        // The sevens show whether a refused call wrote to the output.
        std::vector<c64> v(8, c64{7, 7});
        double ph = phase;
        QCOMPARE(int(tqv::tone_64fc(v.data(), len, magnitude, freq, &ph)), status);
        QCOMPARE(QString(tqv::statusText(status)).isEmpty(), false);
        for (const c64& x : v)
            QVERIFY(x.re == 7 && x.im == 7);
        QVERIFY(ph == phase || (std::isnan(ph) && std::isnan(phase)));
        // In the phase rows ph still holds the refused value here, so these two calls also require
        // the null check to come before the phase check.
        QCOMPARE(int(tqv::tone_64fc(nullptr, 8, 1.0, 0.1, &ph)), int(tqv::NullPtrErr));
        QCOMPARE(int(tqv::tone_64fc(v.data(), 8, 1.0, 0.1, nullptr)), int(tqv::NullPtrErr));
    }

    // Order 8 at 300 Hz / 39062.5 Hz: poles within 1 % of z = 1.
    void butterworthHighPassOrder8IsStable()
    {
        // The response decays for ten seconds and would otherwise sink into denormals, which many
        // processors handle very slowly. The guard has to stay alive while the filter runs.
        tqv::FlushDenormalsGuard ftz;
        // Take the length from iirTapsLen and not from 2 * (order + 1): the array has a block for
        // the sections besides the direct-form values.
        std::vector<double> taps(tqv::iirTapsLen(8));
        QCOMPARE(int(tqv::iirGenHighpass_64f(300.0 / 39062.5, 0.0, 8, taps.data(), tqv::IirButterworth)), int(tqv::NoErr));
        tqv::IirState_64f st;
        QCOMPARE(int(tqv::iirInit_64f(&st, taps.data(), 8)), int(tqv::NoErr));
        const int tenSeconds = 390625;
        const auto h = impulseResponse(st, tenSeconds);
        const int window = 3906; // 0.1 s
        double previous = std::numeric_limits<double>::infinity();
        // Starts at the second window because the first holds the impulse and the build-up. With
        // infinity as the first limit, the comparison begins to bite one window later. 99 windows
        // are compared; the 25 samples left over at the end fall under the tail check below.
        for (int start = window; start + window <= tenSeconds; start += window) {
            double peak = 0;
            for (int i = start; i < start + window; ++i) {
                QVERIFY(std::isfinite(h[i]));
                peak = std::max(peak, std::fabs(h[i]));
            }
            // Flushing denormals leaves a wobble at the bottom of the normal range; no growth.
            QVERIFY2(peak <= std::max(previous, 1e-300), qPrintable(QString("grows at %1 s").arg(start / 39062.5)));
            previous = peak;
        }
        // The peaks may shrink very slowly and still pass the loop above, so the last second also
        // has to be practically silent.
        double tail = 0;
        for (int i = tenSeconds - 39063; i < tenSeconds; ++i)
            tail = std::max(tail, std::fabs(h[i]));
        QVERIFY2(tail < 1e-12, qPrintable(QString("tail %1").arg(tail)));
    }

    // Pass-band and stop-band levels of the designs the blocks use, measured on the filter.
    void responses_data()
    {
        // The rows mix even and odd orders, both directions and both families. The ripple column
        // matters to the Chebyshev rows; the Butterworth reference ignores it.
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("highPass");
        QTest::addColumn<int>("order");
        QTest::addColumn<double>("cutoff");
        QTest::addColumn<double>("ripple");
        QTest::newRow("butterworth hp 8 300 Hz") << int(tqv::IirButterworth) << true << 8 << 300 / 39062.5 << 0.0;
        QTest::newRow("butterworth hp 4 350 Hz") << int(tqv::IirButterworth) << true << 4 << 350 / 39062.5 << 0.0;
        QTest::newRow("butterworth lp 5") << int(tqv::IirButterworth) << false << 5 << 0.1 << 0.0;
        QTest::newRow("butterworth lp 1") << int(tqv::IirButterworth) << false << 1 << 0.05 << 0.0;
        QTest::newRow("chebyshev lp 8 1 dB") << int(tqv::IirChebyshev1) << false << 8 << 3000 / 39062.5 << 1.0;
        QTest::newRow("chebyshev lp 7 0.5 dB") << int(tqv::IirChebyshev1) << false << 7 << 0.2 << 0.5;
        QTest::newRow("chebyshev hp 6 1 dB") << int(tqv::IirChebyshev1) << true << 6 << 0.05 << 1.0;
    }
    void responses()
    {
        QFETCH(int, type);
        QFETCH(bool, highPass);
        QFETCH(int, order);
        QFETCH(double, cutoff);
        QFETCH(double, ripple);
        tqv::FlushDenormalsGuard ftz;
        std::vector<double> taps(tqv::iirTapsLen(order));
        // Both generators have the same signature, so one pointer serves the rest of the test.
        const auto gen = highPass ? tqv::iirGenHighpass_64f : tqv::iirGenLowpass_64f;
        QCOMPARE(int(gen(cutoff, ripple, order, taps.data(), tqv::IirType(type))), int(tqv::NoErr));
        // This is a0, the first denominator value: the design must be normalised to it.
        QCOMPARE(taps[order + 1], 1.0);
        tqv::IirState_64f st;
        QCOMPARE(int(tqv::iirInit_64f(&st, taps.data(), order)), int(tqv::NoErr));
        const auto h = impulseResponse(st, 20000);
        // The measured response is only exact when the truncated tail is negligible.
        QVERIFY(std::abs(h[19999]) < 1e-20 && std::abs(h[19998]) < 1e-20);
        const bool cheby = type == tqv::IirChebyshev1;
        // Measured against the exact design over the whole band.
        for (int i = 1; i < 100; ++i) {
            // Runs from 0.005 to 0.495 and leaves out DC and Nyquist, where a high-pass or a
            // low-pass has its zero and no finite level to compare.
            const double f = 0.5 * i / 100.0;
            const double want = designDb(type, highPass, order, cutoff, ripple, f);
            // At -150 dB the sum in responseDb has cancelled down to about 3e-8, and 0.01 dB of
            // that is only about 4e-11. Deeper points would test the summation more than the
            // filter.
            if (want < -150)
                continue;
            const double got = responseDb(h, f);
            QVERIFY2(std::abs(got - want) < 0.01, qPrintable(QString("%1 dB at %2, design %3 dB").arg(got).arg(f).arg(want)));
        }
        // Pass band: from the edge to DC (low-pass) or to Nyquist (high-pass), within the ripple.
        const double floor = cheby ? -ripple : -3.0103;
        // The 41 points include both ends. The lower limit is reached at the edge itself: -3.0103
        // dB is half power for Butterworth, and Chebyshev sits at -ripple there. For a high-pass
        // at 0.05 the points run from 0.05 to 0.5.
        for (int i = 0; i <= 40; ++i) {
            const double f = highPass ? cutoff + (0.5 - cutoff) * i / 40.0 : cutoff * i / 40.0;
            const double db = responseDb(h, f);
            QVERIFY2(db <= 1e-6 && db >= floor - 1e-4, qPrintable(QString("%1 dB at %2").arg(db).arg(f)));
        }
        // Unit gain where the design promises it.
        const double unityAt = highPass ? 0.5 : 0.0;
        // At x = 0 an even-order Chebyshev is at the bottom of a ripple, an odd one at the top.
        // Order 8 gives cos(8 * pi/2) = 1 and so -ripple; order 7 gives cos(7 * pi/2) = 0 and so 0
        // dB.
        const double unityDb = (cheby && order % 2 == 0) ? -ripple : 0.0;
        QVERIFY(std::abs(responseDb(h, unityAt) - unityDb) < 1e-6);
        // The direct-form taps describe the same filter (where evaluating them is well
        // conditioned: narrow designs are exactly why the filter runs as sections).
        if (cutoff >= 0.05)
            for (double f : {cutoff / 3, cutoff, std::min(cutoff * 1.5, 0.45)})
                QVERIFY(std::abs(directFormDb(taps, order, f) - responseDb(h, f)) < 1e-6);
    }

    // Both parts of complex samples through two filters of one design in one pass: the same
    // bits as each part through iir_64f_I, for every section count (odd orders end on a
    // first-order section), over calls of awkward lengths so the memories carry over.
    void pairIsTwoFilters_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("highPass");
        QTest::addColumn<int>("order");
        // Two rows per order, up to the largest the library takes, so a raised kIirMaxOrder is
        // covered without a change here.
        for (int order = 1; order <= tqv::kIirMaxOrder; ++order) {
            const QByteArray n = QByteArray::number(order);
            QTest::newRow("chebyshev lp " + n) << int(tqv::IirChebyshev1) << false << order;
            QTest::newRow("butterworth hp " + n) << int(tqv::IirButterworth) << true << order;
        }
    }
    void pairIsTwoFilters()
    {
        QFETCH(int, type);
        QFETCH(bool, highPass);
        QFETCH(int, order);
        std::vector<double> taps(tqv::iirTapsLen(order));
        const auto gen = highPass ? tqv::iirGenHighpass_64f : tqv::iirGenLowpass_64f;
        QCOMPARE(int(gen(0.07, 1.0, order, taps.data(), tqv::IirType(type))), int(tqv::NoErr));
        // re and im are run one at a time, pairRe and pairIm together. All four get the same taps
        // and must start with equal memories, or the comparison means nothing.
        tqv::IirState_64f re, im, pairRe, pairIm;
        for (tqv::IirState_64f* st : {&re, &im, &pairRe, &pairIm})
            QCOMPARE(int(tqv::iirInit_64f(st, taps.data(), order)), int(tqv::NoErr));
        // Filters without sections are refused by the pair call, so this makes sure that the
        // generated taps did select sections.
        QVERIFY(re.sections > 0);
        // Seeded with the order, so a failing row gets the same samples when it is run again.
        std::mt19937 rng { unsigned(order) };
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        // The states are not reset between lengths: the 1218 samples form one stream, and an error
        // in the carried memory appears in a later call.
        for (int len : {1, 2, 5, 200, 7, 1000, 3}) {
            std::vector<c64> x(static_cast<std::size_t>(len));
            std::vector<double> xr(static_cast<std::size_t>(len)), xi(static_cast<std::size_t>(len));
            for (int i = 0; i < len; ++i) {
                x[i] = {u(rng), u(rng)};
                xr[i] = x[i].re;
                xi[i] = x[i].im;
            }
            QCOMPARE(int(tqv::iir_64f_I(xr.data(), len, &re)), int(tqv::NoErr));
            QCOMPARE(int(tqv::iir_64f_I(xi.data(), len, &im)), int(tqv::NoErr));
            QCOMPARE(int(tqv::iirPair_64fc_I(x.data(), len, &pairRe, &pairIm)), int(tqv::NoErr));
            // Compared without a tolerance on purpose. The pair routine has to round as the single
            // one does, so reordering its arithmetic can break this test even when the result is
            // just as accurate.
            for (int i = 0; i < len; ++i)
                QVERIFY2(x[i].re == xr[i] && x[i].im == xi[i], qPrintable(QString("call of %1, sample %2").arg(len).arg(i)));
        }
        // Equal outputs could still hide a difference in memory that shows up later. memcmp
        // compares bits, so even 0.0 against -0.0 would count.
        QVERIFY(std::memcmp(re.sosDelay, pairRe.sosDelay, sizeof re.sosDelay) == 0);
        QVERIFY(std::memcmp(im.sosDelay, pairIm.sosDelay, sizeof im.sosDelay) == 0);
    }

    // Only two filters of one design that run as sections go as a pair; otherwise nothing
    // changes and the caller filters each part.
    void pairRefusals()
    {
        std::vector<double> taps(tqv::iirTapsLen(4)), other(tqv::iirTapsLen(4)), hand(tqv::iirTapsLen(1), 0.0);
        tqv::iirGenLowpass_64f(0.05, 0.0, 4, taps.data(), tqv::IirButterworth);
        tqv::iirGenLowpass_64f(0.06, 0.0, 4, other.data(), tqv::IirButterworth);
        hand[0] = hand[1] = 0.5;
        hand[2] = 1.0;
        // a and c share a design, b has another cutoff at the same order, direct has no sections,
        // and unset never goes through iirInit_64f.
        tqv::IirState_64f a, b, c, direct, unset;
        tqv::iirInit_64f(&a, taps.data(), 4);
        tqv::iirInit_64f(&b, other.data(), 4);
        tqv::iirInit_64f(&c, taps.data(), 4);
        tqv::iirInit_64f(&direct, hand.data(), 1);
        c64 x[3] = {{1, 2}, {3, 4}, {5, 6}};
        QCOMPARE(int(tqv::iirPair_64fc_I(x, 3, &a, &b)), int(tqv::ContextErr));
        QCOMPARE(int(tqv::iirPair_64fc_I(x, 3, &direct, &direct)), int(tqv::ContextErr));
        QCOMPARE(int(tqv::iirPair_64fc_I(x, 3, &unset, &unset)), int(tqv::ContextErr));
        // a and c would be accepted as a pair, so these three refusals can only come from the
        // length or the null pointers.
        QCOMPARE(int(tqv::iirPair_64fc_I(x, 0, &a, &c)), int(tqv::SizeErr));
        QCOMPARE(int(tqv::iirPair_64fc_I(nullptr, 3, &a, &c)), int(tqv::NullPtrErr));
        QCOMPARE(int(tqv::iirPair_64fc_I(x, 3, &a, nullptr)), int(tqv::NullPtrErr));
        // A refusal must leave both samples and filter memories alone, because the caller then
        // filters the same data part by part.
        QVERIFY(x[0].re == 1 && x[2].im == 6);
        QVERIFY(a.sosDelay[0][0] == 0 && c.sosDelay[0][1] == 0);
    }

    void handMadeTapsRunAsDirectForm()
    {
        // Two-point average: b = 0.5 0.5, a = 1 0; the section block is left empty.
        std::vector<double> taps(tqv::iirTapsLen(1), 0.0);
        taps[0] = taps[1] = 0.5;
        taps[2] = 1.0;
        tqv::IirState_64f st;
        QCOMPARE(int(tqv::iirInit_64f(&st, taps.data(), 1)), int(tqv::NoErr));
        double x[] = {2, 4, 6, 8};
        QCOMPARE(int(tqv::iir_64f_I(x, 4, &st)), int(tqv::NoErr));
        // The memory starts at zero, so the first output is (0 + 2) / 2 = 1, then (2 + 4) / 2 = 3
        // and finally (6 + 8) / 2 = 7.
        QCOMPARE(x[0], 1.0);
        QCOMPARE(x[1], 3.0);
        QCOMPARE(x[3], 7.0);
    }

    void clearGivesExactSilence()
    {
        std::vector<double> taps(tqv::iirTapsLen(4));
        tqv::iirGenLowpass_64f(0.05, 0.0, 4, taps.data(), tqv::IirButterworth);
        tqv::IirState_64f st;
        tqv::iirInit_64f(&st, taps.data(), 4);
        // A long run of ones charges the filter memory, so there is something to clear.
        std::vector<double> loud(256, 1.0);
        tqv::iir_64f_I(loud.data(), 256, &st);
        QCOMPARE(int(tqv::iirClear_64f(&st)), int(tqv::NoErr));
        std::vector<double> silence(256, 0.0);
        tqv::iir_64f_I(silence.data(), 256, &st);
        // QCOMPARE on doubles uses a relative tolerance, which shrinks to nothing against 0.0, so
        // even a tiny leftover ringing fails.
        for (double v : silence)
            QCOMPARE(v, 0.0);
    }

    void iirRefusals()
    {
        std::vector<double> taps(tqv::iirTapsLen(tqv::kIirMaxOrder));
        // The cutoff has to lie strictly between DC and Nyquist; both ends are refused, and so is
        // NaN.
        for (double f : {0.0, 0.5, -0.1, 0.7, std::nan("")})
            QCOMPARE(int(tqv::iirGenLowpass_64f(f, 0.0, 4, taps.data(), tqv::IirButterworth)), int(tqv::IirFreqErr));
        for (int order : {0, -1, tqv::kIirMaxOrder + 1})
            QCOMPARE(int(tqv::iirGenHighpass_64f(0.1, 0.0, order, taps.data(), tqv::IirButterworth)), int(tqv::IirOrderErr));
        // A ripple of 0 dB makes eps2 zero and leaves no Chebyshev design, while Butterworth is
        // given 0.0 throughout these tests.
        QCOMPARE(int(tqv::iirGenLowpass_64f(0.1, 0.0, 4, taps.data(), tqv::IirChebyshev1)), int(tqv::IirRippleErr));
        QCOMPARE(int(tqv::iirGenLowpass_64f(0.1, 1.0, 4, nullptr, tqv::IirChebyshev1)), int(tqv::NullPtrErr));
        QCOMPARE(int(tqv::iirGenLowpass_64f(0.1, 1.0, 4, taps.data(), tqv::IirType(7))), int(tqv::BadArgErr));
        tqv::IirState_64f st;
        double x[4] = {1, 2, 3, 4};
        // st has not been initialised yet, so filtering is refused and the sample keeps its value.
        QCOMPARE(int(tqv::iir_64f_I(x, 4, &st)), int(tqv::ContextErr));
        QCOMPARE(x[0], 1.0);
        QCOMPARE(int(tqv::iirInit_64f(&st, nullptr, 4)), int(tqv::NullPtrErr));
        QCOMPARE(int(tqv::iirInit_64f(&st, taps.data(), 0)), int(tqv::IirOrderErr));
        // Loads a valid design first, so that the refusals below come from the arguments and not
        // from an empty state.
        tqv::iirGenLowpass_64f(0.1, 0.0, 2, taps.data(), tqv::IirButterworth);
        tqv::iirInit_64f(&st, taps.data(), 2);
        QCOMPARE(int(tqv::iir_64f_I(x, 0, &st)), int(tqv::SizeErr));
        QCOMPARE(int(tqv::iir_64f_I(nullptr, 4, &st)), int(tqv::NullPtrErr));
        QCOMPARE(int(tqv::iir_64f_I(x, 4, nullptr)), int(tqv::NullPtrErr));
    }

    void fmDiscriminator()
    {
        // A tone of a quarter of the maximum deviation: 0.125 cycles per sample.
        const int n = 64;
        std::vector<std::int16_t> re(n), im(n), out(n), out2(n);
        for (int k = 0; k < n; ++k) {
            // Starts at k + 1 because the initial state {16383, 0} stands for the sample at angle
            // 0. The first phase step is then already the full 45 degrees.
            re[k] = std::int16_t(std::lround(16383 * std::cos(2 * M_PI * 0.125 * (k + 1))));
            im[k] = std::int16_t(std::lround(16383 * std::sin(2 * M_PI * 0.125 * (k + 1))));
        }
        tqv::c16 state{16383, 0};
        QCOMPARE(int(tqv::demodulateFM_16sc(re.data(), im.data(), out.data(), n, &state)), int(tqv::NoErr));
        // Half a turn per sample would be full scale, 32768, so 0.125 turns give 32768 / 4 = 8192.
        // The margin of 2 takes up the rounding of the inputs to integers.
        for (int k = 0; k < n; ++k)
            QVERIFY2(std::abs(out[k] - 8192) <= 2, qPrintable(QString("%1 at %2").arg(out[k]).arg(k)));
        // The state is simply the last input sample, which the next block needs for its first
        // phase difference.
        QCOMPARE(state.re, re[n - 1]);
        QCOMPARE(state.im, im[n - 1]);
        // Two halves with the carried state equal the whole block.
        tqv::c16 s2{16383, 0};
        tqv::demodulateFM_16sc(re.data(), im.data(), out2.data(), n / 2, &s2);
        tqv::demodulateFM_16sc(re.data() + n / 2, im.data() + n / 2, out2.data() + n / 2, n / 2, &s2);
        QVERIFY(out == out2);
        // From a cleared state the first sample is 0.
        tqv::c16 zero{0, 0};
        tqv::demodulateFM_16sc(re.data(), im.data(), out2.data(), n, &zero);
        QCOMPARE(int(out2[0]), 0);
        QCOMPARE(int(tqv::demodulateFM_16sc(re.data(), im.data(), out.data(), 0, &state)), int(tqv::SizeErr));
        QCOMPARE(int(tqv::demodulateFM_16sc(re.data(), nullptr, out.data(), n, &state)), int(tqv::NullPtrErr));
        QCOMPARE(int(tqv::demodulateFM_16sc(re.data(), im.data(), out.data(), n, nullptr)), int(tqv::NullPtrErr));
    }

    void flushGuardRestoresState()
    {
        // volatile keeps the compiler from working out the products beforehand, where the
        // processor's flush mode would have no effect.
        volatile double tiny = 1e-310; // a denormal
        volatile double half = 0.5;
        {
            tqv::FlushDenormalsGuard guard;
            const double r = tiny * half;
            QCOMPARE(r, 0.0);
        }
        // The guard has gone out of scope, so the same product must again be the denormal 5e-311.
        // This relies on flushing being off when the test starts.
        const double r = tiny * half;
        QVERIFY(r > 0.0);
    }
};

QTEST_APPLESS_MAIN(TestVectorToneIir)
#include "test_vector_tone_iir.moc"
