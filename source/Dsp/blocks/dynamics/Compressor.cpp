/*
 * Applies a static level curve in dB to each sample's magnitude and scales both parts alike, which
 * keeps the phase. Changing the ratio or threshold rebuilds the knee's control points, and process
 * reads them through out, which picks the untouched level, the Bezier knee or the straight
 * compressed line.
 */
#include "Compressor.h"

#include <algorithm>
#include <cmath>

#include "vector/tqv.h"

Compressor::Compressor() : m_magnitude(tqv::malloc_64f(kBufferSize))
{
    initBezier();
}

Compressor::~Compressor()
{
    tqv::free(m_magnitude);
}

void Compressor::setCompress(double ratio)
{
    m_ratio = std::clamp(ratio, 1.0, 10.0);
    m_inverseRatio = 1.0 / m_ratio;
    m_scaledThreshold = m_threshold * m_inverseRatio;
    initBezier();
}

void Compressor::setThreshold(double dB)
{
    m_threshold = dB;
    m_scaledThreshold = m_threshold * m_inverseRatio;
    initBezier();
}

void Compressor::initBezier()
{
    m_kneeHalfWidth = 6.0;
    m_kneeStart = m_threshold - m_kneeHalfWidth;
    m_kneeMiddle = m_threshold;
    m_kneeEnd = m_threshold + m_kneeHalfWidth;
    m_p0 = m_kneeStart;
    // The scaled threshold cancels out, leaving the threshold itself. At -20 dB and ratio 4 the
    // three points are -26, -20 and -18.5, and the knee passes through -21.125 at the threshold.
    m_p1 = m_scaledThreshold + m_threshold - m_scaledThreshold;
    m_p2 = out2(m_kneeEnd);
}

double Compressor::out2(double level) const
{
    return level > m_threshold ? level * m_inverseRatio + m_threshold - m_scaledThreshold : level;
}

double Compressor::posX(double level) const
{
    return (level - m_kneeStart) / (2.0 * m_kneeHalfWidth);
}

double Compressor::calcBezier(double level) const
{
    const double t = posX(level);
    const double u = 1.0 - t;
    return u * u * m_p0 + 2.0 * u * t * m_p1 + t * t * m_p2;
}

double Compressor::out(double level) const
{
    if (level < m_kneeStart)
        return level;
    if (level > m_kneeEnd)
        return level * m_inverseRatio + m_threshold - m_scaledThreshold;
    return calcBezier(level);
}

double Compressor::calcGain(double magnitude) const
{
    // The magnitude must be above zero, as process ensures for its own copy of this formula.
    return std::pow(10.0, out(20.0 * std::log10(magnitude)) / 20.0) / magnitude;
}

void Compressor::process(COMPLEX* block, unsigned int n)
{
    if (!m_enable || block == nullptr || n == 0 || m_magnitude == nullptr)
        return;
    // The curve's output for 0 dB, negated: at -20 dB and ratio 4, out(0) is -15, so the make-up
    // is +15 dB.
    const double makeUp = std::pow(10.0, -out(0.0) / 20.0);
    // The curve has no memory, so a long block is the same as its pieces.
    for (unsigned int start = 0; start < n; start += kBufferSize) {
        const unsigned int len = std::min(kBufferSize, n - start);
        COMPLEX* x = block + start;
        tqv::magnitude_64fc(x, m_magnitude, static_cast<int>(len));
        for (unsigned int i = 0; i < len; ++i) {
            const double m = m_magnitude[i];
            // Zero would lead to 0 / 0 and put NaN into the block.
            if (m == 0.0)
                continue;
            const double g = std::pow(10.0, out(20.0 * std::log10(m)) / 20.0) / m;
            x[i].re *= g;
            x[i].im *= g;
        }
        for (unsigned int i = 0; i < len; ++i) {
            x[i].re *= makeUp;
            x[i].im *= makeUp;
        }
    }
}
