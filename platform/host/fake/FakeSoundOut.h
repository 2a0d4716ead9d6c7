#pragma once
#include <memory>

#include "host/fake/AudioPump.h"
#include "host/fake/FakeCwCore.h"
#include "host/fake/Recorder.h"
#include "interfaces/SoundOutAbstract.h"

namespace fakehost {

// The computer's sound output: its audio thread is an AudioPump, open()/close() raise its signals.
class FakeSoundOut : public SoundOutAbstract
{
    Q_OBJECT

public:
    explicit FakeSoundOut(QObject* parent = nullptr);

    Recorder& calls() { return m_calls; }
    AudioPump& audio() { return m_audio; }
    std::shared_ptr<FakeCwCore> fakeCwCore() const { return m_cwCore; }
    // Puts a new engine in place, as a host that rebuilt its side tone would.
    void replaceCwCore() { m_cwCore = std::make_shared<FakeCwCore>(); }

    void open() { emit opened(); }
    void close() { emit closed(); }

    void setCallback(AudioCallback callback) override;
    void reserved0() override { m_calls.record("reserved0"); }
    void reserved1() override { m_calls.record("reserved1"); }
    void reserved2() override { m_calls.record("reserved2"); }
    void reserved3() override { m_calls.record("reserved3"); }
    void setLevel(float level) override { m_calls.record("setLevel", level); }
    void reserved4() override { m_calls.record("reserved4"); }
    std::shared_ptr<CwCoreAbstract> cwCore() override;

private:
    Recorder m_calls;
    AudioPump m_audio;
    std::shared_ptr<FakeCwCore> m_cwCore;
};

} // namespace fakehost
