/*
 * Gives each element type its own allocator on top of one template that checks the length and
 * rounds the size up, with free() as the matching release.
 */
#include "vector/Memory.h"

#include <cstddef>
#include <cstdlib>
#include <limits>

namespace tqv {
namespace {

template <typename T>
T* allocate(int len)
{
    if (len <= 0)
        return nullptr;
    const std::size_t count = static_cast<std::size_t>(len);
    // Leaves room for both the multiplication and the rounding below, so neither can wrap. Ten
    // doubles, for example, take 80 bytes and are rounded up to 128.
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(T) - kAlignment)
        return nullptr;
    // aligned_alloc wants a multiple of the alignment.
    const std::size_t bytes = (count * sizeof(T) + kAlignment - 1) / kAlignment * kAlignment;
    return static_cast<T*>(std::aligned_alloc(kAlignment, bytes));
}

} // namespace

c64* malloc_64fc(int len) { return allocate<c64>(len); }
c32* malloc_32fc(int len) { return allocate<c32>(len); }
double* malloc_64f(int len) { return allocate<double>(len); }
float* malloc_32f(int len) { return allocate<float>(len); }
std::int16_t* malloc_16s(int len) { return allocate<std::int16_t>(len); }
c16* malloc_16sc(int len) { return allocate<c16>(len); }
std::uint8_t* malloc_8u(int len) { return allocate<std::uint8_t>(len); }

void free(void* p) { std::free(p); }

} // namespace tqv
