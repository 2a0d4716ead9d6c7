#pragma once
#include <atomic>

#include "host/fake/Recorder.h"
#include "interfaces/AudioServerAbstract.h"
#include "interfaces/IqServerAbstract.h"

namespace fakehost {

// The IQ server: records each block (receiver, count, first sample) and answers chosen states.
class FakeIqServer : public IqServerAbstract
{
    Q_OBJECT

public:
    using IqServerAbstract::IqServerAbstract;

    Recorder& calls() { return m_calls; }
    void setActive(bool active) { m_active.store(active); }
    void setMode(int mode) { m_mode.store(mode); }

    void writeIq(std::size_t receiver, Tamrel::complex<double>* data, std::size_t count) override;
    void reserved0() override { m_calls.record("reserved0"); }
    void reserved1() override { m_calls.record("reserved1"); }
    bool isActive() override;
    void reserved2() override { m_calls.record("reserved2"); }
    int mode() override;

private:
    Recorder m_calls;
    std::atomic<bool> m_active{false};
    std::atomic<int> m_mode{0};
};

// The audio server: records receive audio, fills transmit requests with a chosen level.
class FakeAudioServer : public AudioServerAbstract
{
    Q_OBJECT

public:
    using AudioServerAbstract::AudioServerAbstract;

    Recorder& calls() { return m_calls; }
    void setActive(bool active) { m_active.store(active); }
    // readTx answers false until a level is set, then fills re and im with it.
    void setTxLevel(double level)
    {
        m_txLevel.store(level);
        m_hasTx.store(true);
    }

    void setSampleRate(double rate) override { m_calls.record("setSampleRate", rate); }
    bool isActive(unsigned int index) override;
    void writeRx(unsigned int receiver, Tamrel::complex<double>* data, unsigned int count) override;
    bool readTx(unsigned int transmitter, Tamrel::complex<double>* data, std::size_t count) override;
    void startTx() override { m_calls.record("startTx"); }
    void txBlock(unsigned int transmitter, float value) override { m_calls.record("txBlock", transmitter, value); }

private:
    Recorder m_calls;
    std::atomic<bool> m_active{false};
    std::atomic<bool> m_hasTx{false};
    std::atomic<double> m_txLevel{0.0};
};

} // namespace fakehost
