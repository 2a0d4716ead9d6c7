/*
 * Holds the transforms and a list of vector primitives to making no heap allocation once their
 * buffers and setups exist. The two tests that expect zero prepare their data first, run the calls
 * in a scope that holds an allocation counter, and copy the count out before the counter ends with
 * the scope. The checks come after that, since building a failure message allocates too. Of the
 * calls counted, only the number of allocations is judged, not the values they compute.
 */
#include <QtTest>

#include <cstdlib>
#include <memory>
#include <vector>

#include "support/AllocationCounter.h"
#include "vector/tqv.h"

using tqv::c32;
using tqv::c64;

class TestVectorNoAlloc : public QObject
{
    Q_OBJECT
private slots:
    // The counter itself must see what it is meant to see, or the checks below prove nothing.
    void counterSeesAllocations()
    {
        long seenNew = 0, seenMalloc = 0, seenAligned = 0;
        {
            zvtest::AllocationCounter counter;
            auto p = std::make_unique<int>(3);
            std::vector<double> v(100);
            // count() is a running total, so each later figure is a difference from the earlier
            // ones: with all three kinds seen, the readings 2, 3 and 4 give 2, 1 and 1.
            seenNew = counter.count();
            void* volatile m = std::malloc(10); // volatile: a malloc/free pair may be optimised out
            std::free(m);
            seenMalloc = counter.count() - seenNew;
            double* a = tqv::malloc_64f(10);
            tqv::free(a);
            seenAligned = counter.count() - seenNew - seenMalloc;
        }
        // One allocation holds the int, the other holds all hundred doubles of the vector.
        QCOMPARE(seenNew, 2L);
        if (zvtest::AllocationCounter::seesMalloc())
            QCOMPARE(seenMalloc, 1L);
        if (zvtest::AllocationCounter::seesAlignedMalloc())
            QCOMPARE(seenAligned, 1L);
    }

    // Every size, both precisions, aligned and unaligned, in and out of place.
    void transformsAllocateNothing()
    {
        for (int order = tqv::kFftMinOrder; order <= tqv::kFftMaxOrder; ++order) {
            const int n = 1 << order;
            tqv::FftSetup_C_64fc* setup = nullptr;
            tqv::FftSetup_C_32fc* setup32 = nullptr;
            QCOMPARE(int(tqv::fftInit_C_64fc(&setup, order)), int(tqv::NoErr));
            QCOMPARE(int(tqv::fftInit_C_32fc(&setup32, order)), int(tqv::NoErr));
            // One element more than a transform of n needs, so that data() + 1 still has n behind
            // it. A c64 takes 16 bytes, so at most one of the two starts can lie on a 32-byte
            // boundary.
            std::vector<c64> a(n + 1, c64{0.5, -0.25}), b(n + 1);
            std::vector<c32> f(n + 1, c32{0.5f, 0.25f}), g(n + 1);
            int setupSize = 0, workSize = 0;
            tqv::fftGetSize_C_64fc(order, tqv::FftDivFwdByN, tqv::HintAccurate, &setupSize, &workSize);
            std::vector<std::uint8_t> work(static_cast<std::size_t>(workSize));
            long count = 0;
            {
                zvtest::AllocationCounter counter;
                // No transform has run on these setups yet, so memory taken lazily on a first call
                // would be counted as well as memory taken on every call.
                for (int i = 0; i < 20; ++i) {
                    tqv::fftFwd_CToC_64fc(a.data(), b.data(), setup);
                    tqv::fftInv_CToC_64fc(b.data(), b.data(), setup);
                    tqv::fftInv_CToC_64fc(b.data(), b.data(), setup, work.data());
                    tqv::fftFwd_CToC_64fc(a.data() + 1, b.data(), setup);
                    tqv::fftFwd_CToC_32fc(f.data(), g.data(), setup32);
                    tqv::fftInv_CToC_32fc(g.data() + 1, g.data() + 1, setup32);
                    tqv::fftFwd_CToC_32fc(f.data() + 1, g.data(), setup32);
                }
                count = counter.count();
            }
            QVERIFY2(count == 0, qPrintable(QString("%1 allocations at N=%2").arg(count).arg(n)));
            tqv::fftFree_C_64fc(setup);
            tqv::fftFree_C_32fc(setup32);
        }
    }

    void thousandPrimitiveCallsAllocateNothing()
    {
        const int n = 4096;
        std::vector<c64> a(n, c64{0.5, -0.25}), b(n), tone(n);
        std::vector<c32> f(n, c32{0.5f, 0.25f});
        std::vector<double> r(n, 0.75), s(n), t(n);
        std::vector<float> rf(n, 0.75f), sf(n);
        std::vector<double> taps(tqv::iirTapsLen(8));
        tqv::iirGenHighpass_64f(0.01, 0.0, 8, taps.data(), tqv::IirButterworth);
        tqv::IirState_64f iir;
        tqv::iirInit_64f(&iir, taps.data(), 8);
        double phase = 0.0, value = 0.0, lo = 0.0, hi = 0.0;
        float valuef = 0.0f;
        std::vector<std::int16_t> re(256, 100), im(256, -100), out(256);
        tqv::c16 state{0, 0};

        tqv::FlushDenormalsGuard ftz;
        long count = 0;
        {
            zvtest::AllocationCounter counter;
            // Results feed one another within a round, and a, phase, iir and state carry over from
            // one round to the next.
            for (int i = 0; i < 1000; ++i) {
                tqv::tone_64fc(tone.data(), 256, 1.0, 0.01792, &phase);
                tqv::mul_64fc_I(tone.data(), a.data(), 256);
                tqv::copy_64fc(a.data(), b.data(), 256);
                tqv::move_64fc(b.data(), b.data() + 1, 255);
                // The 256 complex values are scaled as 512 doubles, which relies on re and im
                // lying next to each other.
                tqv::mulC_64f_I(0.999, &b[0].re, 512);
                tqv::magnitude_64fc(b.data(), r.data(), 256);
                tqv::phase_64fc(b.data(), t.data(), 256);
                tqv::powerSpectr_32fc(f.data(), rf.data(), 256);
                tqv::log10_32f_A11(rf.data(), sf.data(), 256);
                // Lifts a zero magnitude to 1e-10, for which the logarithm below gives -10 rather
                // than minus infinity.
                tqv::addC_64f_I(1e-10, r.data(), 256);
                tqv::log10_64f(r.data(), s.data(), 256);
                tqv::normL2_64fc(b.data(), 256, &value);
                tqv::sum_32f(rf.data(), 256, &valuef);
                tqv::maxAbs_64f(s.data(), 256, &value);
                tqv::minMax_64f(s.data(), 256, &lo, &hi);
                tqv::threshold_LTValGTVal_64f_I(s.data(), 256, -1, -1, 1, 1);
                tqv::cplxToReal_64fc(b.data(), s.data(), t.data(), 256);
                tqv::iir_64f_I(s.data(), 256, &iir);
                tqv::realToCplx_64f(s.data(), t.data(), b.data(), 256);
                tqv::convert_64f32f(s.data(), sf.data(), 256);
                tqv::sqrt_32f_I(sf.data(), 256);
                tqv::demodulateFM_16sc(re.data(), im.data(), out.data(), 256, &state);
                tqv::zero_64fc(tone.data(), 16);
            }
            count = counter.count();
        }
        QCOMPARE(count, 0L);
    }
};

QTEST_APPLESS_MAIN(TestVectorNoAlloc)
#include "test_vector_noalloc.moc"
