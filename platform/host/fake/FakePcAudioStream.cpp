/*
 * Plays the PC audio stream from memory: samples queued by a test leave through read(), and
 * samples given to write() pile up until written() copies them out. One mutex guards both buffers
 * and the listener list. Listener callbacks run on a copy of the list with the mutex released, so
 * a callback may call back into the stream without deadlock.
 */
#include "host/fake/FakePcAudioStream.h"

#include <thread>

namespace fakehost {

void FakePcAudioStream::queueFrames(const std::vector<float>& interleaved)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_input.insert(m_input.end(), interleaved.begin(), interleaved.end());
}

std::vector<float> FakePcAudioStream::written() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_written;
}

std::size_t FakePcAudioStream::listenerCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_listeners.size();
}

std::vector<std::shared_ptr<tq::audio::AudioEventListenerAbstract>> FakePcAudioStream::listeners() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_listeners;
}

void FakePcAudioStream::notifyListeners()
{
    const auto targets = listeners();
    // The lambda holds the local list by reference, so the join below must come before the return.
    std::thread stream([&] {
        for (const auto& l : targets)
            l->notify();
    });
    stream.join();
}

void FakePcAudioStream::setEnable(bool enable)
{
    for (const auto& l : listeners())
        l->setEnable(enable);
}

void FakePcAudioStream::setVoxThreshold(float threshold)
{
    for (const auto& l : listeners())
        l->setVoxThreshold(threshold);
}

// A frame is two floats, left and right: 480 frames append 960 values. The call is recorded even
// when null data makes it fail.
bool FakePcAudioStream::write(std::size_t frames, const float* data)
{
    m_calls.record("write", quint64(frames));
    if (!data)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_written.insert(m_written.end(), data, data + 2 * frames);
    return true;
}

// All or nothing: 480 frames need 960 queued floats, and with 959 the queue and the caller's
// buffer stay untouched.
bool FakePcAudioStream::read(std::size_t frames, float* data)
{
    m_calls.record("read", quint64(frames));
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!data || m_input.size() < 2 * frames)
        return false;
    for (std::size_t i = 0; i < 2 * frames; ++i) {
        data[i] = m_input.front();
        m_input.pop_front();
    }
    return true;
}

void FakePcAudioStream::addListener(std::shared_ptr<tq::audio::AudioEventListenerAbstract> listener)
{
    m_calls.record("addListener");
    std::lock_guard<std::mutex> lock(m_mutex);
    m_listeners.push_back(std::move(listener));
}

} // namespace fakehost
