#pragma once
#include "vector/Status.h"
#include "vector/Types.h"

namespace tqv {

Status magnitude_64fc(const c64* src, double* dst, int len); // sqrt(re^2 + im^2)
Status magnitude_32fc(const c32* src, float* dst, int len);
Status phase_64fc(const c64* src, double* dst, int len);     // atan2(im, re) in (-pi, pi], 0 for 0
Status powerSpectr_64fc(const c64* src, double* dst, int len); // re^2 + im^2, unscaled
Status powerSpectr_32fc(const c32* src, float* dst, int len);

// Split into and join from separate real and imaginary arrays. realToCplx takes a null im
// (or re) as zeros, not both.
Status cplxToReal_64fc(const c64* src, double* re, double* im, int len);
Status realToCplx_64f(const double* re, const double* im, c64* dst, int len);

} // namespace tqv
