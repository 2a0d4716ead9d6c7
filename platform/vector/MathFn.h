#pragma once
#include "vector/Status.h"

namespace tqv {

// Base-10 logarithm: 0 gives -inf, negative input NaN (no error status). The _A11 form
// promises 11 bits: within 2e-4 of log10 for every positive normal float (about 1e-6 in
// fact); zeros, denormals, negatives, infinities and NaN give what log10_32f gives.
// src and dst may be the same array.
Status log10_32f_A11(const float* src, float* dst, int len);
Status log10_32f(const float* src, float* dst, int len);
Status log10_64f(const double* src, double* dst, int len);

Status sin_64f(const double* src, double* dst, int len);
Status cos_64f(const double* src, double* dst, int len);

// Narrowing rounds to nearest; widening is exact.
Status convert_64f32f(const double* src, float* dst, int len);
Status convert_32f64f(const float* src, double* dst, int len);

} // namespace tqv
