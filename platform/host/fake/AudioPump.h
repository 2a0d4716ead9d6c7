#pragma once
#include <QtGlobal>
#include <qnamespace.h>
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "interfaces/AudioCallback.h"

namespace fakehost {

// One callback invocation as the endpoint saw it.
struct CallbackRun
{
    bool result = false;
    std::vector<float> out;
    Qt::HANDLE thread = nullptr;
};

// The audio thread of a fake endpoint: keeps its own copy of the installed callback and calls
// it from a thread of its own with the buffer size and channel counts a test chooses.
class AudioPump
{
public:
    ~AudioPump();

    void setCallback(AudioCallback callback);
    // False for none or an empty callable (what deinit installs).
    bool hasCallback() const;
    // A copy of the installed callable: what the audio thread has in hand once it took it, and
    // may still call after a new one was installed.
    AudioCallback callback() const;

    // Calls the callback `times` times on a fresh thread, input frames filled with inputValue,
    // and returns what each call produced. An empty callable yields false and silence.
    std::vector<CallbackRun> run(std::size_t frames, std::size_t inChannels, std::size_t outChannels,
                                 int times = 1, float inputValue = 0.0f);

    // What a streaming call produced, interleaved frames of outChannels, handed over on the
    // pump's thread right after the call: a host's sound card playing it.
    using Sink = std::function<void(const std::vector<float>& out, std::size_t outChannels)>;
    // Set before start(); an empty sink drops the output.
    void setSink(Sink sink);
    // What a streaming call gets as input, interleaved frames of inChannels, filled on the pump's
    // thread right before the call: the host's microphone on the card's input. Set before
    // start(); without one the input is silence.
    using Source = std::function<void(std::vector<float>& in, std::size_t inChannels)>;
    void setSource(Source source);

    // Keeps calling from one thread every periodMs until stop(), on a schedule kept from the
    // first call as a sound card's clock keeps it: a late call is followed by the next at once.
    void start(std::size_t frames, std::size_t inChannels, std::size_t outChannels, int periodMs);
    void stop();
    int streamedCalls() const { return m_streamed.load(); }

private:
    CallbackRun callOnce(std::vector<float>& in, std::size_t frames, std::size_t inChannels,
                         std::size_t outChannels);

    mutable std::mutex m_mutex;
    AudioCallback m_callback;
    Sink m_sink;
    Source m_source;
    std::thread m_streamer;
    std::atomic<bool> m_streaming{false};
    std::atomic<int> m_streamed{0};
};

} // namespace fakehost
