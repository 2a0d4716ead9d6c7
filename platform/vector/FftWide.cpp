/*
 * Runs single-precision complex transforms over a wider range of sizes, always through two buffers
 * owned by the setup. Initialisation allocates the buffers and plans both directions on them; each
 * transform copies in, executes and copies out with the scale factor applied. Because the buffers
 * are shared by both directions, a forward and an inverse transform on one setup must not run at
 * the same time either.
 */
#include "vector/FftWide.h"

#include <cmath>
#include <cstring>
#include <fftw3.h>
#include <new>

#include "vector/Init.h"
#include "vector/Memory.h"

namespace tqv {

struct FftWideSetup_C_32fc
{
    int n = 0;
    float factor[2] = { 1.0f, 1.0f }; // [forward, inverse]
    fftwf_plan plans[2] = {};
    c32* in = nullptr;
    c32* out = nullptr;

    // Serves half-built setups too: initialisation deletes the setup on any failure, and plans not
    // yet made are null.
    ~FftWideSetup_C_32fc()
    {
        for (fftwf_plan p : plans)
            if (p)
                fftwf_destroy_plan(p);
        tqv::free(in);
        tqv::free(out);
    }
};

namespace {

enum Direction { Forward = 0, Inverse = 1 };

Status checkSetUp(int order, int flag)
{
    if (order < kFftWideMinOrder || order > kFftWideMaxOrder)
        return FftOrderErr;
    if (flag != FftDivFwdByN && flag != FftDivInvByN && flag != FftDivBySqrtN && flag != FftNoDiv)
        return FftFlagErr;
    return NoErr;
}

// The square-root flag scales both directions alike, so a round trip gains 1/n in total; the other
// two put 1/n on one side only. For n = 4 that is 0.5 each way against 0.25 once.
float factorOf(int flag, Direction dir, int n)
{
    if (flag == FftDivBySqrtN)
        return 1.0f / std::sqrt(float(n));
    if ((flag == FftDivFwdByN && dir == Forward) || (flag == FftDivInvByN && dir == Inverse))
        return 1.0f / float(n);
    return 1.0f;
}

Status run(const c32* src, c32* dst, FftWideSetup_C_32fc* setup, Direction dir)
{
    if (!src || !dst || !setup)
        return NullPtrErr;
    if (setup->n <= 0 || !setup->plans[dir])
        return ContextErr;
    const int n = setup->n;
    // The whole input is saved before dst is written, which is what lets src and dst be the same
    // array.
    std::memcpy(setup->in, src, sizeof(c32) * static_cast<std::size_t>(n));
    fftwf_execute(setup->plans[dir]);
    const float k = setup->factor[dir];
    const float* from = &setup->out[0].re;
    float* to = &dst[0].re;
    // Copying out and scaling share one pass, so a factor of 1 needs no case of its own.
    for (int i = 0; i < 2 * n; ++i)
        to[i] = from[i] * k;
    return NoErr;
}

} // namespace

Status fftWideGetSize_C_32fc(int order, int flag, Hint, int* setupSize, int* workSize)
{
    if (!setupSize || !workSize)
        return NullPtrErr;
    if (const Status s = checkSetUp(order, flag))
        return s;
    *setupSize = static_cast<int>(sizeof(FftWideSetup_C_32fc) + 2 * (sizeof(c32) << order));
    *workSize = 0;
    return NoErr;
}

Status fftWideInit_C_32fc(FftWideSetup_C_32fc** out, int order, int flag, Hint)
{
    if (!out)
        return NullPtrErr;
    *out = nullptr;
    if (const Status s = checkSetUp(order, flag))
        return s;
    init(); // the thread-safe planner

    auto* setup = new (std::nothrow) FftWideSetup_C_32fc;
    if (!setup)
        return MemAllocErr;
    const int n = 1 << order;
    setup->n = n;
    setup->factor[Forward] = factorOf(flag, Forward, n);
    setup->factor[Inverse] = factorOf(flag, Inverse, n);
    setup->in = malloc_32fc(n);
    setup->out = malloc_32fc(n);
    if (!setup->in || !setup->out) {
        delete setup;
        return MemAllocErr;
    }
    auto* in = reinterpret_cast<fftwf_complex*>(setup->in);
    auto* result = reinterpret_cast<fftwf_complex*>(setup->out);
    // These plans are executed on exactly the arrays they are made with, so no variant for
    // unaligned data is needed.
    setup->plans[Forward] = fftwf_plan_dft_1d(n, in, result, FFTW_FORWARD, FFTW_ESTIMATE);
    setup->plans[Inverse] = fftwf_plan_dft_1d(n, in, result, FFTW_BACKWARD, FFTW_ESTIMATE);
    if (!setup->plans[Forward] || !setup->plans[Inverse]) {
        delete setup;
        return MemAllocErr;
    }
    *out = setup;
    return NoErr;
}

void fftWideFree_C_32fc(FftWideSetup_C_32fc* setup) { delete setup; }

Status fftWideFwd_CToC_32fc(const c32* src, c32* dst, FftWideSetup_C_32fc* setup)
{
    return run(src, dst, setup, Forward);
}

Status fftWideInv_CToC_32fc(const c32* src, c32* dst, FftWideSetup_C_32fc* setup)
{
    return run(src, dst, setup, Inverse);
}

} // namespace tqv
