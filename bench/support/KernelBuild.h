#pragma once
// The first line of a benchmark whose figures depend on the loops picked by processor: which
// build of them it measured (the processor's widest, or the one ZV_VECTOR_BUILD forced).
// Figures of two builds are not to be compared.
#include <cstdio>

#include "vector/CpuDispatch.h"

inline void printKernelBuild()
{
    std::printf("kernels=%s\n", tqv::kernelBuildName(tqv::kernelBuild()));
    std::fflush(stdout);
}
