#include "vector/ComplexSplit32.h"

#include "vector/detail/Check.h"

// Single-precision twins of cplxToReal_64fc and realToCplx_64f (ComplexOps.cpp), with the
// same rules: the join takes a null part as zeros and refuses only when both are null.
namespace tqv {
namespace {

template <typename T>
Status split(const Tamrel::complex<T>* src, T* re, T* im, int len)
{
    if (const Status s = detail::check(len, src, re, im))
        return s;
    for (int i = 0; i < len; ++i) {
        re[i] = src[i].re;
        im[i] = src[i].im;
    }
    return NoErr;
}

template <typename T>
Status join(const T* re, const T* im, Tamrel::complex<T>* dst, int len)
{
    if (re == nullptr && im == nullptr)
        return NullPtrErr;
    if (const Status s = detail::check(len, dst))
        return s;
    for (int i = 0; i < len; ++i)
        dst[i] = Tamrel::complex<T> { re ? re[i] : T(0), im ? im[i] : T(0) };
    return NoErr;
}

} // namespace

Status cplxToReal_32fc(const c32* src, float* re, float* im, int len) { return split(src, re, im, len); }

Status realToCplx_32f(const float* re, const float* im, c32* dst, int len) { return join(re, im, dst, len); }

} // namespace tqv
