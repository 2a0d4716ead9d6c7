#pragma once
#include <cstdint>

#include "vector/Types.h"

namespace tqv {

// Every buffer is aligned to 64 bytes (a cache line, enough for any SIMD width). Contents
// are undefined; a length <= 0 or a failed allocation gives null. Release with tqv::free.
constexpr int kAlignment = 64;

c64* malloc_64fc(int len);
c32* malloc_32fc(int len);
double* malloc_64f(int len);
float* malloc_32f(int len);
std::int16_t* malloc_16s(int len);
c16* malloc_16sc(int len);
std::uint8_t* malloc_8u(int len);
void free(void* p);

} // namespace tqv
