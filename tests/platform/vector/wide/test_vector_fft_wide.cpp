/*
 * Checks the single-precision complex FFT against a plain double-precision transform, for all
 * scaling flags, both directions, and separate as well as shared buffers. A setup is created once
 * by fftWideInit_C_32fc, then passed to the forward and inverse calls, and has to be freed at the
 * end. Further tests cover a large round trip that must not allocate, the refusals with their
 * status codes, and the conversion between interleaved complex samples and separate real and
 * imaginary arrays.
 */
#include <QtTest>

#include <complex>
#include <random>
#include <vector>

#include "support/AllocationCounter.h"
#include "vector/ComplexSplit32.h"
#include "vector/FftWide.h"
#include "vector/Status.h"

using tqv::c32;

namespace {
// The seed fixes the samples, so a failure can be repeated. Within the braces the real part is
// drawn before the imaginary one.
std::vector<c32> randomBlock(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<c32> v(static_cast<std::size_t>(n));
    for (c32& c : v)
        c = c32 { d(rng), d(rng) };
    return v;
}

// Plain DFT with the sign of the direction and the given factor.
std::vector<std::complex<double>> dft(const std::vector<c32>& x, int sign, double factor)
{
    // Takes n * n steps, which is fine for the small sizes tested here. Adding up in double keeps
    // the reference's own error far below the float tolerance. For n = 2 and factor 0.5, bin 1 is
    // (x0 - x1) / 2.
    const int n = int(x.size());
    std::vector<std::complex<double>> y(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        std::complex<double> s;
        for (int t = 0; t < n; ++t)
            s += std::complex<double>(x[t].re, x[t].im) * std::polar(1.0, sign * 2.0 * M_PI * k * t / n);
        y[k] = s * factor;
    }
    return y;
}

// Owns the setup and frees it when the scope ends, which matters because a failing QCOMPARE
// returns from the test at once. Don't copy it: both copies would free the same setup. A setup
// that was never created is fine, since freeing null is allowed.
struct Setup
{
    tqv::FftWideSetup_C_32fc* p = nullptr;
    ~Setup() { tqv::fftWideFree_C_32fc(p); }
};
}

class TestVectorFftWide : public QObject
{
    Q_OBJECT
private slots:
    void matchesDirectTransform_data()
    {
        // The order is the base-2 logarithm of the length, so order 5 means 32 points. The rows
        // together use each of the four scaling flags.
        QTest::addColumn<int>("order");
        QTest::addColumn<int>("flag");
        QTest::newRow("2 points") << 1 << int(tqv::FftDivFwdByN);
        QTest::newRow("8 points") << 3 << int(tqv::FftDivFwdByN);
        QTest::newRow("32 points, inverse by n") << 5 << int(tqv::FftDivInvByN);
        QTest::newRow("64 points, sqrt n") << 6 << int(tqv::FftDivBySqrtN);
        QTest::newRow("16 points, unscaled") << 4 << int(tqv::FftNoDiv);
    }
    void matchesDirectTransform()
    {
        QFETCH(int, order);
        QFETCH(int, flag);
        const int n = 1 << order;
        Setup setup;
        QCOMPARE(int(tqv::fftWideInit_C_32fc(&setup.p, order, flag)), int(tqv::NoErr));
        const double byN = 1.0 / n, bySqrt = 1.0 / std::sqrt(double(n));
        // Each direction has its own factor. With 32 points and FftDivInvByN, forward is unscaled
        // and inverse is divided by 32; with 64 points and FftDivBySqrtN, both are divided by 8.
        const double fwd = flag == tqv::FftDivFwdByN ? byN : flag == tqv::FftDivBySqrtN ? bySqrt : 1.0;
        const double inv = flag == tqv::FftDivInvByN ? byN : flag == tqv::FftDivBySqrtN ? bySqrt : 1.0;
        const auto x = randomBlock(n, unsigned(order * 31 + flag));
        for (bool forward : { true, false }) {
            const auto want = dft(x, forward ? -1 : 1, forward ? fwd : inv);
            // Out of place with an odd offset (unaligned), then in place.
            std::vector<c32> out(static_cast<std::size_t>(n) + 1);
            const auto s = forward ? tqv::fftWideFwd_CToC_32fc(x.data(), out.data() + 1, setup.p)
                                   : tqv::fftWideInv_CToC_32fc(x.data(), out.data() + 1, setup.p);
            QCOMPARE(int(s), int(tqv::NoErr));
            // Works on a copy because x is needed again for the other direction.
            auto inPlace = x;
            forward ? tqv::fftWideFwd_CToC_32fc(inPlace.data(), inPlace.data(), setup.p)
                    : tqv::fftWideInv_CToC_32fc(inPlace.data(), inPlace.data(), setup.p);
            for (int k = 0; k < n; ++k) {
                // The allowed error grows with the square root of the length and with bins larger
                // than 1. For 64 points and a bin of magnitude up to 1 it is 8e-5.
                const double tol = 1e-5 * std::sqrt(double(n)) * std::max(1.0, std::abs(want[k]));
                QVERIFY2(std::abs(std::complex<double>(out[k + 1].re, out[k + 1].im) - want[k]) < tol,
                         qPrintable(QString("bin %1").arg(k)));
                QCOMPARE(inPlace[k].re, out[k + 1].re);
                QCOMPARE(inPlace[k].im, out[k + 1].im);
            }
        }
    }

    void largeRoundTripWithoutAllocation()
    {
        // 32768 points, far beyond the sizes that are compared with the direct transform. Getting
        // x back also shows that the default scaling divides by n once over the two directions.
        const int order = 15;
        const int n = 1 << order;
        Setup setup;
        QCOMPARE(int(tqv::fftWideInit_C_32fc(&setup.p, order)), int(tqv::NoErr));
        const auto x = randomBlock(n, 7);
        auto y = x;
        // Declared outside the block so that the count outlives the counter. The block holds just
        // the two transforms, because the vector copies and the test macros may allocate
        // themselves.
        long allocations = 0;
        {
            zvtest::AllocationCounter counter;
            tqv::fftWideFwd_CToC_32fc(y.data(), y.data(), setup.p);
            tqv::fftWideInv_CToC_32fc(y.data(), y.data(), setup.p);
            allocations = counter.count();
        }
        QCOMPARE(allocations, 0L);
        for (int i = 0; i < n; ++i)
            QVERIFY(std::abs(y[i].re - x[i].re) < 1e-5f && std::abs(y[i].im - x[i].im) < 1e-5f);
    }

    void refusals()
    {
        // A made-up non-null value that is never dereferenced: finding null afterwards proves that
        // the failed init reset the pointer.
        tqv::FftWideSetup_C_32fc* setup = reinterpret_cast<tqv::FftWideSetup_C_32fc*>(1);
        QCOMPARE(int(tqv::fftWideInit_C_32fc(&setup, 0)), int(tqv::FftOrderErr));
        QVERIFY(setup == nullptr);
        QCOMPARE(int(tqv::fftWideInit_C_32fc(&setup, tqv::kFftWideMaxOrder + 1)), int(tqv::FftOrderErr));
        QCOMPARE(int(tqv::fftWideInit_C_32fc(&setup, 4, 3)), int(tqv::FftFlagErr));
        QCOMPARE(int(tqv::fftWideInit_C_32fc(nullptr, 4)), int(tqv::NullPtrErr));
        // Starts at -1 so that the 0 expected below must have been written by the call.
        int setupSize = 0, workSize = -1;
        QCOMPARE(int(tqv::fftWideGetSize_C_32fc(10, tqv::FftDivFwdByN, tqv::HintAccurate, &setupSize, &workSize)),
                 int(tqv::NoErr));
        QCOMPARE(workSize, 0);
        // Order 10 means 1024 points, and the setup has to hold at least two complex values per
        // point.
        QVERIFY(setupSize >= int(2 * sizeof(c32) * 1024));
        QCOMPARE(int(tqv::fftWideGetSize_C_32fc(0, tqv::FftDivFwdByN, tqv::HintAccurate, &setupSize, &workSize)),
                 int(tqv::FftOrderErr));

        Setup ok;
        QCOMPARE(int(tqv::fftWideInit_C_32fc(&ok.p, 2)), int(tqv::NoErr));
        // Four samples, matching the order 2 setup above.
        std::vector<c32> buf(4, c32 { 1.0f, 2.0f });
        QCOMPARE(int(tqv::fftWideFwd_CToC_32fc(nullptr, buf.data(), ok.p)), int(tqv::NullPtrErr));
        QCOMPARE(int(tqv::fftWideInv_CToC_32fc(buf.data(), nullptr, ok.p)), int(tqv::NullPtrErr));
        QCOMPARE(int(tqv::fftWideFwd_CToC_32fc(buf.data(), buf.data(), nullptr)), int(tqv::NullPtrErr));
        QCOMPARE(buf[0].re, 1.0f);
        tqv::fftWideFree_C_32fc(nullptr);
    }

    void splitAndJoin()
    {
        // 37 is not a multiple of 2, 4 or 8, so a loop that works in blocks also has to handle the
        // samples left over.
        const auto x = randomBlock(37, 3);
        std::vector<float> re(37), im(37);
        QCOMPARE(int(tqv::cplxToReal_32fc(x.data(), re.data(), im.data(), 37)), int(tqv::NoErr));
        std::vector<c32> back(37);
        QCOMPARE(int(tqv::realToCplx_32f(re.data(), im.data(), back.data(), 37)), int(tqv::NoErr));
        for (int i = 0; i < 37; ++i) {
            QCOMPARE(re[i], x[i].re);
            QCOMPARE(im[i], x[i].im);
            QCOMPARE(back[i].re, x[i].re);
            QCOMPARE(back[i].im, x[i].im);
        }
        QCOMPARE(int(tqv::cplxToReal_32fc(x.data(), nullptr, im.data(), 37)), int(tqv::NullPtrErr));
        QCOMPARE(int(tqv::cplxToReal_32fc(x.data(), re.data(), im.data(), 0)), int(tqv::SizeErr));
        QCOMPARE(int(tqv::realToCplx_32f(nullptr, nullptr, back.data(), 37)), int(tqv::NullPtrErr));
        // The imaginary input is optional, the real one is not. back still holds the earlier
        // imaginary parts, so the 0 checked below shows that they were overwritten.
        QCOMPARE(int(tqv::realToCplx_32f(re.data(), nullptr, back.data(), 37)), int(tqv::NoErr));
        QCOMPARE(back[5].re, x[5].re);
        QCOMPARE(back[5].im, 0.0f);
        QCOMPARE(int(tqv::realToCplx_32f(re.data(), im.data(), back.data(), -1)), int(tqv::SizeErr));
    }
};

QTEST_GUILESS_MAIN(TestVectorFftWide)
#include "test_vector_fft_wide.moc"
