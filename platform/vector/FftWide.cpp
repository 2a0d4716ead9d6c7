#include "vector/FftWide.h"

#include <cmath>
#include <cstring>
#include <fftw3.h>
#include <new>

#include "vector/Init.h"
#include "vector/Memory.h"

namespace tqv {

struct FftWideSpec_C_32fc
{
    int n = 0;
    float factor[2] = { 1.0f, 1.0f }; // [forward, inverse]
    fftwf_plan plans[2] = {};
    c32* in = nullptr;
    c32* out = nullptr;

    ~FftWideSpec_C_32fc()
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

float factorOf(int flag, Direction dir, int n)
{
    if (flag == FftDivBySqrtN)
        return 1.0f / std::sqrt(float(n));
    if ((flag == FftDivFwdByN && dir == Forward) || (flag == FftDivInvByN && dir == Inverse))
        return 1.0f / float(n);
    return 1.0f;
}

Status run(const c32* src, c32* dst, FftWideSpec_C_32fc* spec, Direction dir)
{
    if (!src || !dst || !spec)
        return NullPtrErr;
    if (spec->n <= 0 || !spec->plans[dir])
        return ContextErr;
    const int n = spec->n;
    std::memcpy(spec->in, src, sizeof(c32) * static_cast<std::size_t>(n));
    fftwf_execute(spec->plans[dir]);
    const float k = spec->factor[dir];
    const float* from = &spec->out[0].re;
    float* to = &dst[0].re;
    for (int i = 0; i < 2 * n; ++i)
        to[i] = from[i] * k;
    return NoErr;
}

} // namespace

Status fftWideGetSize_C_32fc(int order, int flag, Hint, int* specSize, int* workSize)
{
    if (!specSize || !workSize)
        return NullPtrErr;
    if (const Status s = checkSetUp(order, flag))
        return s;
    *specSize = static_cast<int>(sizeof(FftWideSpec_C_32fc) + 2 * (sizeof(c32) << order));
    *workSize = 0;
    return NoErr;
}

Status fftWideInit_C_32fc(FftWideSpec_C_32fc** out, int order, int flag, Hint)
{
    if (!out)
        return NullPtrErr;
    *out = nullptr;
    if (const Status s = checkSetUp(order, flag))
        return s;
    init(); // the thread-safe planner

    auto* spec = new (std::nothrow) FftWideSpec_C_32fc;
    if (!spec)
        return MemAllocErr;
    const int n = 1 << order;
    spec->n = n;
    spec->factor[Forward] = factorOf(flag, Forward, n);
    spec->factor[Inverse] = factorOf(flag, Inverse, n);
    spec->in = malloc_32fc(n);
    spec->out = malloc_32fc(n);
    if (!spec->in || !spec->out) {
        delete spec;
        return MemAllocErr;
    }
    auto* in = reinterpret_cast<fftwf_complex*>(spec->in);
    auto* result = reinterpret_cast<fftwf_complex*>(spec->out);
    spec->plans[Forward] = fftwf_plan_dft_1d(n, in, result, FFTW_FORWARD, FFTW_ESTIMATE);
    spec->plans[Inverse] = fftwf_plan_dft_1d(n, in, result, FFTW_BACKWARD, FFTW_ESTIMATE);
    if (!spec->plans[Forward] || !spec->plans[Inverse]) {
        delete spec;
        return MemAllocErr;
    }
    *out = spec;
    return NoErr;
}

void fftWideFree_C_32fc(FftWideSpec_C_32fc* spec) { delete spec; }

Status fftWideFwd_CToC_32fc(const c32* src, c32* dst, FftWideSpec_C_32fc* spec)
{
    return run(src, dst, spec, Forward);
}

Status fftWideInv_CToC_32fc(const c32* src, c32* dst, FftWideSpec_C_32fc* spec)
{
    return run(src, dst, spec, Inverse);
}

} // namespace tqv
