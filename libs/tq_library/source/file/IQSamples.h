#pragma once
#include <cstddef>
#include <cstdint>

#include "buffers/TamrelComplex.h"

// Kernels over IQ frames as the stream delivers them: 6 bytes per frame, I then Q, each a
// signed 24-bit little-endian value.
namespace tq {
namespace file {

constexpr std::size_t kIqFrameBytes = 6;

// Multiplies every sample of the whole frames in bytes[0, length) by gain, in place.
// Results beyond the 24-bit range are held at its limits instead of wrapping.
void scaleIqFrames(std::uint8_t* bytes, std::size_t length, double gain) noexcept;

// Encodes count complex samples (full scale +-1.0) as frames into out
// (count * kIqFrameBytes bytes); values beyond full scale are held at the limits.
void complexToIqFrames(const Tamrel::complex<double>* samples, std::size_t count, std::uint8_t* out) noexcept;

} // namespace file
} // namespace tq
