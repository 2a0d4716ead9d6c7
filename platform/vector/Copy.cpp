/*
 * Copies, moves, clears and fills arrays of samples. Each public function is a typed name for one
 * of four templates, which check the arguments first and then treat the array as one block of
 * bytes, except fill, which assigns element by element.
 */
#include "vector/Copy.h"

#include <cstring>

#include "vector/detail/Check.h"

namespace tqv {
namespace {

template <typename T>
Status copyOf(const T* src, T* dst, int len)
{
    if (const Status s = detail::check(len, src, dst))
        return s;
    // The length counts elements and memcpy wants bytes: 3 c64 samples are 48. It is checked first
    // because a negative int would convert to a huge size_t. The arrays must not overlap.
    std::memcpy(dst, src, sizeof(T) * static_cast<std::size_t>(len));
    return NoErr;
}

template <typename T>
Status moveOf(const T* src, T* dst, int len)
{
    if (const Status s = detail::check(len, src, dst))
        return s;
    // memmove allows overlap, so a buffer can be shifted within itself, such as elements 1 to 3
    // moved down to 0 to 2.
    std::memmove(dst, src, sizeof(T) * static_cast<std::size_t>(len));
    return NoErr;
}

template <typename T>
Status fill(T value, T* dst, int len)
{
    if (const Status s = detail::check(len, dst))
        return s;
    // A loop because memset repeats a single byte, which cannot express a value such as 1.0.
    for (int i = 0; i < len; ++i)
        dst[i] = value;
    return NoErr;
}

// All bits zero is 0.0 in IEEE 754, so clearing is one memset: the loop above is not turned
// into one in a sanitized build, where zeroing the large overlap-add buffers then dominated
// building a receiver.
template <typename T>
Status zeroOf(T* dst, int len)
{
    if (const Status s = detail::check(len, dst))
        return s;
    // The cast to void* tells the compiler that overwriting the object's raw bytes is intended.
    std::memset(static_cast<void*>(dst), 0, sizeof(T) * static_cast<std::size_t>(len));
    return NoErr;
}

} // namespace

Status copy_64fc(const c64* src, c64* dst, int len) { return copyOf(src, dst, len); }
Status copy_32fc(const c32* src, c32* dst, int len) { return copyOf(src, dst, len); }
Status copy_64f(const double* src, double* dst, int len) { return copyOf(src, dst, len); }
Status copy_32f(const float* src, float* dst, int len) { return copyOf(src, dst, len); }
Status copy_16s(const std::int16_t* src, std::int16_t* dst, int len) { return copyOf(src, dst, len); }

Status move_64fc(const c64* src, c64* dst, int len) { return moveOf(src, dst, len); }
Status move_64f(const double* src, double* dst, int len) { return moveOf(src, dst, len); }

Status zero_64fc(c64* dst, int len) { return zeroOf(dst, len); }
Status zero_64f(double* dst, int len) { return zeroOf(dst, len); }
Status zero_32f(float* dst, int len) { return zeroOf(dst, len); }

Status set_64fc(c64 value, c64* dst, int len) { return fill(value, dst, len); }
Status set_64f(double value, double* dst, int len) { return fill(value, dst, len); }
Status set_32f(float value, float* dst, int len) { return fill(value, dst, len); }

} // namespace tqv
