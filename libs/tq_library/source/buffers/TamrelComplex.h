#pragma once

namespace Tamrel {
// A plain pair of parts. After demodulation re carries the left and im the right channel.
template <typename T>
struct complex
{
    T re;
    T im;
};
static_assert(sizeof(complex<double>) == 16, "complex<double> is two packed doubles");
static_assert(sizeof(complex<float>) == 8, "complex<float> is two packed floats");
} // namespace Tamrel
