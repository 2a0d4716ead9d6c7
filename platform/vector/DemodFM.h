#pragma once
#include <cstdint>

#include "vector/Status.h"
#include "vector/Types.h"

namespace tqv {

// FM discriminator on 16-bit parts: dst[k] = arg(x[k] * conj(x[k-1])) scaled so that pi is
// 32767, with x[-1] taken from *state; *state holds the block's last point on return.
Status demodulateFM_16sc(const std::int16_t* re, const std::int16_t* im, std::int16_t* dst, int len, c16* state);

} // namespace tqv
