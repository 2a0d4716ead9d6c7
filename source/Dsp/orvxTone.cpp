/*
 * Fills a block with one complex tone of magnitude 1, or with the average of two, from phases that
 * carry over between calls so that blocks join without a jump.
 */
#include "Dsp/orvxTone.h"

#include <cmath>

namespace tq::Zavrin2
{

namespace
{
constexpr double kTwoPi = 2.0 * M_PI;
}

void orvxTone::setFreq1(double hz)
{
    // Radians per sample: a quarter of m_rate gives pi / 2.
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
    if (m_twoTone) {
        for (unsigned i = 0; i < n; ++i) {
            // Half of each keeps the sum's magnitude within 1.
            block[i] = { 0.5 * (std::cos(m_phase1) + std::cos(m_phase2)),
                0.5 * (std::sin(m_phase1) + std::sin(m_phase2)) };
            m_phase1 += m_step1;
            m_phase2 += m_step2;
        }
    } else {
        for (unsigned i = 0; i < n; ++i) {
            block[i] = { std::cos(m_phase1), std::sin(m_phase1) };
            m_phase1 += m_step1;
        }
    }
    // Unbounded phases lose the low bits of the step after hours; one turn changes nothing.
    m_phase1 = std::fmod(m_phase1, kTwoPi);
    m_phase2 = std::fmod(m_phase2, kTwoPi);
}

} // namespace tq::Zavrin2
