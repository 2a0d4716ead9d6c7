#pragma once
#include <QVector>
#include <atomic>
#include <cstdint>

#include "buffers/RingCapacity.h"
#include "thread/SpinLock.h"

namespace Tamrel {

// Sliding window over the newest samples: writes always succeed by overwriting the oldest
// ones, and the whole window is handed out once per completed update.
template <typename T>
class SpectrumRingBuffer
{
public:
    void resize(unsigned n)
    {
        if (n == m_capacity)
            return;
        SpinLocker locker(m_lock);
        m_fill.store(0);
        m_storage.resize(static_cast<int>(roundUpPow2(n)));
        m_capacity = static_cast<std::uint32_t>(m_storage.size());
        m_mask = m_capacity - 1;
        // The new window holds no complete set of samples yet; a stale "fresh" would hand
        // out a window of zeros and leftovers.
        m_fresh.store(false);
        m_write &= m_mask;
    }

    // Refuses an empty block, a block larger than the window and any write into a ring of
    // capacity 0: those would run past the storage.
    bool write(const T* src, unsigned n)
    {
        if (src == nullptr || n == 0)
            return false;
        SpinLocker locker(m_lock);
        if (n > m_capacity)
            return false;
        ringCopyIn(m_storage.data(), m_capacity, m_write, src, n);
        m_write = (m_write + n) & m_mask;
        const std::uint32_t room = m_capacity - m_fill.load();
        m_fill.store(n >= room ? m_capacity : m_fill.load() + n);
        m_fresh.store(m_fill.load() == m_capacity);
        return true;
    }

    // The whole window, oldest sample first, when it was completed since the last call.
    bool readAll(T* dst, unsigned n)
    {
        if (dst == nullptr || n != m_capacity || !m_fresh.load())
            return false;
        SpinLocker locker(m_lock);
        if (n != m_capacity || !m_fresh.load())
            return false;
        m_fresh.store(false);
        ringCopyOut(m_storage.constData(), m_capacity, m_write, dst, m_capacity);
        return true;
    }

    // The same as readAll, the window handed in place instead of copied out: visit(head,
    // headCount, tail) under the lock, with head the oldest headCount samples and tail the
    // newest n - headCount (null when there are none).
    template <typename Visit>
    bool readAllInPlace(unsigned n, Visit&& visit)
    {
        if (n != m_capacity || !m_fresh.load())
            return false;
        SpinLocker locker(m_lock);
        if (n != m_capacity || !m_fresh.load())
            return false;
        m_fresh.store(false);
        const T* storage = m_storage.constData();
        const unsigned headCount = m_capacity - m_write;
        visit(storage + m_write, headCount, m_write > 0 ? storage : nullptr);
        return true;
    }

    // Empties the window (the panorama restarts its averaging from scratch).
    void clear()
    {
        SpinLocker locker(m_lock);
        m_fill.store(0);
        m_write = 0;
        m_fresh.store(false);
    }

    std::uint32_t capacity() const noexcept { return m_capacity; }

private:
    std::uint32_t m_capacity = 0;
    std::uint32_t m_write = 0;
    std::uint32_t m_mask = 0xFFFFFFFFu;
    std::atomic<bool> m_fresh{false};
    std::atomic<std::uint32_t> m_fill{0};
    QVector<T> m_storage;
    SpinLock m_lock;
};

} // namespace Tamrel
