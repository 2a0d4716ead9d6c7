// The keying half of TrxControl: CW state, VAC rule, transmit frequency and keyer inputs.
#include "TrxControl.h"

#include <cmath>

#include "Control/trx/CwControlAbstract.h"
#include "Control/trx/MonControl.h"
#include "Control/trx/TrxDspAbstract.h"
#include "Control/trx/TrxEnableControl.h"

using Mode = DeviceFunctionsAbstract::Mode;

// ---- FreqTimeout ----

FreqTimeout::FreqTimeout(QObject* parent)
    : QObject(parent)
{
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, this, &FreqTimeout::update);
    timer.stop();
    timer.setInterval(kCoalesceMs);
    // immediate begins as true, so the timer stays idle until setImmediate(false) is called.
    if (!immediate)
        timer.start();
}

void FreqTimeout::setImmediate(bool on)
{
    immediate = on;
    if (on) {
        timer.stop();
        // A value still waiting for the stopped tick would otherwise never go out.
        update();
    } else {
        // The timer repeats: while break-in is on it ticks every 40 ms, and update returns at once
        // when nothing is pending.
        timer.start();
    }
}

void FreqTimeout::publish(double hz)
{
    // The comparison multiplies instead of dividing, so zero needs no special case: 0 against 0
    // counts as equal, 0 against 7 MHz does not. At 14 MHz the tolerance is 0.000014 Hz.
    if (std::abs(hz - frequency) * 1e12 <= std::min(std::abs(hz), std::abs(frequency)))
        return;
    frequency = hz;
    pending = true;
    if (immediate) {
        emit frequencyChanged(hz);
        pending = false;
    } else {
        // Restarting moves the tick to 40 ms after the latest change: values published at 0, 30
        // and 60 ms produce one signal, at 100 ms, with the last value.
        timer.stop();
        timer.start();
    }
}

void FreqTimeout::publishForced(double hz)
{
    publish(hz);
    // This sends the held frequency, which may differ from hz by the tolerance in publish. In
    // delayed mode pending stays set, so a changed value goes out now and again on the next tick.
    emit frequencyChanged(frequency);
}

void FreqTimeout::update()
{
    if (!pending)
        return;
    // Cleared before the signal, so that a slot which publishes a new value in delayed mode sets
    // it again and that value still goes out.
    pending = false;
    emit frequencyChanged(frequency);
}

// ---- Settings ----

void TrxControl::setCw(const SDR::CwParam& param)
{
    if (cwParam == param)
        return;
    // The parameters and the channel's break-in flag must be stored before the two updates below,
    // which derive their results from them. Only channel current takes the flag; the other channel
    // keeps its own.
    cwParam = param;
    freqTimeout.setImmediate(!param.breakIn);
    channels[current].breakIn = param.breakIn;
    updateCwState();
    updateTxFreqState();
}

void TrxControl::setDigOffset(double& offset, int hz)
{
    // An int converts to double exactly, so the equality test is reliable here.
    if (double(hz) == offset)
        return;
    offset = hz;
    updateCwState();
    updateTxFreqState();
}

void TrxControl::setDigLOffset(int hz) { setDigOffset(digLOffset, hz); }
void TrxControl::setDigUOffset(int hz) { setDigOffset(digUOffset, hz); }

void TrxControl::setDrive(unsigned int ch, float value)
{
    if (ch < kChannels)
        drives[ch] = value;
}

void TrxControl::setTuneDrive(unsigned int ch, float value)
{
    if (ch < kChannels)
        tuneDrives[ch] = value;
}

float TrxControl::drive(unsigned int ch) const
{
    return ch < kChannels ? drives[ch] : 0.0f;
}

float TrxControl::tuneDrive(unsigned int ch) const
{
    return ch < kChannels ? tuneDrives[ch] : 0.0f;
}

bool TrxControl::rxFromCW() const
{
    // The timer is invalid until first started, which reads as "no recent CW". After that 49 ms is
    // still inside the window and 50 ms is not.
    return cwEndTime.isValid() && cwEndTime.elapsed() < kRxFromCwWindowMs;
}

// ---- Derived states ----

void TrxControl::updateCwState()
{
    const PttChannel& cur = channels[current];
    const int m = moxChannel();
    const int t = toneChannel();
    // Working on a copy keeps the user's own enable and break-in settings in cwParam, while the
    // branches below override them for the present state.
    cwEffective = cwParam;
    if (m < 0 && t < 0) {
        // In receive the transceiver's keyer may break in on a CW-capable mode.
        const bool breakIn = cur.cwMode && cur.breakIn && current < activeChannels()
            && trxEnable->isTxEnabled(current);
        cwEffective.enable = breakIn || cur.cwMode;
        cwEffective.breakIn = breakIn;
    } else if (t >= 0) {
        cwEffective.enable = false;
        cwEffective.breakIn = false;
    } else {
        // With channel 0 current, in USB and held by the CW flag alone, both results are true.
        // Once the GUI joins as a holder, both become false; in CW modulation enable would stay
        // true.
        const bool keyOnly = onlyKey(unsigned(m));
        cwEffective.enable = channels[m].modulation == DeviceFunctionsAbstract::CW || (cur.cwMode && keyOnly);
        cwEffective.breakIn = keyOnly;
    }
    emit cwState(cwEffective);
    const bool sideband
        = cur.modulation == DeviceFunctionsAbstract::LSB || cur.modulation == DeviceFunctionsAbstract::USB;
    dsp->setTxCwInSsb(isTX(current) && sideband && cur.breakIn && onlyKey(current));
}

void TrxControl::updateVacState()
{
    const int m = moxChannel();
    if (m < 0) {
        dsp->setVacPtt(false);
        monControl->setVacTxEnable(false);
        return;
    }
    const PttChannel& c = channels[m];
    switch (c.modulation) {
    // These modes leave both switches as the last call set them.
    case DeviceFunctionsAbstract::CW:
    case DeviceFunctionsAbstract::WFM:
    case DeviceFunctionsAbstract::DRM:
        return;
    default:
        break;
    }
    // Cable or audio-server audio only for the host's serial/CAT PTTs and the serial keyer.
    const bool vac = c.pttCOM || c.pttCOM2 || pttSecondaryKey;
    dsp->setVacPtt(vac);
    monControl->setVacTxEnable(vac);
}

void TrxControl::updateTxFreqState()
{
    const double pitch = cwParam.pitch;
    const int m = moxChannel();
    if (m >= 0) {
        const PttChannel& c = channels[m];
        const double f = trxEnable->getTxFreq(unsigned(m));
        // Unlike onlyKey, this test also passes when no source holds the channel at all. That is
        // why the shift below looks at pttCW again.
        if (c.cwMode && c.breakIn && (holders(unsigned(m)) & ~bit(CW)) == 0) {
            // The transceiver sends the key's carrier itself: its frequency sits on the pitch.
            const double shift = pttCW ? pitch : 0.0;
            if (c.modulation == DeviceFunctionsAbstract::CW)
                setTxFrequency(f);
            else if (c.modulation == DeviceFunctionsAbstract::LSB)
                setTxFrequency2(f - shift);
            else
                setTxFrequency2(f + shift);
            return;
        }
        // The two offsets work in opposite directions: DIGL moves the transmitted frequency up by
        // its offset, DIGU moves it down.
        if (c.modulation == DeviceFunctionsAbstract::DIGL)
            setTxFrequency(f + digLOffset);
        else if (c.modulation == DeviceFunctionsAbstract::DIGU)
            setTxFrequency(f - digUOffset);
        else
            setTxFrequency(f);
        return;
    }
    const PttChannel& cur = channels[current];
    // In receive a frequency is prepared only for break-in; otherwise the last one published stays
    // in force.
    if (!cur.cwMode || !cur.breakIn)
        return;
    const double f = trxEnable->getTxFreq(current);
    // The pitch is applied already in receive, so the frequency is in place when the key goes
    // down: the keyed branch above computes the same sum.
    const double shift = cwParam.breakIn ? pitch : 0.0;
    if (cur.modulation == DeviceFunctionsAbstract::CW)
        setTxFrequency(f);
    else if (cur.modulation == DeviceFunctionsAbstract::LSB)
        setTxFrequency2(f - shift);
    else
        setTxFrequency2(f + shift);
}

void TrxControl::updateToneFreqState()
{
    const int t = toneChannel();
    // With no tune carrier the index is out of range and the frequency 0.
    setTxFrequency(trxEnable->getToneFreq(t >= 0 ? unsigned(t) : kChannels));
}

void TrxControl::setTxFrequency(double hz)
{
    freqTimeout.publish(hz);
}

void TrxControl::setTxFrequency2(double hz)
{
    freqTimeout.publishForced(hz);
}

// ---- Keyers ----
// The device is keyed for a channel only while it transmits, or, when none does, for channel
// current. The serial keyer's slots run on the host's timer thread: they touch only atomics.

TrxControl::KeyRoute TrxControl::keyRoute(unsigned trx, bool reportWhenIdle) const
{
    if (toneChannel() >= 0)
        return KeyRoute::Drop;
    const int m = moxChannel();
    // A transmitting channel takes precedence over current, so a key for any other channel cannot
    // reach the device during a transmission.
    const unsigned keyed = m >= 0 ? unsigned(m) : current;
    if (trx == keyed)
        return KeyRoute::KeyAndReport;
    // reportWhenIdle matters only in receive, for a channel other than current. With current 0 and
    // trx 1, setKeyer_CAT passes false and gets Nothing, while setKeyer_ECoder passes true and
    // gets Report.
    return m >= 0 || reportWhenIdle ? KeyRoute::Report : KeyRoute::Nothing;
}

void TrxControl::keyDevice(KeyRoute route, unsigned trx, bool key)
{
    if (route == KeyRoute::KeyAndReport) {
        // One load serves both the null test and the call. Before an input is registered, the key
        // is still reported by signal.
        if (CwControlAbstract* control = cwControl.load())
            control->setKeyer(key);
    }
    if (route == KeyRoute::KeyAndReport || route == KeyRoute::Report)
        emit keyerProg(trx, key);
}

void TrxControl::keyDevice(KeyRoute route, unsigned trx, bool dashOn, bool dotOn)
{
    if (route == KeyRoute::KeyAndReport) {
        if (CwControlAbstract* control = cwControl.load())
            control->setKeyer(dashOn, dotOn);
    }
    if (route == KeyRoute::KeyAndReport || route == KeyRoute::Report)
        emit keyerProg(trx, dashOn, dotOn);
}

void TrxControl::setKeyer_SecondaryKey(unsigned int trx, bool key)
{
    // The first port acts on channel current whatever transceiver it names.
    const int m = moxChannel();
    // trx only selects the keyDown flag; the key itself is routed to current. The range check
    // protects that array access.
    if (trx >= kChannels || (m >= 0 && unsigned(m) != current))
        return;
    const KeyRoute route = keyRoute(current, true);
    if (route == KeyRoute::Drop)
        return;
    channels[trx].keyDown = key;
    keyDevice(route, current, key);
}

void TrxControl::setKeyer_SecondaryKey(unsigned int, bool dashOn, bool dotOn)
{
    const int m = moxChannel();
    if (m >= 0 && unsigned(m) != current)
        return;
    // The paddle form leaves keyDown alone; only the straight key form records it.
    const KeyRoute route = keyRoute(current, true);
    if (route != KeyRoute::Drop)
        keyDevice(route, current, dashOn, dotOn);
}

void TrxControl::setKeyer_SecondaryKey2(unsigned int trx, bool key)
{
    setKeyer_CAT(trx, key);
}

void TrxControl::setKeyer_SecondaryKey2(unsigned int trx, bool dashOn, bool dotOn)
{
    setKeyer_CAT(trx, dashOn, dotOn);
}

void TrxControl::setKeyer_CAT(unsigned int trx, bool key)
{
    if (trx >= kChannels)
        return;
    const KeyRoute route = keyRoute(trx, false);
    if (route == KeyRoute::Drop)
        return;
    // Stored even when the route is Nothing: a key for the idle, non-current channel marks that
    // channel as held without keying the device or emitting a signal.
    channels[trx].keyDown = key;
    keyDevice(route, trx, key);
}

void TrxControl::setKeyer_CAT(unsigned int trx, bool dashOn, bool dotOn)
{
    keyDevice(keyRoute(trx, false), trx, dashOn, dotOn);
}

void TrxControl::setKeyer_ECoder(unsigned int trx, bool key)
{
    // No keyDown is written on this path, so this key does not mark the channel as held.
    keyDevice(keyRoute(trx, true), trx, key);
}

void TrxControl::setKeyer_ECoder(unsigned int trx, bool dashOn, bool dotOn)
{
    keyDevice(keyRoute(trx, true), trx, dashOn, dotOn);
}

void TrxControl::setDash(bool on)
{
    // During a tune carrier the change is dropped before dash is stored, so the same level
    // reported afterwards still counts as a change.
    if (on == dash || toneChannel() >= 0)
        return;
    dash = on;
    const int m = moxChannel();
    emit keyerProg(m >= 0 ? unsigned(m) : current, dash, dot);
}

void TrxControl::setDot(bool on)
{
    if (on == dot || toneChannel() >= 0)
        return;
    dot = on;
    const int m = moxChannel();
    // Both contacts travel in each report, so a receiver gets the full paddle state whichever one
    // changed.
    emit keyerProg(m >= 0 ? unsigned(m) : current, dash, dot);
}
