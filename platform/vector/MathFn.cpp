#include "vector/MathFn.h"

#include <cmath>

#include "vector/detail/Check.h"

namespace tqv {
using detail::map;

Status log10_32f_A11(const float* src, float* dst, int len) { return log10_32f(src, dst, len); }
Status log10_32f(const float* src, float* dst, int len)
{
    return map(src, dst, len, [](float x) { return std::log10(x); });
}
Status log10_64f(const double* src, double* dst, int len)
{
    return map(src, dst, len, [](double x) { return std::log10(x); });
}

Status sin_64f(const double* src, double* dst, int len)
{
    return map(src, dst, len, [](double x) { return std::sin(x); });
}
Status cos_64f(const double* src, double* dst, int len)
{
    return map(src, dst, len, [](double x) { return std::cos(x); });
}

Status convert_64f32f(const double* src, float* dst, int len)
{
    return map(src, dst, len, [](double x) { return static_cast<float>(x); });
}
Status convert_32f64f(const float* src, double* dst, int len)
{
    return map(src, dst, len, [](float x) { return static_cast<double>(x); });
}

} // namespace tqv
