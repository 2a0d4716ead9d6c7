/*
 * Turns absolute carrier frequencies into offsets from the receiver centre and runs a block
 * through the notches one after another. m_rf keeps the absolute values, so a move of the centre
 * can work out each offset again, while width and on/off state live in the notches themselves.
 * Rate and centre changes also reach notches that are off, so one switched on later is already in
 * place.
 */
#include "Dsp/hub/IQNotchFilter.h"

#include <QtGlobal>

namespace {
constexpr double kStartDds = 1900000.0;
constexpr double kStartRate = 39062.5;
}

IQNotchFilter::IQNotchFilter(std::size_t n)
    : m_dds(kStartDds)
    , m_sampleRate(kStartRate)
    , m_rf(n, 0.0)
    , m_notches(n)
{
    for (zavrin2dx::TrackingNotchFilter& notch : m_notches) {
        notch.setSampleRate(kStartRate);
        // The offset is 0 - 1900000 Hz, far outside the band of ±19531.25 Hz, so a notch without a
        // carrier does nothing even when enabled.
        notch.setFrequency(0.0 - kStartDds);
    }
}

void IQNotchFilter::setSampleRate(double rate)
{
    // Placing a notch again clears its filter memory, so an unchanged rate must not get that far.
    if (qFuzzyCompare(rate, m_sampleRate))
        return;
    m_sampleRate = rate;
    for (zavrin2dx::TrackingNotchFilter& notch : m_notches)
        notch.setSampleRate(rate);
}

void IQNotchFilter::setDds(double hz)
{
    if (qFuzzyCompare(hz, m_dds))
        return;
    m_dds = hz;
    update();
}

void IQNotchFilter::setFrequency(std::size_t i, double rf)
{
    if (i >= m_notches.size() || qFuzzyCompare(rf, m_rf[i]))
        return;
    m_rf[i] = rf;
    // With the centre at 1900000 Hz, a carrier at 1905000 Hz gives an offset of +5000 Hz.
    m_notches[i].setFrequency(rf - m_dds);
}

void IQNotchFilter::setEnable(std::size_t i, bool on)
{
    if (i < m_notches.size())
        m_notches[i].setEnable(on);
}

void IQNotchFilter::setWidth(std::size_t i, double hz)
{
    if (i < m_notches.size())
        m_notches[i].setWidth(hz);
}

void IQNotchFilter::update()
{
    for (std::size_t i = 0; i < m_notches.size(); ++i)
        m_notches[i].setFrequency(m_rf[i] - m_dds);
}

void IQNotchFilter::process(COMPLEX* data, int n)
{
    if (!m_active)
        return;
    for (zavrin2dx::TrackingNotchFilter& notch : m_notches)
        notch.process(data, n);
}

double IQNotchFilter::frequency(std::size_t i) const
{
    return i < m_rf.size() ? m_rf[i] : 0.0;
}

bool IQNotchFilter::enable(std::size_t i) const
{
    return i < m_notches.size() && m_notches[i].enable();
}

double IQNotchFilter::width(std::size_t i) const
{
    return i < m_notches.size() ? m_notches[i].width() : 0.0;
}

const zavrin2dx::TrackingNotchFilter* IQNotchFilter::notch(std::size_t i) const
{
    return i < m_notches.size() ? &m_notches[i] : nullptr;
}
