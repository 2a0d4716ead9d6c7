#include "vector/Stats.h"

#include <algorithm>
#include <cmath>

#include "vector/detail/Check.h"

namespace tqv {

namespace {

// Sums in double whatever the element type, so long float arrays keep their precision.
template <typename T>
Status sumOf(const T* src, int len, T* sum)
{
    if (const Status s = detail::check(len, src, sum))
        return s;
    double acc = 0.0;
    for (int i = 0; i < len; ++i)
        acc += src[i];
    *sum = static_cast<T>(acc);
    return NoErr;
}

} // namespace

Status sum_64f(const double* src, int len, double* sum) { return sumOf(src, len, sum); }
Status sum_32f(const float* src, int len, float* sum) { return sumOf(src, len, sum); }

Status normL2_64fc(const c64* src, int len, double* norm)
{
    if (const Status s = detail::check(len, src, norm))
        return s;
    double acc = 0.0;
    for (int i = 0; i < len; ++i)
        acc += src[i].re * src[i].re + src[i].im * src[i].im;
    *norm = std::sqrt(acc);
    return NoErr;
}

Status max_64f(const double* src, int len, double* max)
{
    if (const Status s = detail::check(len, src, max))
        return s;
    *max = *std::max_element(src, src + len);
    return NoErr;
}

Status maxAbs_64f(const double* src, int len, double* maxAbs)
{
    if (const Status s = detail::check(len, src, maxAbs))
        return s;
    double m = 0.0;
    for (int i = 0; i < len; ++i)
        m = std::max(m, std::fabs(src[i]));
    *maxAbs = m;
    return NoErr;
}

Status minMax_64f(const double* src, int len, double* min, double* max)
{
    if (const Status s = detail::check(len, src, min, max))
        return s;
    // Four running minima and maxima, so that the comparisons neither branch nor wait on one
    // another. Where the answer could depend on the order (a NaN anywhere, or a zero, whose
    // sign minmax_element takes from the first minimum and the last maximum) the block goes
    // through minmax_element itself, so the result is the same in every case.
    double lo[4] = { src[0], src[0], src[0], src[0] };
    double hi[4] = { src[0], src[0], src[0], src[0] };
    bool unordered = false;
    int i = 0;
    for (; i + 4 <= len; i += 4)
        for (int j = 0; j < 4; ++j) {
            const double x = src[i + j];
            lo[j] = x < lo[j] ? x : lo[j];
            hi[j] = hi[j] < x ? x : hi[j];
            unordered |= x != x;
        }
    for (; i < len; ++i) {
        const double x = src[i];
        lo[0] = x < lo[0] ? x : lo[0];
        hi[0] = hi[0] < x ? x : hi[0];
        unordered |= x != x;
    }
    for (int j = 1; j < 4; ++j) {
        lo[0] = lo[j] < lo[0] ? lo[j] : lo[0];
        hi[0] = hi[0] < hi[j] ? hi[j] : hi[0];
    }
    if (unordered || lo[0] == 0.0 || hi[0] == 0.0) {
        const auto mm = std::minmax_element(src, src + len);
        *min = *mm.first;
        *max = *mm.second;
        return NoErr;
    }
    *min = lo[0];
    *max = hi[0];
    return NoErr;
}

Status threshold_LTValGTVal_64f(const double* src, double* dst, int len, double levelLT, double valueLT,
                                double levelGT, double valueGT)
{
    if (const Status s = detail::check(len, src, dst))
        return s;
    if (levelLT > levelGT)
        return BadArgErr;
    for (int i = 0; i < len; ++i) {
        const double x = src[i];
        dst[i] = x < levelLT ? valueLT : (x > levelGT ? valueGT : x);
    }
    return NoErr;
}

Status threshold_LTValGTVal_64f_I(double* srcDst, int len, double levelLT, double valueLT, double levelGT,
                                  double valueGT)
{
    return threshold_LTValGTVal_64f(srcDst, srcDst, len, levelLT, valueLT, levelGT, valueGT);
}

} // namespace tqv
