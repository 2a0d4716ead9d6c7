#pragma once
#include "vector/Status.h"
#include "vector/Types.h"

namespace tqv {

// Element-wise arithmetic. Two-operand forms write dst[i] = src1[i] op src2[i] (in that
// order: sub_64f is src1 - src2, div_64f is src1 / src2); _I forms update srcDst in place.

Status add_64fc_I(const c64* src, c64* srcDst, int len);
Status add_64f_I(const double* src, double* srcDst, int len);
Status add_32f_I(const float* src, float* srcDst, int len);

Status mul_64fc(const c64* src1, const c64* src2, c64* dst, int len);
Status mul_64fc_I(const c64* src, c64* srcDst, int len);
Status mul_32fc_I(const c32* src, c32* srcDst, int len);
Status mul_64f(const double* src1, const double* src2, double* dst, int len);
Status mul_64f_I(const double* src, double* srcDst, int len);
Status mul_32f_I(const float* src, float* srcDst, int len);

Status mulC_64fc_I(c64 value, c64* srcDst, int len);
Status mulC_64f_I(double value, double* srcDst, int len);
Status mulC_32f_I(float value, float* srcDst, int len);
// dst[i] = value * src[i]: a copy that scales on the way (the arrays must not overlap).
Status mulC_64f(double value, const double* src, double* dst, int len);
Status mulC_32f(float value, const float* src, float* dst, int len);
// srcDst[i] += src1[i] * src2[i]: the multiply-accumulate of frequency-domain convolution.
// The arrays must not overlap.
Status addProduct_64fc(const c64* src1, const c64* src2, c64* srcDst, int len);

Status addC_64f_I(double value, double* srcDst, int len);
Status addC_32f_I(float value, float* srcDst, int len);

Status sub_64f(const double* src1, const double* src2, double* dst, int len);
Status div_64f(const double* src1, const double* src2, double* dst, int len);

Status sqr_32f(const float* src, float* dst, int len);
Status sqrt_32f_I(float* srcDst, int len);
Status sqrt_64f(const double* src, double* dst, int len);

} // namespace tqv
