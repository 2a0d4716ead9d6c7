/*
 * Imitates the test stand with a recorder and four atomics. The setters for Upit, Ipit and Pwr log
 * the call and keep the value for the getter of the same name; the switches and the generator
 * frequency are only logged. Getters leave no trace in the log, so a test can read values without
 * disturbing its counts.
 */
#pragma once
#include <atomic>

#include "host/fake/Recorder.h"
#include "interfaces/StendAbstract.h"

namespace fakehost {

// The factory test stand: records the hooks and reads back the values it was given.
class FakeStend : public StendAbstract
{
    Q_OBJECT

public:
    using StendAbstract::StendAbstract;

    Recorder& calls() { return m_calls; }
    // For the test: the stand's interface here has only a getter for this value, so it is set from
    // outside and not recorded.
    void setSwr(double swr) { m_swr.store(swr); }

public slots:
    void setPTT(bool state) override { m_calls.record("setPTT", state); }
    void setMH31PTT(bool state) override { m_calls.record("setMH31PTT", state); }
    void setDASH(bool state) override { m_calls.record("setDASH", state); }
    void setDOT(bool state) override { m_calls.record("setDOT", state); }
    // Answers false for every bit; only the question is logged.
    bool extCtrl(uint bit) override
    {
        m_calls.record("extCtrl", bit);
        return false;
    }
    void setGeneratorFreq(double freq) override { m_calls.record("setGeneratorFreq", freq); }
    void setUpit(double value) override
    {
        m_calls.record("setUpit", value);
        m_upit.store(value);
    }
    double Upit() override { return m_upit.load(); }
    void setIpit(double value) override
    {
        m_calls.record("setIpit", value);
        m_ipit.store(value);
    }
    double Ipit() override { return m_ipit.load(); }
    double Swr() override { return m_swr.load(); }
    void setPwr(double value) override
    {
        m_calls.record("setPwr", value);
        m_pwr.store(value);
    }
    double Pwr() override { return m_pwr.load(); }
    void setAtt(bool state) override { m_calls.record("setAtt", state); }
    void setUpitIpitMode(bool enable) override { m_calls.record("setUpitIpitMode", enable); }

private:
    Recorder m_calls;
    std::atomic<double> m_upit{0.0};
    std::atomic<double> m_ipit{0.0};
    // Starts at 1.0, the ratio of a perfect match and the lowest one possible, where the other
    // values start at 0.
    std::atomic<double> m_swr{1.0};
    std::atomic<double> m_pwr{0.0};
};

} // namespace fakehost
