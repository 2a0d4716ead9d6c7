/*
 * Weights the held value by m_gain and x by the rest: -140 dB keeps about 0.18, -14 dB about 0.02.
 */
#include "SpectrumFilter.h"

#include <cmath>

namespace {
constexpr float kRate = -0.2f;
}

float SpectrumFilter::gain(float x) const
{
    return 1.0f - std::exp(kRate * x);
}

float SpectrumFilter::process(float x)
{
    m_gain = 1.0f - std::exp((x / kFloor) * kRate);
    m_value = m_gain * m_value + (1.0f - m_gain) * x;
    return m_value;
}
