#include "file/IQSamples.h"

#include <cmath>
#include <limits>

namespace tq {
namespace file {

namespace {

constexpr double kStreamFullScale = 2147483392.0; // largest 24-bit value moved to the top bytes
constexpr double kEncodeFullScale = 2147483647.0;

// Truncates toward zero into int32, holding out-of-range values (and NaN as 0) at the
// limits: a plain conversion would be undefined there and wrap in practice.
std::int32_t saturateToInt32(double v) noexcept
{
    if (std::isnan(v))
        return 0;
    if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

std::int32_t readTop24(const std::uint8_t* p) noexcept
{
    const std::uint32_t u = (std::uint32_t(p[0]) << 8) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 24);
    return static_cast<std::int32_t>(u);
}

void writeTop24(std::int32_t v, std::uint8_t* p) noexcept
{
    const std::uint32_t u = static_cast<std::uint32_t>(v);
    p[0] = static_cast<std::uint8_t>(u >> 8);
    p[1] = static_cast<std::uint8_t>(u >> 16);
    p[2] = static_cast<std::uint8_t>(u >> 24);
}

} // namespace

void scaleIqFrames(std::uint8_t* bytes, std::size_t length, double gain) noexcept
{
    const std::size_t samples = (length / kIqFrameBytes) * 2;
    for (std::size_t i = 0; i < samples; ++i) {
        std::uint8_t* p = bytes + i * 3;
        // The order of the operations is kept from the files recorded so far, so the same
        // input gives the same bytes (1 -> 31 and -1 -> -32 at +30 dB).
        const double v = ((readTop24(p) * (1.0 / kStreamFullScale)) * gain) * kStreamFullScale;
        writeTop24(saturateToInt32(v), p);
    }
}

void complexToIqFrames(const Tamrel::complex<double>* samples, std::size_t count, std::uint8_t* out) noexcept
{
    for (std::size_t i = 0; i < count; ++i) {
        writeTop24(saturateToInt32(samples[i].re * kEncodeFullScale), out + i * kIqFrameBytes);
        writeTop24(saturateToInt32(samples[i].im * kEncodeFullScale), out + i * kIqFrameBytes + 3);
    }
}

} // namespace file
} // namespace tq
