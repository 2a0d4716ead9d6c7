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
// mantissa m, taken into [sqrt(1/2), sqrt(2)), gives log10(m) = x·P(x), x = m - 1, with P
// the degree-5 least-squares fit of log10(1 + x)/x over that span (within 8e-7).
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
    const float u = m - 1.0f;
    const float p = 0.43430072f
        + u * (-0.21707951f + u * (0.14429101f + u * (-0.11068993f + u * (0.09695740f + u * -0.06180095f))));
    return static_cast<float>(e) * 0.30102999566398120f + u * p;
}

// Chunks of 256: a chunk of positive normal floats (the rule) goes through the fast form,
// which vectorises, straight into dst; a chunk holding anything else gives those values to
// the exact call. Each value is read before its own result is written, so src may be dst.
TQV_INLINE void log10Loop(const float* src, float* dst, int len)
{
    constexpr int kChunk = 256;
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
