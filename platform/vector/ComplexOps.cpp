/*
 * Turns complex arrays into magnitudes, phases or powers, and converts between interleaved and
 * separate parts. The first group goes through perElement, which feeds each sample's two parts to
 * a formula; the split and the join run their own loops, having two outputs or two optional
 * inputs.
 */
#include "vector/ComplexOps.h"

#include <cmath>

#include "vector/detail/Check.h"

namespace tqv {
namespace {

// R is deduced apart from T, so the formula may return another type than the sample's parts.
template <typename T, typename R, typename F>
Status perElement(const Tamrel::complex<T>* src, R* dst, int len, F f)
{
    return detail::map(src, dst, len, [f](Tamrel::complex<T> x) { return f(x.re, x.im); });
}

} // namespace

Status magnitude_64fc(const c64* src, double* dst, int len)
{
    return perElement(src, dst, len, [](double re, double im) { return std::sqrt(re * re + im * im); });
}

Status magnitude_32fc(const c32* src, float* dst, int len)
{
    // The squares are formed in float, so a part above about 1.8e19 overflows to infinity even
    // though the magnitude itself would fit.
    return perElement(src, dst, len, [](float re, float im) { return std::sqrt(re * re + im * im); });
}

Status phase_64fc(const c64* src, double* dst, int len)
{
    return perElement(src, dst, len, [](double re, double im) {
        const double a = std::atan2(im, re);
        // atan2(-0, negative) is -pi; the half-open range wants +pi for that direction.
        return a == -M_PI ? M_PI : a;
    });
}

Status powerSpectr_64fc(const c64* src, double* dst, int len)
{
    // The magnitude without its root: 3 + 4i gives 25 here and 5 from magnitude_64fc.
    return perElement(src, dst, len, [](double re, double im) { return re * re + im * im; });
}

Status powerSpectr_32fc(const c32* src, float* dst, int len)
{
    return perElement(src, dst, len, [](float re, float im) { return re * re + im * im; });
}

Status cplxToReal_64fc(const c64* src, double* re, double* im, int len)
{
    if (const Status s = detail::check(len, src, re, im))
        return s;
    for (int i = 0; i < len; ++i) {
        re[i] = src[i].re;
        im[i] = src[i].im;
    }
    return NoErr;
}

Status realToCplx_64f(const double* re, const double* im, c64* dst, int len)
{
    // Tested by hand because either part alone may be null; the shared check below therefore sees
    // only dst.
    if (re == nullptr && im == nullptr)
        return NullPtrErr;
    if (const Status s = detail::check(len, dst))
        return s;
    for (int i = 0; i < len; ++i)
        dst[i] = c64{re ? re[i] : 0.0, im ? im[i] : 0.0};
    return NoErr;
}

} // namespace tqv
