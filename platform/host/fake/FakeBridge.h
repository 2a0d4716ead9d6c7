#pragma once
#include <memory>

#include "host/fake/FakeLineOut.h"
#include "host/fake/FakePcAudioStream.h"
#include "host/fake/FakeRadioNotchFilterControl.h"
#include "host/fake/FakeSignalAnalyzer.h"
#include "host/fake/FakeSoundOut.h"
#include "host/fake/FakeVac.h"
#include "file/IQRecorderConfigure.h"
#include "host/fake/Recorder.h"
#include "interfaces/BridgeAbstract.h"

namespace fakehost {

// The host's service locator with a fake behind every getter. The worker pool is a real one,
// small by default so that a test can fill its queues.
class FakeBridge : public BridgeAbstract
{
    Q_OBJECT

public:
    static tp::ThreadPoolOptions smallPool();

    explicit FakeBridge(const tp::ThreadPoolOptions& pool = smallPool(), QObject* parent = nullptr);
    ~FakeBridge() override;

    Recorder& calls() { return m_calls; }
    FakeSoundOut& fakeSoundOut() { return m_soundOut; }
    FakeVacManager& fakeVacManager() { return m_vacManager; }
    FakeLineOutManager& fakeLineOutManager() { return m_lineOutManager; }
    FakeSignalAnalyzer& fakeSignalAnalyzer() { return m_analyzer; }
    FakeRadioNotchFilterControl& fakeNotchControl() { return m_notch; }
    FakePcAudioStream& fakePcAudioStream() { return m_pcAudio; }
    IQRecorderConfigure& fakeIqRecorderConfigure() { return m_iqConfigure; }
    // How many connections one of the bridge's signals has, by its signature ("atuLock()").
    int receiverCount(const char* signal) const;

    void reserved0() override { m_calls.record("reserved0"); }
    void reserved1() override { m_calls.record("reserved1"); }
    SoundOutAbstract* soundOut() override;
    void reserved2() override { m_calls.record("reserved2"); }
    VacManagerAbstract* vacManager() override;
    LineOutManagerAbstract* lineOutManager() override;
    tp::HostThreadPool& threadPool() override;
    SignalAnalyzerAbstract& signalAnalyzer() override;
    IQRecorderConfigure* iqRecorderConfigure() override;
    RadioNotchFilterControlAbstract* radioNotchFilterControl() override;
    PcAudioStreamAbstract* pcAudioStream() override;

private:
    Recorder m_calls;
    FakeSoundOut m_soundOut;
    FakeVacManager m_vacManager;
    FakeLineOutManager m_lineOutManager;
    FakeSignalAnalyzer m_analyzer;
    FakeRadioNotchFilterControl m_notch;
    FakePcAudioStream m_pcAudio;
    IQRecorderConfigure m_iqConfigure;
    std::unique_ptr<tp::HostThreadPool> m_pool;
};

} // namespace fakehost
