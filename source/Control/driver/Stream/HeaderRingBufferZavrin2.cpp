/*
 * Hands packet pointers from producer to consumer in arrival order; one mutex guards the indexes
 * and counts. Waiting and free always add up to 255, and these counts, not the indexes, tell empty
 * from full.
 */
#include "HeaderRingBufferZavrin2.h"

HeaderRingBufferZavrin2::HeaderRingBufferZavrin2() : m_slots(kPositions, nullptr) {}

bool HeaderRingBufferZavrin2::push(_STRHDR* packet, bool wake)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_free <= 0)
            return false;
        --m_free;
        ++m_waiting;
        // The eight-bit index wraps from 255 to 0 by itself, matching the 256 positions.
        m_slots[m_write++] = packet;
    }
    if (wake)
        m_added.notify_one();
    return true;
}

_STRHDR* HeaderRingBufferZavrin2::read(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // One fixed deadline, so that wake-ups without a packet do not lengthen the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (m_waiting == 0) {
        if (m_added.wait_until(lock, deadline) == std::cv_status::timeout && m_waiting == 0)
            return nullptr;
    }
    ++m_free;
    --m_waiting;
    return m_slots[m_read++];
}

_STRHDR* HeaderRingBufferZavrin2::read(const std::atomic<bool>& open)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_added.wait(lock, [&] { return m_waiting > 0 || !open.load(); });
    if (m_waiting == 0)
        return nullptr;
    ++m_free;
    --m_waiting;
    return m_slots[m_read++];
}

void HeaderRingBufferZavrin2::wakeAll()
{
    // Under the mutex: a reader between its look at the flag and its wait cannot miss this.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_added.notify_all();
}

void HeaderRingBufferZavrin2::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_waiting = 0;
    m_free = kCapacity;
    // The slots keep their old pointers; the next push overwrites the one read next.
    m_read = m_write;
}

int HeaderRingBufferZavrin2::waiting() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_waiting;
}
