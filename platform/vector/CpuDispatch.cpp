/*
 * Settles which build of the vector kernels the process runs: the widest one the processor
 * supports, or a narrower one named in the environment. The processor is probed first, so that a
 * request can be checked against it before it is granted.
 */
#include "vector/CpuDispatch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tqv {
namespace {

constexpr const char* kVariable = "ZV_VECTOR_BUILD";
constexpr KernelBuild kBuilds[] = { KernelBuild::Plain, KernelBuild::Avx2, KernelBuild::Avx512 };

KernelBuild processorBuild()
{
#if defined(__x86_64__)
    __builtin_cpu_init(); // may run from a static initialiser, before libgcc's own
    // Both wide builds are compiled with FMA enabled, so a processor without it gets the plain
    // build whatever its vector width.
    const bool fma = __builtin_cpu_supports("fma");
    if (fma && __builtin_cpu_supports("avx512f"))
        return KernelBuild::Avx512;
    if (fma && __builtin_cpu_supports("avx2"))
        return KernelBuild::Avx2;
#endif
    return KernelBuild::Plain;
}

// Standard error, not the plug-in's log: the pick may come from a static initialiser,
// before any log is set up.
KernelBuild pick()
{
    const KernelBuild own = processorBuild();
    const char* asked = std::getenv(kVariable);
    if (asked == nullptr || *asked == '\0')
        return own;
    for (KernelBuild b : kBuilds) {
        if (std::strcmp(asked, kernelBuildName(b)) != 0)
            continue;
        // The enumerators ascend with width, so this refuses only wider builds: avx2 is granted on
        // an AVX-512 processor, avx512 is not on an AVX2 one.
        if (b > own) {
            std::fprintf(stderr, "%s=%s: this processor cannot run that build of the vector kernels; the %s build runs\n",
                kVariable, asked, kernelBuildName(own));
            return own;
        }
        std::fprintf(stderr, "%s=%s: the vector kernels run their %s build\n", kVariable, asked, asked);
        return b;
    }
    std::fprintf(stderr, "%s=%s: not a build of the vector kernels (plain, avx2, avx512); the %s build runs\n",
        kVariable, asked, kernelBuildName(own));
    return own;
}

} // namespace

KernelBuild kernelBuild()
{
    // Initialised once even when several threads make the first call; later changes to the
    // environment have no effect.
    static const KernelBuild build = pick();
    return build;
}

const char* kernelBuildName(KernelBuild build)
{
    switch (build) {
    case KernelBuild::Avx512:
        return "avx512";
    case KernelBuild::Avx2:
        return "avx2";
    case KernelBuild::Plain:
        break;
    }
    return "plain";
}

} // namespace tqv
