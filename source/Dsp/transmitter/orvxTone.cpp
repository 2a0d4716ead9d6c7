#include "Dsp/transmitter/orvxTone.h"

#include <cmath>

namespace tq::Zavrin2
{

namespace
{
constexpr double kTwoPi = 2.0 * M_PI;
}

void orvxTone::setFreq1(double hz)
{
    m_step1 = kTwoPi * hz / m_rate;
}

void orvxTone::setFreq2(double hz)
{
    m_step2 = kTwoPi * hz / m_rate;
}

void orvxTone::process(COMPLEX* block, unsigned n)
{
    if (!m_enable)
        return;
    // Each phase is start + i * step rather than a running sum, and the start is kept within
    // one turn: a running, unreduced phase loses the low bits of the step within hours.
    if (m_twoTone) {
        for (unsigned i = 0; i < n; ++i) {
            const double p1 = m_phase1 + i * m_step1;
            const double p2 = m_phase2 + i * m_step2;
            block[i] = { 0.5 * (std::cos(p1) + std::cos(p2)), 0.5 * (std::sin(p1) + std::sin(p2)) };
        }
        m_phase2 = std::fmod(m_phase2 + n * m_step2, kTwoPi);
    } else {
        for (unsigned i = 0; i < n; ++i) {
            const double p1 = m_phase1 + i * m_step1;
            block[i] = { std::cos(p1), std::sin(p1) };
        }
    }
    m_phase1 = std::fmod(m_phase1 + n * m_step1, kTwoPi);
}

} // namespace tq::Zavrin2
