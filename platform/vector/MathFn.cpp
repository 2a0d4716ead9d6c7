#include "vector/MathFn.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "vector/CpuDispatch.h"
#include "vector/detail/Check.h"

namespace tqv {
using detail::map;

namespace {

// Positive normal floats are the bit patterns 0x00800000 .. 0x7f7fffff.
TQV_INLINE std::uint32_t notPositiveNormal(float x)
{
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return static_cast<std::uint32_t>(bits - 0x00800000u >= 0x7f000000u);
}

// log10 of a positive normal float from its bits: the exponent gives e·log10(2); the
// mantissa, taken into [sqrt(1/2), sqrt(2)), gives ln m = 2·atanh(s) with s = (m - 1)/(m + 1),
// |s| < 0.172, to which three terms of the series come within 3e-6.
TQV_INLINE float fastLog10(float x)
{
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    // Shift the split by half a binade, so that the mantissa lands around 1.
    const std::uint32_t shifted = bits - 0x3f3504f3u; // bits of sqrt(1/2)
    const int e = static_cast<int>(shifted) >> 23;
    const std::uint32_t mantissaBits = (shifted & 0x007fffffu) + 0x3f3504f3u;
    float m;
    std::memcpy(&m, &mantissaBits, sizeof m);
    const float s = (m - 1.0f) / (m + 1.0f);
    const float s2 = s * s;
    const float lnM = 2.0f * s * (1.0f + s2 * (1.0f / 3.0f + s2 * (1.0f / 5.0f)));
    return static_cast<float>(e) * 0.30102999566398120f + lnM * 0.43429448190325182f;
}

// Chunks of 64: a chunk of positive normal floats (the rule) goes through the fast form,
// which vectorises, straight into dst; a chunk holding anything else gives those values to
// the exact call. Each value is read before its own result is written, so src may be dst.
TQV_INLINE void log10Loop(const float* src, float* dst, int len)
{
    constexpr int kChunk = 64;
    for (int i = 0; i < len; i += kChunk) {
        const int n = len - i < kChunk ? len - i : kChunk;
        const float* in = src + i;
        float* out = dst + i;
        std::uint32_t special = 0;
        for (int k = 0; k < n; ++k)
            special |= notPositiveNormal(in[k]);
        if (!special) {
            for (int k = 0; k < n; ++k)
                out[k] = fastLog10(in[k]);
            continue;
        }
        for (int k = 0; k < n; ++k) {
            const float x = in[k];
            out[k] = notPositiveNormal(x) ? std::log10(x) : fastLog10(x);
        }
    }
}

void log10Plain(const float* src, float* dst, int len) { log10Loop(src, dst, len); }
TQV_WIDEST void log10Wide(const float* src, float* dst, int len) { log10Loop(src, dst, len); }

} // namespace

Status log10_32f_A11(const float* src, float* dst, int len)
{
    if (const Status s = detail::check(len, src, dst))
        return s;
    static const auto fn = widest(&log10Plain, &log10Wide);
    fn(src, dst, len);
    return NoErr;
}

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
