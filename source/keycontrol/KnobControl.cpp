/*
 * Turns knob ticks into tuning steps and setting changes, sent on as signals and, for VOX, COMP,
 * NB1 and NB2, also to the observers. With step id Step0, VFO and IF ticks are multiplied by a
 * gain that builds up with fast turning; with another id the raw ticks go out on a second signal.
 * Gain, slow count and timer are kept per transceiver and channel. Two stand-alone classes at the
 * end collect ticks into an offset: call setSteps, test ready and then take it with getOffset,
 * which empties it.
 */
#include "KnobControl.h"

#include <QSettings>
#include <cmath>

#include "KeyControlItem.h"
#include "utils/SettingsCheck.h"

namespace {
constexpr int kTransceivers = 10;
constexpr qint64 kPauseMs = 120;
constexpr int kSlowEventsToReset = 6;

// Fixed step of each step id, and what getStepHz reports for it.
constexpr int kCurrentStep[] = {1, 1, 10, 50, 100};
// Both tables are indexed by step id and differ only in entry 0: 1 above, 100 here.
constexpr int kStepHz[] = {100, 1, 10, 50, 100};

// Acceleration target by ticks in one event.
double accelerationTarget(int ticks)
{
    // The limits are exclusive: 4 ticks give 1, 5 give 5, and 30 or more fall through to 1000.
    static const struct { int below; double target; } rows[] = {
        {5, 1}, {10, 5}, {15, 10}, {20, 50}, {25, 100}, {30, 500},
    };
    for (const auto& r : rows)
        if (ticks < r.below)
            return r.target;
    return 1000;
}
} // namespace

KnobControl* KnobControl::instance()
{
    static KnobControl object(nullptr);
    return &object;
}

KnobControl::KnobControl(QObject* parent) : QObject(parent)
{
    for (int i = 0; i < kTransceivers; ++i) {
        m_vfoAveragers.append(QSharedPointer<Averager>::create());
        m_ifAveragers.append(QSharedPointer<Averager>::create());
    }
}

void KnobControl::writeSettings(QSettings* settings)
{
    if (!settings)
        return;
    settings->beginGroup("KnobControl");
    settings->setValue("StepID", m_stepId);
    settings->endGroup();
}

void KnobControl::readSettings(QSettings* settings)
{
    if (!settings)
        return;
    // A garbled or hand-edited store falls back to step id 0 as before, but says so.
    tq::utils::SettingsCheck check(*settings, __PRETTY_FUNCTION__);
    settings->beginGroup("KnobControl");
    const qlonglong id = check.integer(QStringLiteral("StepID"), Step0);
    // Keeps m_stepId inside the step tables; when the fallback changed the value, the test below
    // sees the difference and reports it.
    m_stepId = (id >= Step0 && id <= Step100) ? int(id) : Step0;
    if (m_stepId != id)
        check.outOfRange(
            QStringLiteral("StepID"), id, Step0, Step100, QStringLiteral("read as %1").arg(int(Step0)));
    settings->endGroup();
    check.report();
    emit stepChanged(m_stepId);
}

int KnobControl::getStepHz(StepId) const
{
    return kStepHz[m_stepId];
}

void KnobControl::addControlItem(KeyControlItem* item)
{
    if (item)
        m_observers.append(item);
}

template <typename Call>
void KnobControl::forEachObserver(Call call)
{
    for (KeyControlItem* item : m_observers)
        call(item);
}

bool KnobControl::accelerate(QVector<QSharedPointer<Averager>>& averagers, uint transceiver, uint channels, int value,
                             int& steps)
{
    // Only transceivers 0..9 have acceleration state.
    if (transceiver >= static_cast<uint>(averagers.size()))
        return false;
    Averager& a = *averagers[static_cast<int>(transceiver)];
    const int ch = channels == 0 ? 0 : 1;
    const int n = std::abs(value);
    const double target = accelerationTarget(n);

    if (n <= 4) {
        // Six slow events without a faster one between them drop the gain at once, instead of
        // letting it fade.
        if (++a.slowCount[ch] >= kSlowEventsToReset) {
            a.slowCount[ch] = 0;
            a.gain[ch] = 1.0;
        }
    } else {
        a.slowCount[ch] = 0;
    }
    // The first event and one after a pause over 120 ms start from gain 1, so earlier speed does
    // not carry over.
    if (!a.timer[ch].isValid() || a.timer[ch].elapsed() > kPauseMs)
        a.gain[ch] = 1.0;

    double g = a.gain[ch];
    // Rises slowly and falls fast: 12 ticks from gain 1 give 0.995 + 0.05 = 1.045, while 3 ticks
    // from gain 20 give 18 + 0.1 = 18.1.
    g = (g <= target) ? 0.995 * g + 0.005 * target : 0.9 * g + 0.1 * target;
    a.gain[ch] = g;
    a.timer[ch].restart();

    if (channels > 1)
        return false;
    // The stored gain may pass 100, but the multiplier is held to 1..100 and truncated: gain 18.1
    // turns 3 ticks into 54 steps.
    const int m = static_cast<int>(std::min(100.0, std::max(1.0, g)));
    steps = value * m;
    return true;
}

void KnobControl::setStepsVFO(uint transceiver, uint channels, int value)
{
    if (m_stepId != Step0) {
        emit vfoChanged2(transceiver, channels, value);
        return;
    }
    int steps = 0;
    if (accelerate(m_vfoAveragers, transceiver, channels, value, steps))
        emit vfoChanged(transceiver, channels, steps);
}

void KnobControl::setStepsIF(uint transceiver, uint channels, int value)
{
    if (m_stepId != Step0) {
        emit ifChanged2(transceiver, channels, value);
        return;
    }
    int steps = 0;
    if (accelerate(m_ifAveragers, transceiver, channels, value, steps))
        emit ifChanged(transceiver, channels, steps);
}

void KnobControl::setStepsMic(int value) { emit stepsMicChanged(value); }
void KnobControl::setStepsCW(int value) { emit stepsCWChanged(value); }

void KnobControl::setStepsVOX(int value)
{
    emit stepsVOXChanged(value);
    forEachObserver([value](KeyControlItem* o) { o->stepsVOX(value); });
}

void KnobControl::setStepsCOMP(int value)
{
    emit stepsCOMPChanged(value);
    forEachObserver([value](KeyControlItem* o) { o->stepsCOMP(value); });
}

void KnobControl::setStepsMON(int value) { emit stepsMONChanged(value); }

void KnobControl::setStepsNB1(int value)
{
    emit stepsNB1Changed(value);
    forEachObserver([value](KeyControlItem* o) { o->stepsNB1(value); });
}

void KnobControl::setStepsNB2(int value)
{
    emit stepsNB2Changed(value);
    forEachObserver([value](KeyControlItem* o) { o->stepsNB2(value); });
}

void KnobControl::setStepsPower(int value) { emit stepsPwrChanged(value); }
void KnobControl::setStepsAF(uint transceiver, int value) { emit stepsAFChanged(transceiver, value); }
void KnobControl::setStepsRF(uint transceiver, int value) { emit stepsRFChanged(transceiver, value); }
void KnobControl::setStepsSQL(uint transceiver, int value) { emit stepsSQLChanged(transceiver, value); }
// One tick counts as ten here and in setStepsWIDTH.
void KnobControl::setStepsSHIFT(uint transceiver, int value) { emit stepsSHIFTChanged(transceiver, value * 10); }
void KnobControl::setStepsWIDTH(uint transceiver, int value) { emit stepsWIDTHChanged(transceiver, value * 10); }
void KnobControl::setStepsTNFP(uint transceiver, int value) { emit stepsTNFPChanged(transceiver, value); }
void KnobControl::setStepsTNFW(uint transceiver, int value) { emit stepsTNFWChanged(transceiver, value); }
void KnobControl::setStepsRit(uint transceiver, int value) { emit stepsRitChanged(transceiver, value); }
void KnobControl::setStepsXit(uint transceiver, int value) { emit stepsXitChanged(transceiver, value); }
void KnobControl::setMultiStep(uint index, int value) { emit multiStep(index, value); }
void KnobControl::setShowSettings(bool state) { m_showSettings = state; }
bool KnobControl::showSettings() { return m_showSettings; }

void KnobControl::switchStep()
{
    // Steps through the ids and wraps from Step100 to Step0.
    m_stepId = (m_stepId <= Step50) ? m_stepId + 1 : Step0;
    emit stepChanged(m_stepId);
}

void KnobControl::setCurrentStepId(int index)
{
    // Clamps instead of refusing, and emits no stepChanged, unlike switchStep.
    m_stepId = std::max(static_cast<int>(Step0), std::min(static_cast<int>(Step100), index));
}

int KnobControl::currentStep()
{
    return kCurrentStep[m_stepId];
}

// ---------------------------------------------------------------------------------------

KnobAdaptiveValue::KnobAdaptiveValue()
{
    m_timer.start();
}

void KnobAdaptiveValue::setSteps(int steps)
{
    const int t = static_cast<int>(m_timer.elapsed());
    // After 400 ms without ticks the old speed is replaced by 0.1, the least that value() works
    // with.
    if (t >= 400)
        m_speed = 0.1f;
    const qint32 d = steps < 0 ? -1 : 1;
    float base;
    if (d == m_direction) {
        base = 0.94f * m_speed;
    } else {
        // A reversal forgets the speed and the offset not yet taken, so no leftover from the old
        // direction is sent the new way.
        m_speed = 0.0f;
        m_offset = 0.0f;
        base = 0.0f;
    }
    m_direction = d;
    const int n = std::abs(steps);
    const float k = calkGain(n, t);
    // With speed 0.1 and an unchanged direction, ten ticks within 40 ms give 0.6 + 0.094 = 0.694,
    // added unscaled; ten more give 1.252, which value() doubles, so the two add about 3.2.
    m_speed = 0.06f * (k * static_cast<float>(n)) + base;
    m_offset = m_offset + value();
    m_timer.restart();
}

float KnobAdaptiveValue::calkGain(int n, int ms) const
{
    // A single tick counts little, however quickly it follows.
    if (n == 1)
        return 0.1f;
    return ms <= 40 ? 1.0f : 0.1f;
}

float KnobAdaptiveValue::averaging(float x) const
{
    return 0.94f * m_speed + 0.06f * x;
}

float KnobAdaptiveValue::value() const
{
    const float a = std::max(std::fabs(m_speed), 0.1f);
    float factor;
    if (a < 1.2f)
        factor = 1;
    else if (a < 5)
        factor = 2;
    else if (a < 9)
        factor = 3;
    else if (a < 12)
        factor = 5;
    else if (a < 16)
        factor = 10;
    else if (a < 20)
        factor = 20;
    else if (a < 30)
        factor = 50;
    else
        factor = 250;
    // The factor jumps at the limits: 11.9 yields 59.5, while 12 yields 120.
    const float v = a * factor;
    return m_speed < 0 ? -v : v;
}

float KnobAdaptiveValue::getOffset()
{
    const float out = static_cast<float>(m_direction) * m_offset;
    m_offset = 0.0f;
    return out;
}

bool KnobAdaptiveValue::ready() const
{
    return std::fabs(m_offset) >= 1.0f;
}

KnobFixedValue::KnobFixedValue()
{
    m_timer.start();
}

void KnobFixedValue::setSteps(int steps)
{
    if (m_timer.elapsed() >= 400)
        m_value = 0.0f;
    m_direction = steps < 0 ? -1 : 1;
    const int n = std::abs(steps);
    const float x = n >= 2 ? static_cast<float>(n) : 0.1f * static_cast<float>(n);
    // The average is added to the old value, not stored in its place: from 0, two quick events of
    // 5 ticks give 0.5 and then 0.5 + 0.95 = 1.45, which is ready.
    m_value = m_value + averaging(x);
    m_timer.restart();
}

float KnobFixedValue::averaging(float x) const
{
    return 0.9f * m_value + 0.1f * x;
}

float KnobFixedValue::getOffset()
{
    // Only whole steps go out and the fraction is dropped: 2.7 turning down gives -2.
    const float out = static_cast<float>(m_direction) * std::trunc(m_value);
    m_value = 0.0f;
    return out;
}

bool KnobFixedValue::ready() const
{
    return std::fabs(m_value) >= 1.0f;
}
