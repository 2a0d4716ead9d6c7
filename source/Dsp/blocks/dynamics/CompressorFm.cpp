/*
 * Compresses a block in place with one smoothed gain for both parts. For each sample the larger of
 * |re| and |im| becomes a level in dB, the chosen curve gives the output level, and the difference
 * plus make-up is the target that m_gain moves towards. The gain carries over between blocks,
 * while the setters refresh the weights and curve points that process reads.
 */
#include "Dsp/blocks/dynamics/CompressorFm.h"

#include <algorithm>
#include <cmath>

namespace
{
// Weight of the new target in a one-pole smoother of the given time constant.
double smootherWeight(double ms, double rate)
{
    return 1.0 - std::exp(-1000.0 / (ms * rate));
}
} // namespace

CompressorFm::CompressorFm()
{
    updateAttack();
    updateDecay();
    updateCurve();
}

void CompressorFm::setSampleRate(double rate)
{
    m_sampleRate = rate;
    m_gain = 1.0;
    updateAttack();
    updateDecay();
}

void CompressorFm::setAttack(double ms)
{
    m_attack = std::clamp(ms, 0.1, 5.0);
    updateAttack();
}

void CompressorFm::setDecay(double ms)
{
    m_decay = std::clamp(ms, 10.0, 3000.0);
    updateDecay();
}

void CompressorFm::setKnee(Knee kind)
{
    // Values outside the enumeration are folded too: zero or below is Hard, anything above is
    // Soft.
    m_knee = static_cast<int>(kind) <= 0 ? Hard : Soft;
}

void CompressorFm::setKneeSize(double db)
{
    m_kneeSize = std::clamp(db, 1.0, 40.0);
    updateCurve();
}

void CompressorFm::setCompress(double ratio)
{
    m_ratio = std::clamp(ratio, 1.0, 15.0);
    m_inverseRatio = 1.0 / m_ratio;
    updateCurve();
}

void CompressorFm::setThreshold(double db)
{
    m_threshold = std::clamp(db, -80.0, 0.0);
    updateCurve();
}

void CompressorFm::updateAttack()
{
    m_attackWeight = smootherWeight(m_attack, m_sampleRate);
    m_attackKeep = 1.0 - m_attackWeight;
}

void CompressorFm::updateDecay()
{
    m_decayWeight = smootherWeight(m_decay, m_sampleRate);
    m_decayKeep = 1.0 - m_decayWeight;
}

// Needs m_threshold, m_kneeSize and m_inverseRatio to be up to date, since hardCurve reads them.
// At -60 dB and ratio 3, hardCurve(0) is -40, so the make-up is 40 dB.
void CompressorFm::updateCurve()
{
    m_kneeStart = m_threshold - m_kneeSize;
    m_kneeMiddle = m_threshold;
    m_kneeEnd = m_threshold + m_kneeSize;
    m_p0 = hardCurve(m_kneeStart);
    m_p1 = m_threshold;
    m_p2 = hardCurve(m_kneeEnd);
    m_makeUp = -hardCurve(0.0);
}

double CompressorFm::hardCurve(double level) const
{
    if (level <= m_threshold)
        return level;
    return level * m_inverseRatio + m_threshold - m_threshold * m_inverseRatio;
}

double CompressorFm::softCurve(double level) const
{
    if (level < m_kneeStart)
        return level;
    if (level > m_kneeEnd)
        return hardCurve(level);
    const double t = (level - m_kneeStart) / (2.0 * m_kneeSize);
    const double u = 1.0 - t;
    return u * u * m_p0 + 2.0 * u * t * m_p1 + t * t * m_p2;
}

void CompressorFm::process(COMPLEX* block, unsigned int n)
{
    if (!m_enable || !block)
        return;
    const bool soft = m_knee == Soft;
    for (unsigned int i = 0; i < n; ++i) {
        double peak = std::max(std::fabs(block[i].re), std::fabs(block[i].im));
        // The floor is -200 dB, below the lowest possible knee start of -120, so silence maps to
        // itself and the target is just the make-up gain.
        if (soft)
            peak = std::max(peak, 1e-10);
        const double level = 20.0 * std::log10(peak);
        const double out = soft ? softCurve(level) : hardCurve(level);
        // A silent sample on the hard knee gives -inf - -inf: no comparable target.
        const double target = std::pow(10.0, (out - level + m_makeUp) / 20.0);
        // A rising gain follows the decay time and a falling one the attack time; a NaN target
        // fails both tests and holds the gain.
        if (target > m_gain)
            m_gain = m_decayKeep * m_gain + m_decayWeight * target;
        else if (target < m_gain)
            m_gain = m_attackKeep * m_gain + m_attackWeight * target;
        block[i].re *= m_gain;
        block[i].im *= m_gain;
    }
}
