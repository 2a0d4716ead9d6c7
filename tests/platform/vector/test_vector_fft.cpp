/*
 * Checks the FFT layer in double and single precision against slow direct sums and by transforming
 * back and forth. Templates carry the accuracy checks for both types through a small adapter,
 * while scaling, refusals and the process-wide set-ups are tested mostly on the double functions.
 * A set-up is created for an order, the base-2 logarithm of the length, used for any number of
 * transforms and then freed; the shared ones are only borrowed. Input blocks come from fixed
 * seeds, so a failure repeats with the same data.
 */
#include <QtTest>

#include <atomic>
#include <complex>
#include <random>
#include <thread>
#include <vector>

#include "vector/tqv.h"

using tqv::c32;
using tqv::c64;

namespace {

// Both precisions behind one set of names.
template <typename T>
struct Fft;
template <>
struct Fft<double>
{
    using C = c64;
    using Setup = tqv::FftSetup_C_64fc;
    // The default flag divides the forward transform by N, which is also how bin() scales its
    // sums, so the two can be compared directly.
    static tqv::Status init(Setup** s, int order, int flag = tqv::FftDivFwdByN) { return tqv::fftInit_C_64fc(s, order, flag); }
    static void release(Setup* s) { tqv::fftFree_C_64fc(s); }
    static tqv::Status fwd(const C* a, C* b, const Setup* s) { return tqv::fftFwd_CToC_64fc(a, b, s); }
    static tqv::Status inv(const C* a, C* b, const Setup* s) { return tqv::fftInv_CToC_64fc(a, b, s); }
    // Same call with a caller's work buffer, given as plain bytes; it lets several threads
    // transform in place on one set-up.
    static tqv::Status fwdWork(const C* a, C* b, const Setup* s, std::uint8_t* w) { return tqv::fftFwd_CToC_64fc(a, b, s, w); }
    static tqv::Status invWork(const C* a, C* b, const Setup* s, std::uint8_t* w) { return tqv::fftInv_CToC_64fc(a, b, s, w); }
    static constexpr double tol = 1e-12;
};
template <>
struct Fft<float>
{
    using C = c32;
    using Setup = tqv::FftSetup_C_32fc;
    static tqv::Status init(Setup** s, int order, int flag = tqv::FftDivFwdByN) { return tqv::fftInit_C_32fc(s, order, flag); }
    static void release(Setup* s) { tqv::fftFree_C_32fc(s); }
    static tqv::Status fwd(const C* a, C* b, const Setup* s) { return tqv::fftFwd_CToC_32fc(a, b, s); }
    static tqv::Status inv(const C* a, C* b, const Setup* s) { return tqv::fftInv_CToC_32fc(a, b, s); }
    static tqv::Status fwdWork(const C* a, C* b, const Setup* s, std::uint8_t* w) { return tqv::fftFwd_CToC_32fc(a, b, s, w); }
    static tqv::Status invWork(const C* a, C* b, const Setup* s, std::uint8_t* w) { return tqv::fftInv_CToC_32fc(a, b, s, w); }
    // Single precision carries about seven decimal digits, hence a far wider bound than for
    // double.
    static constexpr double tol = 1e-5;
};

template <typename T>
std::vector<Tamrel::complex<T>> randomBlock(int n, unsigned seed)
{
    // The numbers are drawn in double, so one seed gives both precisions the same block apart from
    // rounding.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-1, 1);
    std::vector<Tamrel::complex<T>> v(static_cast<std::size_t>(n));
    for (auto& x : v)
        x = {T(d(rng)), T(d(rng))};
    return v;
}

// One bin of the forward transform, divided by N, by direct summation.
template <typename T>
std::complex<double> bin(const std::vector<Tamrel::complex<T>>& x, int k)
{
    const int n = int(x.size());
    std::complex<double> acc = 0;
    // k * i is reduced modulo n before the angle is formed, which keeps it within one turn and
    // accurate for long blocks: with n = 8, k = 3 and i = 5, 15 becomes 7 and the angle is -2 pi *
    // 7 / 8.
    for (int i = 0; i < n; ++i)
        acc += std::complex<double>(x[i].re, x[i].im) * std::polar(1.0, -2.0 * M_PI * double((long(k) * i) % n) / n);
    return acc / double(n);
}

// Largest absolute difference over real and imaginary parts, not relative; the blocks compared
// here hold values of about 1 or less.
template <typename T>
double maxDiff(const Tamrel::complex<T>* a, const Tamrel::complex<T>* b, int n)
{
    double m = 0;
    for (int i = 0; i < n; ++i)
        m = std::max({m, std::fabs(double(a[i].re) - double(b[i].re)), std::fabs(double(a[i].im) - double(b[i].im))});
    return m;
}

// Forward against direct sums at a few bins, then the inverse back to the input, with the
// arrays in place, out of place and off SIMD alignment.
template <typename T>
void checkOrder(int order)
{
    using F = Fft<T>;
    using C = typename F::C;
    const int n = 1 << order;
    typename F::Setup* setup = nullptr;
    QCOMPARE(int(F::init(&setup, order)), int(tqv::NoErr));
    QVERIFY(setup != nullptr);
    const auto x = randomBlock<T>(n, unsigned(order));

    // Buffers with room for an 8-byte offset that breaks 16-byte alignment.
    std::vector<unsigned char> rawA((n + 2) * sizeof(C) + 64), rawB((n + 2) * sizeof(C) + 64);
    // Rounds the start up to a multiple of 64 and then adds the offset. Rounding takes at most 63
    // bytes, covered by the 64 spare ones, and the two extra elements cover the offset even for
    // the 8-byte complex type.
    auto place = [](std::vector<unsigned char>& raw, int offset) {
        auto base = (reinterpret_cast<std::uintptr_t>(raw.data()) + 63) & ~std::uintptr_t(63);
        return reinterpret_cast<C*>(base + offset);
    };
    // Offset 0 is fully aligned; offset 8 still suits a double but not a 16-byte vector load.
    for (int offset : {0, 8}) {
        C* a = place(rawA, offset);
        C* b = place(rawB, offset);
        std::copy(x.begin(), x.end(), a);
        // out of place
        QCOMPARE(int(F::fwd(a, b, setup)), int(tqv::NoErr));
        // Compared with zero tolerance: an out-of-place transform must not touch its source at
        // all.
        QVERIFY2(maxDiff(a, x.data(), n) == 0.0, "out-of-place forward changed its input");
        std::mt19937 rng(99);
        // Bin 0 first, then five bins from a fixed seed. Each direct sum costs n steps, so
        // checking every bin would take n * n.
        for (int t = 0; t < 6; ++t) {
            const int k = t == 0 ? 0 : int(rng() % unsigned(n));
            const auto want = bin(x, k);
            QVERIFY2(std::abs(std::complex<double>(b[k].re, b[k].im) - want) < F::tol,
                     qPrintable(QString("order %1 bin %2 offset %3").arg(order).arg(k).arg(offset)));
        }
        // in place, same result as out of place
        QCOMPARE(int(F::fwd(a, a, setup)), int(tqv::NoErr));
        // b still holds the out-of-place result. The two paths may round differently, so they need
        // only agree within the tolerance.
        QVERIFY(maxDiff(a, b, n) <= F::tol);
        QCOMPARE(int(F::inv(a, a, setup)), int(tqv::NoErr));
        // Errors of two transforms add up here, so the bound is four times wider.
        QVERIFY2(maxDiff(a, x.data(), n) <= F::tol * 4, qPrintable(QString("round trip, order %1").arg(order)));
        // The same inverse out of place, from the spectrum kept in b.
        QCOMPARE(int(F::inv(b, a, setup)), int(tqv::NoErr));
        QVERIFY(maxDiff(a, x.data(), n) <= F::tol * 4);
        // In place through a caller's work buffer, however it is aligned.
        std::vector<std::uint8_t> work(sizeof(C) * n + 64 + 3);
        std::copy(x.begin(), x.end(), b);
        // The shift by 3 makes the work pointer odd, so the transform has to cope with any
        // alignment. Behind the shift the buffer still holds n elements and 64 bytes.
        QCOMPARE(int(F::fwdWork(b, b, setup, work.data() + 3)), int(tqv::NoErr));
        QCOMPARE(int(F::fwd(x.data(), a, setup)), int(tqv::NoErr));
        // b went through the work buffer and a did not; both started from x.
        QVERIFY(maxDiff(a, b, n) <= F::tol);
        QCOMPARE(int(F::invWork(b, b, setup, work.data() + 3)), int(tqv::NoErr));
        QVERIFY(maxDiff(b, x.data(), n) <= F::tol * 4);
    }
    F::release(setup);
}

} // namespace

class TestVectorFft : public QObject
{
    Q_OBJECT
private slots:
    void transforms_data()
    {
        QTest::addColumn<int>("order");
        for (int order = tqv::kFftMinOrder; order <= tqv::kFftMaxOrder; ++order)
            QTest::newRow(qPrintable(QString("N=%1").arg(1 << order))) << order;
    }
    void transforms()
    {
        QFETCH(int, order);
        // A failed check returns only from checkOrder, so the single-precision run follows even
        // when the double one has failed.
        checkOrder<double>(order);
        checkOrder<float>(order);
    }

    void scalingFlags_data()
    {
        QTest::addColumn<int>("flag");
        QTest::addColumn<double>("forwardDc");
        QTest::addColumn<double>("roundTrip");
        // Expected values for 64 ones: their plain sum is 64, so bin 0 is 64 / 64 = 1 when the
        // forward transform divides, 64 / 8 = 8 with the square root, and 64 otherwise. A round
        // trip gives 1 back unless nothing divides, when it gives 64.
        QTest::newRow("divide forward") << int(tqv::FftDivFwdByN) << 1.0 << 1.0;
        QTest::newRow("divide inverse") << int(tqv::FftDivInvByN) << 64.0 << 1.0;
        QTest::newRow("divide both by sqrt") << int(tqv::FftDivBySqrtN) << 8.0 << 1.0;
        QTest::newRow("no division") << int(tqv::FftNoDiv) << 64.0 << 64.0;
    }
    void scalingFlags()
    {
        QFETCH(int, flag);
        QFETCH(double, forwardDc);
        QFETCH(double, roundTrip);
        tqv::FftSetup_C_64fc* setup = nullptr;
        QCOMPARE(int(tqv::fftInit_C_64fc(&setup, 6, flag)), int(tqv::NoErr));
        std::vector<c64> ones(64, c64{1, 0}), out(64), back(64);
        tqv::fftFwd_CToC_64fc(ones.data(), out.data(), setup);
        QVERIFY(std::abs(out[0].re - forwardDc) < 1e-12);
        // A constant block has no content at any other frequency.
        for (int k = 1; k < 64; ++k)
            QVERIFY(std::abs(out[k].re) < 1e-12 && std::abs(out[k].im) < 1e-12);
        tqv::fftInv_CToC_64fc(out.data(), back.data(), setup);
        // With only bin 0 filled the inverse is constant, so one sample stands for all.
        QVERIFY(std::abs(back[17].re - roundTrip) < 1e-12);
        // Whatever the flag, the unscaled forward transform is the plain sum, and the scaled
        // one is exactly its multiple (every factor here is a power of two: 1/64, 1/8 or 1).
        const auto x = randomBlock<double>(64, 9);
        std::vector<c64> scaled(64), unscaled(64);
        tqv::fftFwd_CToC_64fc(x.data(), scaled.data(), setup);
        QCOMPARE(int(tqv::fftFwdUnscaled_CToC_64fc(x.data(), unscaled.data(), setup)), int(tqv::NoErr));
        // Derived from the row: 1/64 for the forward division, 1/8 for the square root and 1 for
        // the other two.
        const double factor = forwardDc / 64.0;
        for (int k = 0; k < 64; ++k)
            QVERIFY(unscaled[k].re * factor == scaled[k].re && unscaled[k].im * factor == scaled[k].im);
        // bin() divides by N, so multiplying by 64 recovers the plain sum.
        QVERIFY(std::abs(unscaled[5].re - 64.0 * bin(x, 5).real()) < 1e-12);
        tqv::fftFree_C_64fc(setup);
    }

    void refusals()
    {
        // Starts as a non-null pointer that is never followed, so the null check after the refused
        // call proves that fftInit itself cleared it.
        tqv::FftSetup_C_64fc* setup = reinterpret_cast<tqv::FftSetup_C_64fc*>(this);
        // Order 3 lies just below the accepted range and 15 just above it for double; the
        // single-precision call further down is tried with 16.
        QCOMPARE(int(tqv::fftInit_C_64fc(&setup, 3)), int(tqv::FftOrderErr));
        QVERIFY(setup == nullptr);
        QCOMPARE(int(tqv::fftInit_C_64fc(&setup, 15)), int(tqv::FftOrderErr));
        // Order 8 is accepted elsewhere, so only the flag can be the reason for this refusal.
        QCOMPARE(int(tqv::fftInit_C_64fc(&setup, 8, 3)), int(tqv::FftFlagErr));
        QCOMPARE(int(tqv::fftInit_C_64fc(nullptr, 8)), int(tqv::NullPtrErr));
        tqv::FftSetup_C_32fc* setup32 = nullptr;
        QCOMPARE(int(tqv::fftInit_C_32fc(&setup32, 16)), int(tqv::FftOrderErr));
        QVERIFY(setup32 == nullptr);

        // Both start at -1, so the checks below pass only if the sizes were really written.
        int setupSize = -1, workSize = -1;
        QCOMPARE(int(tqv::fftGetSize_C_64fc(14, tqv::FftDivFwdByN, tqv::HintAccurate, &setupSize, &workSize)), int(tqv::NoErr));
        // At order 14 the work buffer must hold at least a full block: 16 bytes * 16384 = 262144.
        QVERIFY(workSize >= int(sizeof(c64)) << 14);
        QVERIFY(setupSize > 0);
        QCOMPARE(int(tqv::fftGetSize_C_32fc(2, tqv::FftDivFwdByN, tqv::HintAccurate, &setupSize, &workSize)), int(tqv::FftOrderErr));
        QCOMPARE(int(tqv::fftGetSize_C_32fc(4, tqv::FftDivFwdByN, tqv::HintAccurate, nullptr, &workSize)), int(tqv::NullPtrErr));

        QCOMPARE(int(tqv::fftInit_C_64fc(&setup, 4)), int(tqv::NoErr));
        std::vector<c64> v(16, c64{1, 1});
        QCOMPARE(int(tqv::fftFwd_CToC_64fc(nullptr, v.data(), setup)), int(tqv::NullPtrErr));
        QCOMPARE(int(tqv::fftFwd_CToC_64fc(v.data(), nullptr, setup)), int(tqv::NullPtrErr));
        QCOMPARE(int(tqv::fftInv_CToC_64fc(v.data(), v.data(), nullptr)), int(tqv::NullPtrErr));
        // The refused calls must have left the data as it was.
        QCOMPARE(v[3].re, 1.0);
        tqv::fftFree_C_64fc(setup);
        // Releasing null has to be harmless; there is no result to check, only that the call
        // returns.
        tqv::fftFree_C_64fc(nullptr);
    }

    // Set-up and transforms from four threads at once: the planner must be thread-safe.
    void fourThreads()
    {
        // The workers only count. QCOMPARE would return from the lambda and not from the test, so
        // the comparison waits until all threads are joined.
        std::atomic<int> failures{0};
        tqv::FftSetup_C_64fc* shared = nullptr;
        QCOMPARE(int(tqv::fftInit_C_64fc(&shared, 10)), int(tqv::NoErr));
        int setupSize = 0, sharedWork = 0;
        // The work size must belong to the shared set-up's order, 10, because every thread
        // allocates its own buffer from it.
        tqv::fftGetSize_C_64fc(10, tqv::FftDivFwdByN, tqv::HintAccurate, &setupSize, &sharedWork);
        auto worker = [&](int id) {
            for (int round = 0; round < 20; ++round) {
                // Orders run from 4 to 11, and in the same round the four threads use four
                // different ones: id 3 in round 6 gives 4 + 9 % 8 = 5.
                const int order = 4 + (id + round) % 8;
                const int n = 1 << order;
                tqv::FftSetup_C_64fc* own = nullptr;
                tqv::FftSetup_C_32fc* own32 = nullptr;
                if (tqv::fftInit_C_64fc(&own, order) != tqv::NoErr || tqv::fftInit_C_32fc(&own32, order) != tqv::NoErr) {
                    ++failures;
                    return;
                }
                auto x = randomBlock<double>(n, unsigned(id * 100 + round));
                auto y = x;
                // In place without a work buffer is fine here, because no other thread uses this
                // set-up.
                tqv::fftFwd_CToC_64fc(y.data(), y.data(), own);
                tqv::fftInv_CToC_64fc(y.data(), y.data(), own);
                if (maxDiff(x.data(), y.data(), n) > 1e-12)
                    ++failures;
                auto s = randomBlock<float>(n, unsigned(id));
                auto t = s;
                tqv::fftFwd_CToC_32fc(t.data(), t.data(), own32);
                tqv::fftInv_CToC_32fc(t.data(), t.data(), own32);
                if (maxDiff(s.data(), t.data(), n) > 1e-5)
                    ++failures;
                // A shared setup: out of place freely, in place with a work buffer of its own.
                auto z = randomBlock<double>(1024, unsigned(id + 7));
                std::vector<c64> w(1024);
                // Local to the thread, so that no two in-place transforms on the shared set-up
                // write to the same scratch memory.
                std::vector<std::uint8_t> work(static_cast<std::size_t>(sharedWork));
                tqv::fftFwd_CToC_64fc(z.data(), w.data(), shared);
                tqv::fftInv_CToC_64fc(w.data(), w.data(), shared, work.data());
                if (maxDiff(z.data(), w.data(), 1024) > 1e-12)
                    ++failures;
                tqv::fftFree_C_64fc(own);
                tqv::fftFree_C_32fc(own32);
            }
        };
        std::vector<std::thread> threads;
        for (int id = 0; id < 4; ++id)
            threads.emplace_back(worker, id);
        // Joined before the shared set-up is freed, since the workers use it and the locals
        // captured by reference until they end.
        for (auto& t : threads)
            t.join();
        tqv::fftFree_C_64fc(shared);
        QCOMPARE(failures.load(), 0);
    }

    // The process-wide set-ups: one per order, made by whichever thread asks first (four
    // threads ask at once here), the same as one of fftInit's with FftDivFwdByN; the
    // unscaled forward transform is the scaled one times N; refused orders give null.
    void sharedSetUps()
    {
        // The same order limits as fftInit, but reported by a null pointer instead of a status.
        QVERIFY(tqv::fftShared_C_64fc(3) == nullptr);
        QVERIFY(tqv::fftShared_C_64fc(15) == nullptr);
        QVERIFY(tqv::fftShared_C_32fc(-1) == nullptr);
        std::atomic<const tqv::FftSetup_C_64fc*> seen[4] = {};
        std::vector<std::thread> threads;
        // id is captured by value, since the loop goes on changing it while the threads start;
        // each thread writes only its own slot.
        for (int id = 0; id < 4; ++id)
            threads.emplace_back([&, id] { seen[id].store(tqv::fftShared_C_64fc(9)); });
        for (auto& t : threads)
            t.join();
        QVERIFY(seen[0].load() != nullptr);
        // Compares addresses, not contents: a second instance made in a race would show up here.
        for (auto& s : seen)
            QVERIFY(s.load() == seen[0].load());
        QVERIFY(tqv::fftShared_C_64fc(9) == seen[0].load());
        QVERIFY(tqv::fftShared_C_32fc(9) != nullptr);

        const int n = 512;
        const auto x = randomBlock<double>(n, 5u);
        tqv::FftSetup_C_64fc* own = nullptr;
        QCOMPARE(int(tqv::fftInit_C_64fc(&own, 9)), int(tqv::NoErr));
        std::vector<c64> a(n), b(n), c(n);
        QCOMPARE(int(tqv::fftFwd_CToC_64fc(x.data(), a.data(), own)), int(tqv::NoErr));
        QCOMPARE(int(tqv::fftFwd_CToC_64fc(x.data(), b.data(), tqv::fftShared_C_64fc(9))), int(tqv::NoErr));
        QCOMPARE(int(tqv::fftFwdUnscaled_CToC_64fc(x.data(), c.data(), tqv::fftShared_C_64fc(9))), int(tqv::NoErr));
        for (int k = 0; k < n; ++k) {
            // QCOMPARE on doubles is a fuzzy comparison, relative to about 1e-12, not a test for
            // identical bits.
            QCOMPARE(b[k].re, a[k].re);
            QCOMPARE(b[k].im, a[k].im);
            // Dividing by 512, a power of two, adds no rounding of its own, which allows so tight
            // a bound.
            QVERIFY(std::fabs(c[k].re / n - a[k].re) < 1e-15 && std::fabs(c[k].im / n - a[k].im) < 1e-15);
        }
        // Only the private set-up is freed; the shared ones stay valid for the whole process and
        // must not be released by a borrower.
        tqv::fftFree_C_64fc(own);
    }
};

// No application object is created, as nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestVectorFft)
#include "test_vector_fft.moc"
