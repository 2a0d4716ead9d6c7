#pragma once
#include <cstdint>

#include "vector/Status.h"
#include "vector/Types.h"

namespace tqv {

// dst[i] = src[i]; the arrays must not overlap (use move for that).
Status copy_64fc(const c64* src, c64* dst, int len);
Status copy_32fc(const c32* src, c32* dst, int len);
Status copy_64f(const double* src, double* dst, int len);
Status copy_32f(const float* src, float* dst, int len);
Status copy_16s(const std::int16_t* src, std::int16_t* dst, int len);

// Like copy, overlapping arrays allowed.
Status move_64fc(const c64* src, c64* dst, int len);
Status move_64f(const double* src, double* dst, int len);

Status zero_64fc(c64* dst, int len);
Status zero_64f(double* dst, int len);
Status zero_32f(float* dst, int len);

Status set_64fc(c64 value, c64* dst, int len);
Status set_64f(double value, double* dst, int len);
Status set_32f(float value, float* dst, int len);

} // namespace tqv
