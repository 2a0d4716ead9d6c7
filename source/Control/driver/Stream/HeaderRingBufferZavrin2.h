#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "_STRHDR.h"

// A worker's packet queue: pointers into the stream's packet pool, one producer (the
// socket thread) and one consumer. 256 positions hold at most 255 packets; a push into a
// full queue drops the packet.
class HeaderRingBufferZavrin2
{
public:
    static constexpr int kPositions = 256;
    static constexpr int kCapacity = kPositions - 1;

    HeaderRingBufferZavrin2();

    // false when the queue was full and the packet was dropped. Without wake, a waiting
    // reader is left asleep: the packet waits for the next push that wakes it (or for a
    // reader that looks by itself), for a packet that is no use without the one after it.
    bool push(_STRHDR* packet, bool wake = true);
    // The oldest packet, or null when none came within timeout.
    _STRHDR* read(std::chrono::milliseconds timeout);
    // The oldest packet, waiting for one as long as it takes; null once open is clear and
    // wakeAll() has been called after clearing it.
    _STRHDR* read(const std::atomic<bool>& open);
    // Wakes a reader that waits, so that it looks at its open flag again.
    void wakeAll();
    // Discards every waiting packet.
    void clear();
    int waiting() const;

private:
    std::uint8_t m_read = 0;
    std::uint8_t m_write = 0;
    int m_waiting = 0;
    int m_free = kCapacity;
    std::vector<_STRHDR*> m_slots;
    std::condition_variable m_added;
    mutable std::mutex m_mutex;
};
