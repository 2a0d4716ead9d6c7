#include "host/fake/AudioPump.h"

#include <QThread>

#include <pthread.h>

#include <chrono>

namespace fakehost {

AudioPump::~AudioPump()
{
    stop();
}

void AudioPump::setCallback(AudioCallback callback)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_callback = std::move(callback);
}

bool AudioPump::hasCallback() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<bool>(m_callback);
}

AudioCallback AudioPump::callback() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_callback;
}

CallbackRun AudioPump::callOnce(std::vector<float>& in, std::size_t frames, std::size_t inChannels,
                                std::size_t outChannels)
{
    // Called outside the lock, as a host's audio thread would: setCallback does not wait for it.
    const AudioCallback callback = this->callback();
    CallbackRun run;
    run.thread = QThread::currentThreadId();
    run.out.assign(frames * outChannels, 0.0f);
    if (callback)
        run.result = callback(in, run.out, inChannels, outChannels);
    return run;
}

std::vector<CallbackRun> AudioPump::run(std::size_t frames, std::size_t inChannels,
                                        std::size_t outChannels, int times, float inputValue)
{
    std::vector<CallbackRun> runs;
    std::thread audio([&] {
        for (int i = 0; i < times; ++i) {
            std::vector<float> in(frames * inChannels, inputValue);
            runs.push_back(callOnce(in, frames, inChannels, outChannels));
        }
    });
    audio.join();
    return runs;
}

void AudioPump::setSink(Sink sink)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sink = std::move(sink);
}

void AudioPump::setSource(Source source)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_source = std::move(source);
}

void AudioPump::start(std::size_t frames, std::size_t inChannels, std::size_t outChannels, int periodMs)
{
    stop();
    m_streaming.store(true);
    Sink sink;
    Source source;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        sink = m_sink;
        source = m_source;
    }
    m_streamer = std::thread([=] {
        // Named, so that what the host's audio thread costs is told apart from the plug-in's.
        pthread_setname_np(pthread_self(), "hostAudio");
        // A sound card's clock: a call every period on the whole, however long each call took,
        // so the plug-in's resamplers see the card's own rate; after a stall of many periods the
        // card starts afresh from now, as after an underrun, instead of catching up in a burst.
        using Clock = std::chrono::steady_clock;
        const auto period = std::chrono::milliseconds(periodMs);
        constexpr int kResyncPeriods = 10;
        auto due = Clock::now();
        std::vector<float> in(frames * inChannels, 0.0f);
        while (m_streaming.load()) {
            if (source)
                source(in, inChannels);
            const CallbackRun run = callOnce(in, frames, inChannels, outChannels);
            if (sink)
                sink(run.out, outChannels);
            m_streamed.fetch_add(1);
            due += period;
            const auto now = Clock::now();
            if (now - due > kResyncPeriods * period)
                due = now;
            std::this_thread::sleep_until(due);
        }
    });
}

void AudioPump::stop()
{
    m_streaming.store(false);
    if (m_streamer.joinable())
        m_streamer.join();
}

} // namespace fakehost
