#pragma once

// Loops built twice, for the baseline processor and for AVX2 with FMA, and the build for
// the processor at hand picked once. A loop is written once, as an always-inline function,
// and wrapped in one plain function and one marked TQV_WIDEST; tqv::widest(plain, wide)
// gives the one to call. The pick happens at the first call (a load-time pick, through an
// ifunc, would run before the sanitizer runtimes are up).
#if defined(__x86_64__)
#define TQV_WIDEST __attribute__((target("avx2,fma")))
#else
#define TQV_WIDEST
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

} // namespace tqv
