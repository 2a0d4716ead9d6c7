#pragma once
#include "vector/Status.h"
#include "vector/Types.h"

namespace tqv {

// Single-precision forms of the complex split and join of ComplexOps.h; the join takes a
// null part as zeros.
Status cplxToReal_32fc(const c32* src, float* re, float* im, int len);
Status realToCplx_32f(const float* re, const float* im, c32* dst, int len);

} // namespace tqv
