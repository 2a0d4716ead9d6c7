#pragma once

// Loops built twice, for the baseline processor and for AVX2 with FMA, and the build for
// the processor at hand picked once. A loop is written once, as an always-inline function,
// and wrapped in one plain function and one marked TQV_WIDEST; tqv::widest(plain, wide)
// gives the one to call. The pick happens at the first call (a load-time pick, through an
// ifunc, would run before the sanitizer runtimes are up). A loop bound by how many vectors
// it can start per cycle (the partitioned convolution's multiply-accumulate) may add a third
// build, TQV_WIDEST512 for AVX-512, picked by widest(plain, wide, wide512).
//
// Every build runs on some users' machines, so every build is tested on every machine: the
// environment variable ZV_VECTOR_BUILD ("plain", "avx2" or "avx512") caps the pick at that
// build for the whole process (the tests run once per build with it set). It is read once,
// with the first pick; a build the processor cannot run, or a name that is none of these, is
// said on the standard error and the processor's own pick stands.
#if defined(__x86_64__)
#define TQV_WIDEST __attribute__((target("avx2,fma")))
#define TQV_WIDEST512 __attribute__((target("avx512f,avx2,fma")))
#else
#define TQV_WIDEST
#define TQV_WIDEST512
#endif
#define TQV_INLINE inline __attribute__((always_inline))

namespace tqv {

// The builds of a dispatched loop, narrowest first.
enum class KernelBuild { Plain = 0, Avx2 = 1, Avx512 = 2 };

// The build every dispatched loop of this process runs: the widest the processor has, or
// the narrower one ZV_VECTOR_BUILD asks for. Fixed at the first call.
KernelBuild kernelBuild();
// "plain", "avx2" or "avx512", as ZV_VECTOR_BUILD spells them.
const char* kernelBuildName(KernelBuild build);

template <typename Fn>
Fn widest(Fn plain, Fn wide)
{
    return kernelBuild() >= KernelBuild::Avx2 ? wide : plain;
}

template <typename Fn>
Fn widest(Fn plain, Fn wide, Fn wide512)
{
    return kernelBuild() == KernelBuild::Avx512 ? wide512 : widest(plain, wide);
}

} // namespace tqv
