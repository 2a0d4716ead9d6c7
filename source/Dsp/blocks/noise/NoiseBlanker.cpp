#include "Dsp/blocks/noise/NoiseBlanker.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "vector/tqv.h"

namespace
{
constexpr double kStartThresholdNb1 = 1.65;
constexpr double kStartThresholdNb2 = 2.48;
constexpr double kAverageKeep = 0.999;
constexpr double kSampleKeep = 0.75;
constexpr int kHangSamples = 7;
constexpr int kLineMask = 7;

double squared(double v)
{
    return v * v;
}

// Averages that decay on exact zeros would otherwise end as denormals, which cost a hundred
// times more per operation on threads that do not flush them.
double flushTiny(double v)
{
    return std::fabs(v) < 1e-150 ? 0.0 : v;
}
} // namespace

NoiseBlanker::NoiseBlanker()
    : m_thresholdNb1(squared(kStartThresholdNb1))
    , m_thresholdNb2(squared(kStartThresholdNb2))
    // Sized here, not in init, so that a stage switched on before init cannot overrun it.
    , m_power(tqv::malloc_64f(kPiece))
{
}

NoiseBlanker::~NoiseBlanker()
{
    tqv::free(m_power);
}

bool NoiseBlanker::init(bool nb1, bool nb2, double thresholdNb1, double thresholdNb2)
{
    m_nb1On = nb1;
    m_nb2On = nb2;
    // The same amplitude-ratio scale as the setters: a control value means the same
    // threshold at start as after an edit.
    setThresholdNb1(thresholdNb1);
    setThresholdNb2(thresholdNb2);
    m_averagePower = 1.0;
    m_averageSample = { 0.0, 0.0 };
    m_hang = 0;
    m_read = 2;
    m_write = 0;
    clear();
    return true;
}

void NoiseBlanker::setThresholdNb1(double amplitudeRatio)
{
    m_thresholdNb1 = squared(amplitudeRatio);
}

void NoiseBlanker::setThresholdNb2(double amplitudeRatio)
{
    m_thresholdNb2 = squared(amplitudeRatio);
}

void NoiseBlanker::clear()
{
    std::fill(std::begin(m_line), std::end(m_line), COMPLEX { 0.0, 0.0 });
}

bool NoiseBlanker::process(COMPLEX* block, int n)
{
    if (!block || n <= 0)
        return false;
    if (!m_nb1On && !m_nb2On)
        return true;
    for (int done = 0; done < n; done += kPiece)
        processPiece(block + done, std::min(kPiece, n - done));
    return true;
}

void NoiseBlanker::processPiece(COMPLEX* block, int n)
{
    tqv::powerSpectr_64fc(block, m_power, n);
    if (m_nb1On) {
        for (int i = 0; i < n; ++i) {
            m_line[m_write] = block[i];
            m_averagePower = flushTiny(kAverageKeep * m_averagePower + (1.0 - kAverageKeep) * m_power[i]);
            if (m_hang == 0 && m_power[i] > m_thresholdNb1 * m_averagePower)
                m_hang = kHangSamples;
            if (m_hang > 0) {
                block[i] = { 0.0, 0.0 };
                --m_hang;
            } else {
                block[i] = m_line[m_read];
            }
            m_write = (m_write - 1) & kLineMask;
            m_read = (m_read - 1) & kLineMask;
        }
    }
    if (m_nb2On) {
        for (int i = 0; i < n; ++i) {
            m_averageSample.re = flushTiny(kSampleKeep * m_averageSample.re + (1.0 - kSampleKeep) * block[i].re);
            m_averageSample.im = flushTiny(kSampleKeep * m_averageSample.im + (1.0 - kSampleKeep) * block[i].im);
            m_averagePower = flushTiny(kAverageKeep * m_averagePower + (1.0 - kAverageKeep) * m_power[i]);
            if (m_power[i] > m_thresholdNb2 * m_averagePower)
                block[i] = m_averageSample;
        }
    }
}
