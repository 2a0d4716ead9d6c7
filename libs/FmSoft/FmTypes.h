#pragma once
#include <complex>
#include <vector>

namespace fmsoft {
// The IQ stages run in single precision; everything after the discriminator in double.
using IQSample = std::complex<float>;
using IQSampleVector = std::vector<IQSample>;
using SampleVector = std::vector<double>;

// atan2(y, x) with a rational approximation (error below 0.005 rad): one division and a
// polynomial per sample instead of a library call.
inline float fastAtan2(float y, float x)
{
    constexpr float pi = 3.1415927f;
    constexpr float halfPi = 1.5707963f;
    if (x == 0.0f) {
        if (y > 0.0f)
            return halfPi;
        if (y == 0.0f)
            return 0.0f;
        return -halfPi;
    }
    const float z = y / x;
    if (z < 1.0f && z > -1.0f) {
        float r = z / (0.28f * z * z + 1.0f);
        if (x < 0.0f)
            r += (y >= 0.0f) ? pi : -pi;
        return r;
    }
    float r = halfPi - z / (z * z + 0.28f);
    if (y < 0.0f)
        r -= pi;
    return r;
}
} // namespace fmsoft
