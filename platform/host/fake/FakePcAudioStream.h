#pragma once
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "host/fake/Recorder.h"
#include "interfaces/PcAudioStreamAbstract.h"

namespace fakehost {

// The PC audio stream: hands out frames a test queued, keeps what is written, and calls its
// listeners from a thread of its own.
class FakePcAudioStream : public PcAudioStreamAbstract
{
public:
    Recorder& calls() { return m_calls; }
    // Queues interleaved stereo frames for read().
    void queueFrames(const std::vector<float>& interleaved);
    std::vector<float> written() const;
    std::size_t listenerCount() const;
    // Calls notify() of every listener once, on a fresh thread, and waits for it.
    void notifyListeners();
    void setEnable(bool enable);
    void setVoxThreshold(float threshold);

    bool write(std::size_t frames, const float* data) override;
    bool read(std::size_t frames, float* data) override;
    void reserved0() override { m_calls.record("reserved0"); }
    void reserved1() override { m_calls.record("reserved1"); }
    void reserved2() override { m_calls.record("reserved2"); }
    void reserved3() override { m_calls.record("reserved3"); }
    void reserved4() override { m_calls.record("reserved4"); }
    void reserved5() override { m_calls.record("reserved5"); }
    void reserved6() override { m_calls.record("reserved6"); }
    void addListener(std::shared_ptr<tq::audio::AudioEventListenerAbstract> listener) override;

private:
    std::vector<std::shared_ptr<tq::audio::AudioEventListenerAbstract>> listeners() const;

    Recorder m_calls;
    mutable std::mutex m_mutex;
    std::deque<float> m_input;
    std::vector<float> m_written;
    std::vector<std::shared_ptr<tq::audio::AudioEventListenerAbstract>> m_listeners;
};

} // namespace fakehost
