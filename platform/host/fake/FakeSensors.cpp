/*
 * Turns each reading into a log entry and then a change signal with the same arguments. Recording
 * comes first, so a directly connected slot already finds the call in the log. No value is kept or
 * compared, so setting the same reading twice emits twice, and receiver and channel numbers pass
 * through unchecked. Directly connected slots run on the thread that called the setter.
 */
#include "host/fake/FakeSensors.h"

namespace fakehost {

void FakeSensors::setRxAdc(uint receiver, float re, float im)
{
    m_calls.record("setRxAdc", receiver, re, im);
    emit rxAdcChanged(receiver, re, im);
}

void FakeSensors::setRxDbm(uint receiver, uint channel, float value)
{
    m_calls.record("setRxDbm", receiver, channel, value);
    emit rxDbmChanged(receiver, channel, value);
}

void FakeSensors::setPowerRms(float value)
{
    m_calls.record("setPowerRms", value);
    emit powerRmsChanged(value);
}

void FakeSensors::setPowerPeak(float value)
{
    m_calls.record("setPowerPeak", value);
    emit powerPeakChanged(value);
}

void FakeSensors::setPowerSwr(float value)
{
    m_calls.record("setPowerSwr", value);
    emit powerSwrChanged(value);
}

void FakeSensors::setU(float value)
{
    m_calls.record("setU", value);
    emit uChanged(value);
}

void FakeSensors::setI(float value)
{
    m_calls.record("setI", value);
    emit iChanged(value);
}

void FakeSensors::setTemperature(float value)
{
    m_calls.record("setTemperature", value);
    emit temperatureChanged(value);
}

void FakeSensors::setWfmStereo(uint receiver, bool state)
{
    m_calls.record("setWfmStereo", receiver, state);
    emit wfmStereoChanged(receiver, state);
}

void FakeSensors::setEnableU(bool enable)
{
    m_calls.record("setEnableU", enable);
    emit enableUChanged(enable);
}

void FakeSensors::setEnableI(bool enable)
{
    m_calls.record("setEnableI", enable);
    emit enableIChanged(enable);
}

} // namespace fakehost
