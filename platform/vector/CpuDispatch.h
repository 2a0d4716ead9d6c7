#pragma once

// Loops built twice, for the baseline processor and for AVX2 with FMA, and the build for
// the processor at hand picked once. A loop is written once, as an always-inline function,
// and wrapped in one plain function and one marked TQV_WIDEST; tqv::widest(plain, wide)
// gives the one to call. The pick happens at the first call (a load-time pick, through an
// ifunc, would run before the sanitizer runtimes are up). A loop bound by how many vectors
// it can start per cycle (the partitioned convolution's multiply-accumulate) may add a third
// build, TQV_WIDEST512 for AVX-512, picked by widest(plain, wide, wide512).
#if defined(__x86_64__)
#define TQV_WIDEST __attribute__((target("avx2,fma")))
#define TQV_WIDEST512 __attribute__((target("avx512f,avx2,fma")))
#else
#define TQV_WIDEST
#define TQV_WIDEST512
#endif
#define TQV_INLINE inline __attribute__((always_inline))

namespace tqv {

template <typename Fn>
Fn widest(Fn plain, Fn wide)
{
#if defined(__x86_64__)
    __builtin_cpu_init(); // may run from a static initialiser, before libgcc's own
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return wide;
#endif
    (void)wide;
    return plain;
}

template <typename Fn>
Fn widest(Fn plain, Fn wide, Fn wide512)
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("fma"))
        return wide512;
#endif
    (void)wide512;
    return widest(plain, wide);
}

} // namespace tqv
