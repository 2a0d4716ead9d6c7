/*
 * Runs power-of-two complex transforms through FFTW, with one template serving both double and
 * single precision. Set-up makes four plans, one for each direction and alignment, and works out
 * the scale factors; a transform then only picks a plan, executes it on the caller's arrays and
 * multiplies by the factor if it is not 1. An in-place call first copies its input to scratch,
 * because the plans are out-of-place. Shared set-ups are made on demand, one per order and
 * precision, and kept in a process-wide table.
 */
#include "vector/Fft.h"

#include <cmath>
#include <cstring>
#include <fftw3.h>
#include <atomic>
#include <initializer_list>
#include <mutex>
#include <new>

#include "vector/CpuDispatch.h"
#include "vector/Init.h"
#include "vector/Memory.h"

namespace tqv {
namespace {

// Maps a real type to the matching FFTW functions. It has no general definition, so a type other
// than double or float fails to compile.
template <typename T>
struct Fftw;

template <>
struct Fftw<double>
{
    using Plan = fftw_plan;
    using Cpx = fftw_complex;
    static Plan make(int n, Cpx* in, Cpx* out, int sign, unsigned flags)
    {
        return fftw_plan_dft_1d(n, in, out, sign, flags);
    }
    static void execute(Plan p, Cpx* in, Cpx* out) { fftw_execute_dft(p, in, out); }
    static void destroy(Plan p) { fftw_destroy_plan(p); }
    // Returns 0 when the pointer has the alignment FFTW's SIMD code wants. The const_cast only
    // satisfies FFTW's signature; the data is not read.
    static int alignmentOf(const void* p) { return fftw_alignment_of(const_cast<double*>(static_cast<const double*>(p))); }
};

template <>
struct Fftw<float>
{
    using Plan = fftwf_plan;
    using Cpx = fftwf_complex;
    static Plan make(int n, Cpx* in, Cpx* out, int sign, unsigned flags)
    {
        return fftwf_plan_dft_1d(n, in, out, sign, flags);
    }
    static void execute(Plan p, Cpx* in, Cpx* out) { fftwf_execute_dft(p, in, out); }
    static void destroy(Plan p) { fftwf_destroy_plan(p); }
    static int alignmentOf(const void* p) { return fftwf_alignment_of(const_cast<float*>(static_cast<const float*>(p))); }
};

// The 1/N pass, for callers that take the scaled transform.
template <typename T>
TQV_INLINE void scaleLoop(T* v, int count, T factor)
{
    for (int i = 0; i < count; ++i)
        v[i] *= factor;
}

template <typename T>
void scalePlain(T* v, int count, T factor)
{
    scaleLoop(v, count, factor);
}

template <typename T>
TQV_WIDEST void scaleWide(T* v, int count, T factor)
{
    scaleLoop(v, count, factor);
}

template <typename T>
using ScaleFn = void (*)(T*, int, T);

// The two wrappers compile the same loop for different instruction sets; the choice is stored in
// the setup as a plain function pointer.
template <typename T>
ScaleFn<T> pickScale()
{
    return widest(&scalePlain<T>, &scaleWide<T>);
}

enum Direction { Forward = 0, Inverse = 1 };
enum Alignment { Aligned = 0, Unaligned = 1 };

} // namespace

// Out-of-place plans only: FFTW's in-place plans allocate a buffer on every execution.
// An in-place call copies the input into scratch (the caller's work buffer, else the
// setup's own) and transforms from there.
template <typename T>
struct FftSetupT
{
    using W = Fftw<T>;
    using Real = T;
    // Zero marks a setup that was never filled in, which transform refuses with ContextErr.
    int n = 0;
    T factor[2] = {1, 1};
    typename W::Plan plans[2][2] = {}; // [direction][alignment]
    void (*scale)(T*, int, T) = nullptr;
    Tamrel::complex<T>* planIn = nullptr;
    Tamrel::complex<T>* planOut = nullptr; // also the setup's own scratch

    // Also cleans up after a set-up that failed half way, so plans that were not made yet are
    // still null and are skipped.
    ~FftSetupT()
    {
        for (auto& byDir : plans)
            for (auto& p : byDir)
                if (p)
                    W::destroy(p);
        tqv::free(planIn);
        tqv::free(planOut);
    }
};

struct FftSetup_C_64fc : FftSetupT<double> {};
struct FftSetup_C_32fc : FftSetupT<float> {};

namespace {

Status checkSetUp(int order, int flag)
{
    if (order < kFftMinOrder || order > kFftMaxOrder)
        return FftOrderErr;
    if (flag != FftDivFwdByN && flag != FftDivInvByN && flag != FftDivBySqrtN && flag != FftNoDiv)
        return FftFlagErr;
    return NoErr;
}

// The work size has kAlignment bytes to spare because transform rounds the caller's pointer up to
// that boundary. For order 10 in double precision the samples alone take 16 << 10 = 16384 bytes.
template <typename T>
Status getSize(int order, int flag, int* setupSize, int* workSize)
{
    if (!setupSize || !workSize)
        return NullPtrErr;
    if (const Status s = checkSetUp(order, flag))
        return s;
    *setupSize = static_cast<int>(sizeof(FftSetupT<T>) + 2 * (sizeof(Tamrel::complex<T>) << order));
    *workSize = static_cast<int>((sizeof(Tamrel::complex<T>) << order) + kAlignment);
    return NoErr;
}

template <typename Setup>
Status initSetup(Setup** out, int order, int flag)
{
    using T = typename Setup::Real;
    using W = Fftw<T>;
    if (!out)
        return NullPtrErr;
    *out = nullptr;
    if (const Status s = checkSetUp(order, flag))
        return s;
    // Must come before the first plan is made: FFTW's planner is not thread-safe by default, and
    // set-ups may be made on several threads.
    init();

    Setup* setup = new (std::nothrow) Setup;
    if (!setup)
        return MemAllocErr;
    const int n = 1 << order;
    setup->n = n;
    setup->scale = pickScale<T>();
    // For order 4, n is 16: FftDivFwdByN gives 0.0625 forward and 1 inverse, FftDivBySqrtN gives
    // 0.25 both ways, and FftNoDiv leaves both at 1.
    const T inv = T(1) / T(n);
    const T invSqrt = T(1) / std::sqrt(T(n));
    setup->factor[Forward] = flag == FftDivFwdByN ? inv : flag == FftDivBySqrtN ? invSqrt : T(1);
    setup->factor[Inverse] = flag == FftDivInvByN ? inv : flag == FftDivBySqrtN ? invSqrt : T(1);

    using C = Tamrel::complex<T>;
    // The byte count fits an int at the largest order: 16 bytes times 16384 points is 262144.
    setup->planIn = static_cast<C*>(static_cast<void*>(tqv::malloc_8u(static_cast<int>(sizeof(C)) * n)));
    setup->planOut = static_cast<C*>(static_cast<void*>(tqv::malloc_8u(static_cast<int>(sizeof(C)) * n)));
    if (!setup->planIn || !setup->planOut) {
        delete setup;
        return MemAllocErr;
    }
    auto* in = reinterpret_cast<typename W::Cpx*>(setup->planIn);
    auto* outBuf = reinterpret_cast<typename W::Cpx*>(setup->planOut);
    // The plans are made on the setup's own two buffers but executed on other arrays. FFTW allows
    // this only if those arrays are also out-of-place and aligned like the planned ones, or if the
    // plan was made with FFTW_UNALIGNED; hence the two variants per direction.
    for (int dir : {Forward, Inverse}) {
        const int sign = dir == Forward ? FFTW_FORWARD : FFTW_BACKWARD;
        for (int al : {Aligned, Unaligned}) {
            const unsigned flags = FFTW_ESTIMATE | (al == Unaligned ? FFTW_UNALIGNED : 0u);
            setup->plans[dir][al] = W::make(n, in, outBuf, sign, flags);
            if (!setup->plans[dir][al]) {
                delete setup;
                return MemAllocErr;
            }
        }
    }
    *out = setup;
    return NoErr;
}

template <typename T, typename Setup>
Status transform(const Tamrel::complex<T>* src, Tamrel::complex<T>* dst, const Setup* setup,
    std::uint8_t* work, Direction dir, bool scaled = true)
{
    using W = Fftw<T>;
    using C = Tamrel::complex<T>;
    if (!src || !dst || !setup)
        return NullPtrErr;
    if (setup->n <= 0)
        return ContextErr;
    // The plans need distinct input and output, so the input moves to scratch. Without a work
    // buffer this writes to planOut even though the setup is const, which is why such calls must
    // not run at the same time on one setup.
    if (src == dst) {
        C* scratch = setup->planOut;
        if (work) {
            // Rounds up to the next multiple of kAlignment, which must be a power of two for the
            // mask to work. With an alignment of 64, address 100 becomes (100 + 63) & ~63 = 128.
            const auto at = (reinterpret_cast<std::uintptr_t>(work) + kAlignment - 1) & ~std::uintptr_t(kAlignment - 1);
            scratch = reinterpret_cast<C*>(at);
        }
        std::memcpy(scratch, src, sizeof(C) * static_cast<std::size_t>(setup->n));
        src = scratch;
    }
    // One misaligned array is enough to need the unaligned plan.
    const Alignment al = W::alignmentOf(src) == 0 && W::alignmentOf(dst) == 0 ? Aligned : Unaligned;
    // Out-of-place complex transforms leave their input intact, so the const is kept.
    auto* in = reinterpret_cast<typename W::Cpx*>(const_cast<C*>(src));
    W::execute(setup->plans[dir][al], in, reinterpret_cast<typename W::Cpx*>(dst));
    const T factor = setup->factor[dir];
    // The complex array is scaled as 2 * n consecutive reals, re and im interleaved. A factor of 1
    // skips the pass.
    if (scaled && factor != T(1))
        setup->scale(&dst[0].re, 2 * setup->n, factor);
    return NoErr;
}

} // namespace

Status fftGetSize_C_64fc(int order, int flag, Hint, int* setupSize, int* workSize)
{
    return getSize<double>(order, flag, setupSize, workSize);
}
Status fftGetSize_C_32fc(int order, int flag, Hint, int* setupSize, int* workSize)
{
    return getSize<float>(order, flag, setupSize, workSize);
}

namespace {

// Looks the order up without a lock, and takes the lock only to make a missing setup. The table
// and mutex are statics of a template, so each precision has its own pair.
template <typename Setup>
const Setup* sharedSetup(int order)
{
    static std::atomic<Setup*> setups[kFftMaxOrder + 1] = {};
    static std::mutex planning;
    if (order < kFftMinOrder || order > kFftMaxOrder)
        return nullptr;
    if (Setup* s = setups[order].load(std::memory_order_acquire))
        return s;
    std::lock_guard<std::mutex> lock(planning);
    // Another thread may have made this setup while we waited for the lock. Relaxed order is
    // enough here because the mutex already orders the two threads.
    if (Setup* s = setups[order].load(std::memory_order_relaxed))
        return s;
    Setup* made = nullptr;
    // A failure is not stored, so a later call for the same order tries again.
    if (initSetup(&made, order, FftDivFwdByN) != NoErr)
        return nullptr;
    // Pairs with the acquire load above: a thread that sees the pointer also sees the finished
    // plans and factors behind it.
    setups[order].store(made, std::memory_order_release);
    return made;
}

} // namespace

const FftSetup_C_64fc* fftShared_C_64fc(int order) { return sharedSetup<FftSetup_C_64fc>(order); }
const FftSetup_C_32fc* fftShared_C_32fc(int order) { return sharedSetup<FftSetup_C_32fc>(order); }

Status fftInit_C_64fc(FftSetup_C_64fc** setup, int order, int flag, Hint) { return initSetup(setup, order, flag); }
Status fftInit_C_32fc(FftSetup_C_32fc** setup, int order, int flag, Hint) { return initSetup(setup, order, flag); }
void fftFree_C_64fc(FftSetup_C_64fc* setup) { delete setup; }
void fftFree_C_32fc(FftSetup_C_32fc* setup) { delete setup; }

Status fftFwd_CToC_64fc(const c64* src, c64* dst, const FftSetup_C_64fc* setup, std::uint8_t* work)
{
    return transform(src, dst, setup, work, Forward);
}
Status fftInv_CToC_64fc(const c64* src, c64* dst, const FftSetup_C_64fc* setup, std::uint8_t* work)
{
    return transform(src, dst, setup, work, Inverse);
}
// Drops only the multiplication: with a FftDivFwdByN setup the result is N times that of
// fftFwd_CToC_64fc.
Status fftFwdUnscaled_CToC_64fc(const c64* src, c64* dst, const FftSetup_C_64fc* setup, std::uint8_t* work)
{
    return transform(src, dst, setup, work, Forward, false);
}
Status fftFwd_CToC_32fc(const c32* src, c32* dst, const FftSetup_C_32fc* setup, std::uint8_t* work)
{
    return transform(src, dst, setup, work, Forward);
}
Status fftFwdUnscaled_CToC_32fc(const c32* src, c32* dst, const FftSetup_C_32fc* setup, std::uint8_t* work)
{
    return transform(src, dst, setup, work, Forward, false);
}
Status fftInv_CToC_32fc(const c32* src, c32* dst, const FftSetup_C_32fc* setup, std::uint8_t* work)
{
    return transform(src, dst, setup, work, Inverse);
}

} // namespace tqv
