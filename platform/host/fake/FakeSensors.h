/*
 * Stands in for the sensor hub without holding any reading: what a setter gets lives on only in
 * the recorder and in the signal it raises. The setters that raise signals are defined in the
 * source file; those with a body here are recorded and do nothing else. A test therefore checks
 * the log for calls and the signals for values passed on.
 */
#pragma once
#include "host/fake/Recorder.h"
#include "interfaces/SensorsAbstract.h"

namespace fakehost {

// The meter hub: records every reading with its thread and raises the matching change signal.
class FakeSensors : public SensorsAbstract
{
    Q_OBJECT

public:
    using SensorsAbstract::SensorsAbstract;

    // The live log, not a copy: the reference is good only as long as this object lives.
    Recorder& calls() { return m_calls; }

    void setRxAdc(uint receiver, float re, float im) override;
    // The reserved entries log their own names, so a test can see that one was called.
    void reserved0() override { m_calls.record("reserved0"); }
    void setRxDbm(uint receiver, uint channel, float value) override;
    void reserved1() override { m_calls.record("reserved1"); }
    void setPowerRms(float value) override;
    void reserved2() override { m_calls.record("reserved2"); }
    void setPowerPeak(float value) override;
    void reserved3() override { m_calls.record("reserved3"); }
    void setPowerSwr(float value) override;
    void reserved4() override { m_calls.record("reserved4"); }
    void setU(float value) override;
    void reserved5() override { m_calls.record("reserved5"); }
    void setI(float value) override;
    void reserved6() override { m_calls.record("reserved6"); }
    void setTemperature(float value) override;
    void reserved7() override { m_calls.record("reserved7"); }
    void setWfmStereo(uint receiver, bool state) override;
    void reserved8() override { m_calls.record("reserved8"); }
    void setEnableU(bool enable) override;
    void reserved9() override { m_calls.record("reserved9"); }
    void setEnableI(bool enable) override;
    void reserved10() override { m_calls.record("reserved10"); }
    // Recorded only: switching the sensors off here does not stop the setters above from emitting.
    void setEnableSensors(bool enable) override { m_calls.record("setEnableSensors", enable); }
    void reserved11() override { m_calls.record("reserved11"); }

public slots:
    void setSwrCoeff(float value) override { m_calls.record("setSwrCoeff", value); }

private:
    Recorder m_calls;
};

} // namespace fakehost
