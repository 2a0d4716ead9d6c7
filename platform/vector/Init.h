#pragma once
#include "vector/Status.h"

namespace tqv {

// Called once at start-up (the plug-in root does it): makes FFTW's planner safe to use from
// several threads. There is no processor dispatch to set up; the result may be ignored.
// FFT set-up calls it themselves too, so forgetting it is harmless.
Status init();

} // namespace tqv
