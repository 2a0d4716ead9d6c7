#pragma once
#include "vector/Status.h"

namespace tqv {

// Called once at start-up (the plug-in root does it): makes FFTW's planner safe to use from
// several threads and fixes the build of the dispatched loops (kernelBuild, CpuDispatch.h),
// so that ZV_VECTOR_BUILD is read at start. The result may be ignored. FFT set-up calls it
// themselves too, and the first dispatched call fixes the build, so forgetting it is harmless.
Status init();

} // namespace tqv
