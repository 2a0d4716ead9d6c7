/*
 * Turns raw peak and RMS readings into steady display values. The setters only store a limited
 * input; each timer tick runs both inputs through their own filter and hold, and the getters
 * return the larger of held and filtered value. Of several readings between two ticks only the
 * last counts, and without a running event loop the outputs stand still.
 */
#include "PowerMeterProc.h"

#include <QCoreApplication>
#include <QTimerEvent>

#include <algorithm>

#include "meter/SensorProc.h"

namespace {
// The weights add up to 1, so the hold settles on a steady input. With the filtered value at 0, a
// hold of 100 falls to 97.7 after one tick and to about half after 30 ticks (0.3 s).
constexpr float kHoldDecay = 0.977f;
constexpr float kHoldAttack = 0.023f;

// One smoothing step: the filtered value and, through hold, the held output.
float step(SensorProc& filter, float& hold, float input, float& filtered)
{
    const float y = filter.process(input);
    filtered = y;
    // A rise is taken over at once; only a fall goes through the slow mix below.
    if (hold < y)
        hold = y;
    hold = kHoldAttack * y + kHoldDecay * hold;
    return std::max(hold, y);
}
}

PowerMeterProc* PowerMeterProc::instance()
{
    static PowerMeterProc* meter = new PowerMeterProc(QCoreApplication::instance());
    return meter;
}

PowerMeterProc::PowerMeterProc(QObject* parent)
    : QObject(parent)
    , m_peakFilter(std::make_unique<SensorProc>())
    , m_rmsFilter(std::make_unique<SensorProc>())
    , m_peakHold(std::make_unique<float>(0.0f))
    , m_rmsHold(std::make_unique<float>(0.0f))
{
    m_timer.start(kPeriodMs, this);
}

PowerMeterProc::~PowerMeterProc()
{
    m_timer.stop();
}

namespace {
// Readings outside 0..300, and readings that are no number at all, must not reach the filters.
float limited(float value, float max)
{
    // NaN fails the comparison and becomes 0; otherwise it would stay in the filter's delayed
    // values for good.
    return value > 0.0f ? std::min(value, max) : 0.0f;
}
}

float PowerMeterProc::peakValue() const
{
    return std::max(m_peakOutput, m_peakFiltered);
}

float PowerMeterProc::rmsValue() const
{
    return std::max(m_rmsOutput, m_rmsFiltered);
}

void PowerMeterProc::setPeak(float value)
{
    m_peakInput = limited(value, kMaxReading);
}

void PowerMeterProc::setRms(float value)
{
    m_rmsInput = limited(value, kMaxReading);
}

void PowerMeterProc::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    tick();
}

void PowerMeterProc::tick()
{
    m_peakOutput = step(*m_peakFilter, *m_peakHold, m_peakInput, m_peakFiltered);
    m_rmsOutput = step(*m_rmsFilter, *m_rmsHold, m_rmsInput, m_rmsFiltered);
}
