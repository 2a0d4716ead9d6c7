#pragma once
#include <QtGlobal>

#include <algorithm>
#include <cstdint>

#include "buffers/TamrelComplex.h"

// The transceiver's 24-bit sample encoding: three bytes, least significant first, read as
// the upper 24 bits of a 32-bit value. 2147483392 = 8388607 * 256, so the largest positive
// sample decodes to exactly 1.0. I (or left) precedes Q (or right).
namespace StreamSamples {

constexpr double kDecodeDivisor = 2147483392.0;
constexpr double kEncodeFactor = 2147483647.0;

inline double decode(const quint8* b)
{
    const std::uint32_t u = (std::uint32_t(b[0]) << 8) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 24);
    return double(std::int32_t(u)) / kDecodeDivisor;
}

// Values outside [-1, 1] would wrap around in 24 bits: they are clipped first.
inline void encode(double v, quint8* b)
{
    const double clipped = std::clamp(v, -1.0, 1.0);
    const std::uint32_t u = std::uint32_t(std::int32_t(clipped * kEncodeFactor));
    b[0] = quint8(u >> 8);
    b[1] = quint8(u >> 16);
    b[2] = quint8(u >> 24);
}

inline void decodePairs(const quint8* bytes, Tamrel::complex<double>* out, int pairs)
{
    for (int i = 0; i < pairs; ++i, bytes += 6) {
        out[i].re = decode(bytes);
        out[i].im = decode(bytes + 3);
    }
}

inline void encodePairs(const Tamrel::complex<double>* in, quint8* bytes, int pairs)
{
    for (int i = 0; i < pairs; ++i, bytes += 6) {
        encode(in[i].re, bytes);
        encode(in[i].im, bytes + 3);
    }
}

} // namespace StreamSamples
