/*
 * Limits each complex sample's magnitude, then rebuilds the real part from that magnitude and the
 * unchanged phase.
 */
#include "Dsp/blocks/dynamics/Cessb.h"

#include <algorithm>
#include <cmath>

#include "vector/ComplexOps.h"

namespace
{
constexpr std::size_t kInitialLength = 4096;
}

Cessb::Cessb()
    : m_magnitudes(kInitialLength)
    , m_clipped(kInitialLength)
    , m_phases(kInitialLength)
{
}

bool Cessb::process(COMPLEX* block, int n)
{
    if (n <= 0 || block == nullptr)
        return true;
    if (!enable) {
        for (int i = 0; i < n; ++i)
            block[i].im = block[i].re;
        return true;
    }
    const std::size_t len = static_cast<std::size_t>(n);
    if (m_magnitudes.size() != len) {
        m_magnitudes.resize(len);
        m_clipped.resize(len);
        m_phases.resize(len);
    }
    tqv::magnitude_64fc(block, m_magnitudes.data(), n);
    tqv::phase_64fc(block, m_phases.data(), n);
    for (int i = 0; i < n; ++i) {
        // Dividing by the threshold also sets the scale: with 0.5, a magnitude of 0.25 gives 0.5
        // and one of 0.8 is held at 1.
        m_clipped[i] = std::min(m_magnitudes[i] / threshold, 1.0);
        const double a = m_clipped[i] * std::cos(m_phases[i]);
        block[i] = { a, a };
    }
    return true;
}
