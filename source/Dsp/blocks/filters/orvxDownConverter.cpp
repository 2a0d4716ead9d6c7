/*
 * Cancels one carrier in place by a DC-blocking recursion between two opposite frequency shifts,
 * with every coefficient derived in update whenever the rate, frequency or width is set, so that
 * process only filters.
 */
#include "Dsp/blocks/filters/orvxDownConverter.h"

#include <cmath>

namespace zavrin2dx
{

TrackingNotchFilter::TrackingNotchFilter()
{
    update();
}

void TrackingNotchFilter::setSampleRate(double rate)
{
    m_sampleRate = rate;
    update();
}

void TrackingNotchFilter::setFrequency(double hz)
{
    m_frequency = hz;
    update();
}

void TrackingNotchFilter::setWidth(double hz)
{
    const double half = hz / 2;
    // std::max and std::min would both pass a NaN on here, so it is caught first and becomes the
    // lower limit.
    m_width = std::isnan(half) ? 10.0 : std::min(std::max(half, 10.0), 10000.0);
    update();
}

void TrackingNotchFilter::update()
{
    m_inRange = m_frequency > -m_sampleRate / 2 && m_frequency < m_sampleRate / 2;
    m_x1 = { 0, 0 };
    m_y1 = { 0, 0 };
    m_timeConstant = static_cast<float>(1000.0 / (2.0 * M_PI * m_width));
    // The two 1000s cancel, leaving exp(-2 pi m_width / m_sampleRate): a kept width of 100 at
    // 39062.5 gives about 0.984.
    m_p = std::exp(-1000.0 / (m_timeConstant * m_sampleRate));
    m_down.frequency = Heterodyne::frequencyFor(-m_frequency, m_sampleRate);
    m_up.frequency = Heterodyne::frequencyFor(m_frequency, m_sampleRate);
}

void TrackingNotchFilter::process(COMPLEX* block, int n)
{
    if (!m_enabled || !m_inRange || !block || n <= 0)
        return;
    m_down.process(block, n);
    for (int i = 0; i < n; ++i) {
        const COMPLEX x = block[i];
        const COMPLEX y { m_p * m_y1.re + (x.re - m_x1.re), m_p * m_y1.im + (x.im - m_x1.im) };
        m_x1 = x;
        m_y1 = y;
        block[i] = y;
    }
    m_up.process(block, n);
}

} // namespace zavrin2dx
