#pragma once
#include <cstdint>

#include "vector/Complex.h"

namespace tqv {

// The one complex type of every piece; a complex array of n elements may be read as 2n reals.
using c64 = Tamrel::complex<double>;
using c32 = Tamrel::complex<float>;
using c16 = Tamrel::complex<std::int16_t>;

// Algorithm choice where a call offers one (tone generator, FFT set-up).
enum Hint : int { HintNone = 0, HintFast = 1, HintAccurate = 2 };

} // namespace tqv
