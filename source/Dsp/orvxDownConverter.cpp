/*
 * Cuts a narrow gap around one frequency: one shifter moves that frequency to zero, a one-pole DC
 * blocker removes what lies there, and a second shifter with the opposite frequency moves the rest
 * back. The setters end in update(), which derives the pole and both shifter frequencies from
 * rate, width and offset and clears the blocker's memory.
 */
#include "Dsp/orvxDownConverter.h"

#include <cmath>

namespace zavrin2dx
{

namespace
{

// Copies member by member because the frequencies have to be read through load(). The phases come
// along, so a copy carries on from the source's state.
void copyShifter(const Heterodyne& from, Heterodyne& to)
{
    to.ritEnable = from.ritEnable;
    to.phase = from.phase;
    to.ritPhase = from.ritPhase;
    to.frequency = from.frequency.load();
    to.ritFrequency = from.ritFrequency.load();
}

} // namespace

TrackingNotchFilter::TrackingNotchFilter()
{
    update();
}

TrackingNotchFilter::TrackingNotchFilter(const TrackingNotchFilter& other)
{
    *this = other;
}

TrackingNotchFilter& TrackingNotchFilter::operator=(const TrackingNotchFilter& other)
{
    if (this == &other)
        return *this;
    m_sampleRate = other.m_sampleRate;
    m_width = other.m_width;
    m_frequency = other.m_frequency;
    copyShifter(other.m_down, m_down);
    copyShifter(other.m_up, m_up);
    m_p = other.m_p;
    m_timeConstant = other.m_timeConstant;
    m_x1 = other.m_x1;
    m_y1 = other.m_y1;
    m_enabled = other.m_enabled;
    m_inRange = other.m_inRange;
    return *this;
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
    // Half the requested width is stored, held to 10..10000 Hz; the NaN test comes first because
    // min and max would not filter it reliably.
    m_width = std::isnan(half) ? 10.0 : std::min(std::max(half, 10.0), 10000.0);
    update();
}

void TrackingNotchFilter::update()
{
    m_inRange = m_frequency > -m_sampleRate / 2 && m_frequency < m_sampleRate / 2;
    m_x1 = { 0, 0 };
    m_y1 = { 0, 0 };
    // The time constant is in milliseconds, hence the 1000 here and below. A stored half width of
    // 50 Hz at 39062.5 Hz gives about 3.18 ms and a pole of about 0.992.
    m_timeConstant = static_cast<float>(1000.0 / (2.0 * M_PI * m_width));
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
        // The input difference cancels a constant completely; the pole just below 1 keeps the gap
        // narrow.
        const COMPLEX y { m_p * m_y1.re + (x.re - m_x1.re), m_p * m_y1.im + (x.im - m_x1.im) };
        m_x1 = x;
        m_y1 = y;
        block[i] = y;
    }
    m_up.process(block, n);
}

} // namespace zavrin2dx
