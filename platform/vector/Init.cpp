#include "vector/Init.h"

#include <fftw3.h>
#include <mutex>

namespace tqv {

Status init()
{
    static std::once_flag once;
    std::call_once(once, [] {
        fftw_make_planner_thread_safe();
        fftwf_make_planner_thread_safe();
    });
    return NoErr;
}

} // namespace tqv
