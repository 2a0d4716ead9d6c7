/*
 * Reduces the receiver settings to one wide-or-not answer and emits lpfEnabled when it changes.
 * The setters drop a repeated value, store a new one and call update(false), which runs compute()
 * and compares the result with lpfState. Values are stored in both modes, so switching to
 * automatic uses the current ones at once.
 */
#include "DeviceFilterControl.h"

#include "FunctionsZavrin2DX.h"

#include <QDebug>

namespace
{

// Both receivers start on the same frequency, so they count as one band until one is tuned.
constexpr double kStartFreqHz = 1900000.0;

} // namespace

DeviceFilterControl::DeviceFilterControl(FunctionsZavrin2DX* functions, QObject* parent)
    : QObject(parent)
    , rxFreq(kMaxReceivers, kStartFreqHz)
    , downConverter(kMaxReceivers, 0.0)
    , functions(functions)
{
    if (!functions)
        qWarning()
            << "DeviceFilterControl::DeviceFilterControl(): no capability object; every receiver counts as "
               "outside the amateur bands";
}

void DeviceFilterControl::setReceivers(unsigned int n)
{
    if (n > kMaxReceivers) {
        // The old count stays: compute() indexes the vectors by receiver, and they hold only
        // kMaxReceivers entries.
        qWarning() << "DeviceFilterControl::setReceivers():" << n << "receivers asked for, at most"
                   << kMaxReceivers << "are served; keeping" << receivers;
        return;
    }
    // No receiver at all is taken as one: the device always listens on receiver 0.
    const unsigned int count = n == 0 ? 1 : n;
    if (count == receivers)
        return;
    receivers = count;
    update(false);
}

void DeviceFilterControl::setBandScopeEnable(bool on)
{
    if (on == bandScope)
        return;
    bandScope = on;
    update(false);
}

void DeviceFilterControl::setLpf(bool on)
{
    if (on == lpf)
        return;
    lpf = on;
    update(false);
}

void DeviceFilterControl::setAutoMode(bool on)
{
    if (on == autoMode)
        return;
    autoMode = on;
    update(false);
}

void DeviceFilterControl::setPerReceiver(
    QVector<double>& values, unsigned int receiver, unsigned int channel, double hz)
{
    if (receiver >= kMaxReceivers || channel != 0)
        return;
    if (values[int(receiver)] == hz)
        return;
    values[int(receiver)] = hz;
    update(false);
}

void DeviceFilterControl::setRxFreq(unsigned int receiver, unsigned int channel, double hz)
{
    setPerReceiver(rxFreq, receiver, channel, hz);
}

void DeviceFilterControl::setDownConverter(unsigned int receiver, unsigned int channel, double hz)
{
    setPerReceiver(downConverter, receiver, channel, hz);
}

int DeviceFilterControl::bandOf(unsigned int receiver) const
{
    // Every receiver gets the same -1, so the band comparison finds no difference.
    if (!functions)
        return -1;
    // The offset gives the frequency on the air: 28 MHz with a 116 MHz converter is looked up as
    // 144 MHz.
    return functions->getBandFromFreq(rxFreq[int(receiver)] + downConverter[int(receiver)]);
}

bool DeviceFilterControl::compute() const
{
    if (!autoMode)
        return lpf;
    if (bandScope)
        return true;
    if (receivers == 1)
        return false;
    const int first = bandOf(0);
    for (unsigned int i = 1; i < receivers; ++i) {
        if (bandOf(i) != first)
            return true;
    }
    return false;
}

void DeviceFilterControl::update(bool force)
{
    const bool wide = compute();
    // A forced call emits even when nothing changed.
    if (!force && wide == lpfState)
        return;
    lpfState = wide;
    emit lpfEnabled(wide);
}

void DeviceFilterControl::update()
{
    update(false);
}
