#pragma once
#include <cstddef>

// One spectrum line and its waterfall line as the device hands them to the host. The arrays
// belong to the device and stay valid until the next call of the same getter.
struct SpectrumView
{
    float* spectrum = nullptr;
    float* waterfall = nullptr;
    std::size_t size = 0;
};
