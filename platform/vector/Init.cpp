/*
 * Does the library's process-wide set-up in one call_once; simultaneous callers wait for it, and
 * later calls return NoErr at once.
 */
#include "vector/Init.h"

#include <fftw3.h>
#include <mutex>

#include "vector/CpuDispatch.h"

namespace tqv {

Status init()
{
    static std::once_flag once;
    std::call_once(once, [] {
        fftw_make_planner_thread_safe();
        fftwf_make_planner_thread_safe();
        kernelBuild();
    });
    return NoErr;
}

} // namespace tqv
