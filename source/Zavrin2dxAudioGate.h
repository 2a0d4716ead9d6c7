#pragma once
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "interfaces/AudioCallback.h"

/// The door between the host's audio threads and the audio objects the root binds to them.
///
/// The host keeps its own copy of each callback and calls it on its audio thread; it promises
/// nothing about a call already running, or a copy already taken, when setCallback returns. So a
/// call can still be inside the hub, or only about to enter it, when the root frees the hub.
/// Every callback the root installs holds the gate and passes it: once closed, a late call gets
/// silence and false without touching the object, and close() waits for the calls still inside.
/// A call costs two atomics; it never waits, locks or allocates.
class AudioGate
{
public:
    /// The callback that calls `io` while the gate is open. It shares the gate, so a copy the
    /// host still holds after the root is gone finds it closed instead of freed memory.
    template <typename Io> static AudioCallback guard(std::shared_ptr<AudioGate> gate, Io io)
    {
        return [gate = std::move(gate), io = std::move(io)](std::vector<float>& in, std::vector<float>& out,
                   std::size_t inChannels, std::size_t outChannels) {
            // Counted before the door is looked at: close() either sees this call inside or the
            // call sees the door closed (both sequentially consistent).
            gate->m_inside.fetch_add(1);
            bool result = false;
            if (gate->m_open.load())
                result = io(in, out, inChannels, outChannels);
            else
                std::fill(out.begin(), out.end(), 0.0f);
            gate->m_inside.fetch_sub(1, std::memory_order_release);
            return result;
        };
    }

    /// Turns every later call away, then waits up to `bound` for the calls inside to leave.
    /// False when the bound passed with a call still inside.
    bool close(std::chrono::milliseconds bound);
    bool isOpen() const { return m_open.load(); }

private:
    std::atomic<bool> m_open { true };
    std::atomic<int> m_inside { 0 };
};
