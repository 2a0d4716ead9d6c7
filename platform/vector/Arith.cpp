/*
 * Element-wise arithmetic on real and complex arrays, built in two ways. Most functions hand a
 * small per-element operation to detail::zip (two inputs) or detail::map (one input) and return
 * its status; the in-place ones pass srcDst as both input and output. The scaled copy and the
 * complex multiply-accumulate instead check their arguments themselves, then call one of several
 * builds of a shared loop through a pointer that widest picks on first use.
 */
#include "vector/Arith.h"

#include <cmath>

#include "vector/CpuDispatch.h"
#include "vector/detail/Check.h"

namespace tqv {
namespace {

// Both parts are computed from by-value copies, so the result may be stored over either factor.
// For example (1 + 2i)(3 + 4i) gives re = 3 - 8 = -5 and im = 4 + 6 = 10.
template <typename T>
inline Tamrel::complex<T> cmul(Tamrel::complex<T> a, Tamrel::complex<T> b)
{
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

using detail::map;
using detail::zip;

// Generic over the element type, so one lambda serves float and double. The complex pair has no
// operators of its own, so complex sums and products spell out their parts instead.
const auto plus = [](auto a, auto b) { return a + b; };
const auto times = [](auto a, auto b) { return a * b; };

} // namespace

Status add_64fc_I(const c64* src, c64* srcDst, int len)
{
    return zip(src, srcDst, srcDst, len, [](c64 a, c64 b) { return c64{a.re + b.re, a.im + b.im}; });
}
Status add_64f_I(const double* src, double* srcDst, int len) { return zip(src, srcDst, srcDst, len, plus); }
Status add_32f_I(const float* src, float* srcDst, int len) { return zip(src, srcDst, srcDst, len, plus); }

Status mul_64fc(const c64* src1, const c64* src2, c64* dst, int len)
{
    return zip(src1, src2, dst, len, cmul<double>);
}
Status mul_64fc_I(const c64* src, c64* srcDst, int len) { return zip(src, srcDst, srcDst, len, cmul<double>); }
Status mul_32fc_I(const c32* src, c32* srcDst, int len) { return zip(src, srcDst, srcDst, len, cmul<float>); }
Status mul_64f(const double* src1, const double* src2, double* dst, int len)
{
    return zip(src1, src2, dst, len, times);
}
Status mul_64f_I(const double* src, double* srcDst, int len) { return zip(src, srcDst, srcDst, len, times); }
Status mul_32f_I(const float* src, float* srcDst, int len) { return zip(src, srcDst, srcDst, len, times); }

Status mulC_64fc_I(c64 value, c64* srcDst, int len)
{
    // The constant is captured by value, so it stays fixed even if the caller took it from an
    // element of srcDst that this pass overwrites.
    return map(srcDst, srcDst, len, [value](c64 x) { return cmul(x, value); });
}
Status mulC_64f_I(double value, double* srcDst, int len)
{
    return map(srcDst, srcDst, len, [value](double x) { return x * value; });
}
Status mulC_32f_I(float value, float* srcDst, int len)
{
    return map(srcDst, srcDst, len, [value](float x) { return x * value; });
}

namespace {

// The engines' copy back, which carries the forward transform's 1/N.
template <typename T>
TQV_INLINE void scaledCopyLoop(T value, const T* __restrict src, T* __restrict dst, int len)
{
    // The __restrict pointers promise that no write to dst changes a later src element. Scaling an
    // array onto itself therefore belongs to mulC_64f_I or mulC_32f_I, which go through map.
    for (int i = 0; i < len; ++i)
        dst[i] = src[i] * value;
}

template <typename T>
void scaledCopyPlain(T value, const T* src, T* dst, int len)
{
    scaledCopyLoop(value, src, dst, len);
}

// Shares its loop with scaledCopyPlain, so a change to the arithmetic belongs in scaledCopyLoop,
// where both builds get it.
template <typename T>
TQV_WIDEST void scaledCopyWide(T value, const T* src, T* dst, int len)
{
    scaledCopyLoop(value, src, dst, len);
}

template <typename T>
Status scaledCopy(T value, const T* src, T* dst, int len)
{
    // Checked before the dispatch because the loops test neither pointers nor length. Any status
    // other than NoErr ends the call with dst untouched.
    if (const Status s = detail::check(len, src, dst))
        return s;
    // A static local in a template: each T has its own pointer, set once on the first call that
    // passes the check. C++ makes that initialisation thread-safe, so concurrent first calls are
    // allowed.
    static const auto fn = widest(&scaledCopyPlain<T>, &scaledCopyWide<T>);
    fn(value, src, dst, len);
    return NoErr;
}

} // namespace

Status mulC_64f(double value, const double* src, double* dst, int len) { return scaledCopy(value, src, dst, len); }
Status mulC_32f(float value, const float* src, float* dst, int len) { return scaledCopy(value, src, dst, len); }

namespace {

// Written for arrays that never overlap, so that it vectorises without run-time overlap
// checks.
TQV_INLINE void addProductLoop(const c64* __restrict a, const c64* __restrict b, c64* __restrict acc, int len)
{
    for (int i = 0; i < len; ++i) {
        // Both factors are read whole before either part of acc is updated. With acc = 1 + 1i, x =
        // 1 + 2i and y = 3 + 4i, the product -5 + 10i leaves acc at -4 + 11i.
        const c64 x = a[i];
        const c64 y = b[i];
        acc[i].re += x.re * y.re - x.im * y.im;
        acc[i].im += x.re * y.im + x.im * y.re;
    }
}

void addProductPlain(const c64* a, const c64* b, c64* acc, int len) { addProductLoop(a, b, acc, len); }
TQV_WIDEST void addProductWide(const c64* a, const c64* b, c64* acc, int len) { addProductLoop(a, b, acc, len); }
// The same operations per element, four samples a vector: the same bits as the AVX2 build.
TQV_WIDEST512 void addProductWide512(const c64* a, const c64* b, c64* acc, int len)
{
    addProductLoop(a, b, acc, len);
}

} // namespace

Status addProduct_64fc(const c64* src1, const c64* src2, c64* srcDst, int len)
{
    if (const Status s = detail::check(len, src1, src2, srcDst))
        return s;
    // Offers a third, 512-bit candidate that scaledCopy does without. All three have the same
    // signature, so the call below is the same whichever is chosen.
    static const auto fn = widest(&addProductPlain, &addProductWide, &addProductWide512);
    fn(src1, src2, srcDst, len);
    return NoErr;
}

Status addC_64f_I(double value, double* srcDst, int len)
{
    return map(srcDst, srcDst, len, [value](double x) { return x + value; });
}
Status addC_32f_I(float value, float* srcDst, int len)
{
    return map(srcDst, srcDst, len, [value](float x) { return x + value; });
}

Status sub_64f(const double* src1, const double* src2, double* dst, int len)
{
    return zip(src1, src2, dst, len, [](double a, double b) { return a - b; });
}
Status div_64f(const double* src1, const double* src2, double* dst, int len)
{
    // Divisors are not tested: in IEEE 754 arithmetic 1 / 0 gives infinity and 0 / 0 gives NaN,
    // which go into dst like other results.
    return zip(src1, src2, dst, len, [](double a, double b) { return a / b; });
}

Status sqr_32f(const float* src, float* dst, int len)
{
    return map(src, dst, len, [](float x) { return x * x; });
}
Status sqrt_32f_I(float* srcDst, int len)
{
    // A negative element becomes NaN, and -0 stays -0.
    return map(srcDst, srcDst, len, [](float x) { return std::sqrt(x); });
}
Status sqrt_64f(const double* src, double* dst, int len)
{
    return map(src, dst, len, [](double x) { return std::sqrt(x); });
}

} // namespace tqv
