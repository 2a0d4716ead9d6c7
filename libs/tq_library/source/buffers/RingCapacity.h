#pragma once
#include <algorithm>
#include <cstdint>

namespace Tamrel {
// The next power of two at or above n (0 stays 0): every ring wraps by masking.
inline std::uint32_t roundUpPow2(std::uint32_t n) noexcept
{
    std::uint32_t v = n - 1;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return v + 1;
}

// Copies n elements into a ring of capacity cap starting at position pos (< cap), in at most
// two block moves. Callers guarantee n <= cap.
template <typename T>
inline void ringCopyIn(T* ring, std::uint32_t cap, std::uint32_t pos, const T* src, std::uint32_t n) noexcept
{
    const std::uint32_t first = n < cap - pos ? n : cap - pos;
    std::copy_n(src, first, ring + pos);
    std::copy_n(src + first, n - first, ring);
}

// Copies n elements out of a ring starting at position pos, in at most two pieces.
template <typename T>
inline void ringCopyOut(const T* ring, std::uint32_t cap, std::uint32_t pos, T* dst, std::uint32_t n) noexcept
{
    const std::uint32_t first = n < cap - pos ? n : cap - pos;
    std::copy_n(ring + pos, first, dst);
    std::copy_n(ring, n - first, dst + first);
}
} // namespace Tamrel
