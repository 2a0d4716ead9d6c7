/*
 * A lock-protected ring in which every index wraps by masking with a power-of-two capacity. write
 * and read test the fill counters, copy in at most two pieces and move their own index, all under
 * one lock, so a block is never seen half written. m_used and m_free always change together and
 * add up to the capacity.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "buffers/RingCapacity.h"
#include "thread/SpinLock.h"

namespace Tamrel {

// First-in-first-out ring: a block is written or read whole, or not at all.
template <typename T>
class RingBuffer
{
public:
    // Capacity 0 leaves m_free at 0, so every write is refused until resize.
    RingBuffer() = default;
    explicit RingBuffer(unsigned n) { resize(n); }

    void resize(unsigned n)
    {
        if (n == m_capacity)
            return;
        SpinLocker locker(m_lock);
        m_used = 0;
        m_capacity = roundUpPow2(n);
        m_storage.assign(m_capacity, T{});
        m_mask = m_capacity - 1;
        m_free = m_capacity;
        // Indices are kept; they are masked into the new capacity on the next access.
        m_read &= m_mask;
        m_write &= m_mask;
    }

    bool write(const T* src, unsigned n)
    {
        SpinLocker locker(m_lock);
        if (n < 1 || n > m_free || src == nullptr)
            return false;
        // With capacity 8, m_write 6 and n 4, two elements go to positions 6 and 7 and two to 0
        // and 1; the index becomes 10 & 7 = 2.
        ringCopyIn(m_storage.data(), m_capacity, m_write, src, n);
        m_write = (m_write + n) & m_mask;
        m_used += n;
        m_free -= n;
        return true;
    }

    // The vector's size is the number wanted; it is not resized, and an empty vector returns
    // false.
    bool read(std::vector<T>& dst) { return read(dst.data(), static_cast<unsigned>(dst.size())); }

    bool read(T* dst, unsigned n)
    {
        SpinLocker locker(m_lock);
        if (n < 1 || n > m_used || dst == nullptr)
            return false;
        ringCopyOut(m_storage.data(), m_capacity, m_read, dst, n);
        m_read = (m_read + n) & m_mask;
        m_used -= n;
        m_free += n;
        return true;
    }

    // Drops everything stored (used by owners that restart a stream).
    void clear()
    {
        SpinLocker locker(m_lock);
        m_used = 0;
        m_free = m_capacity;
        m_read = 0;
        m_write = 0;
    }

    // Other threads may change the fill once the lock is released, so callers must still check the
    // result of read.
    std::uint32_t readAvailable()
    {
        SpinLocker locker(m_lock);
        return m_used;
    }
    std::uint32_t writeAvailable()
    {
        SpinLocker locker(m_lock);
        return m_free;
    }
    std::uint32_t capacity() const noexcept { return m_capacity; }

private:
    std::uint32_t m_capacity = 0;
    std::uint32_t m_read = 0;
    std::uint32_t m_write = 0;
    std::uint32_t m_mask = 0xFFFFFFFFu;
    std::uint32_t m_used = 0;
    std::uint32_t m_free = 0;
    std::vector<T> m_storage;
    SpinLock m_lock;
};

} // namespace Tamrel
