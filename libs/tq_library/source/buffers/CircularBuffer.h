/*
 * A power-of-two ring whose reads and writes run under a spin lock, while the fill counters are
 * atomic so that they can be queried without it. Writes that do not fit are refused whole. A hold
 * flag works with two levels: it ends once the fill passes the high level and returns when a read
 * leaves the fill at or below the low one. The flag is only advice: reads do not test it, so the
 * consumer has to ask isPrefilling first.
 */
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "buffers/RingCapacity.h"
#include "thread/SpinLock.h"

// Ring with atomic fill counters and a pre-fill hold that tells a consumer to wait until
// the ring has filled again. The host reads the per-receiver IQ rings through its own copy
// of this template: the field order and widths are part of that contract.
template <typename T>
class CircularBuffer
{
public:
    // Capacity is rounded up, so 1000 gives 1024 and a mask of 1023. A ring of capacity 0 has no
    // free room and refuses data until resize.
    explicit CircularBuffer(unsigned n = 0)
    {
        m_capacity = Tamrel::roundUpPow2(n);
        m_mask = m_capacity ? m_capacity - 1 : 0;
        m_storage.assign(m_capacity, T{});
        m_free.store(m_capacity);
    }

    void resize(unsigned n)
    {
        SpinLocker locker(m_lock);
        const std::uint32_t cap = Tamrel::roundUpPow2(n);
        // The rounded sizes are compared, so asking for 1000 on a ring of 1024 keeps its contents.
        // A real change of capacity discards them.
        if (cap == m_capacity)
            return;
        m_capacity = cap;
        m_storage.assign(cap, T{});
        m_mask = cap ? cap - 1 : 0;
        m_used.store(0);
        m_free.store(cap);
        m_read = 0;
        m_write = 0;
        if (m_holdOn.load())
            m_prefilling.store(true);
    }

    void write(const T* src, int n)
    {
        // A cheap refusal without the lock. The room is tested again under the lock, because
        // another writer may have used it in between. n < 1 is tested first so that the cast
        // cannot turn a negative n into a huge count.
        if (n < 1 || src == nullptr || m_free.load() < static_cast<std::uint32_t>(n))
            return;
        SpinLocker locker(m_lock);
        if (m_free.load() < static_cast<std::uint32_t>(n))
            return;
        const bool wasPrefilling = m_prefilling.load();
        put(src, static_cast<std::uint32_t>(n));
        // This overload never starts a hold. During one, the fill must pass the high level to end
        // it; outside one, each write confirms that it is over.
        if (m_holdOn.load()) {
            if (!wasPrefilling || m_used.load() > m_high.load())
                endPrefill();
        }
    }

    bool write(const std::vector<T>& src)
    {
        if (src.empty() || src.size() > m_free.load())
            return false;
        SpinLocker locker(m_lock);
        if (src.size() > m_free.load())
            return false;
        put(src.data(), static_cast<std::uint32_t>(src.size()));
        // Unlike the pointer overload, this can start a hold: with a high level of 512, a write
        // that leaves 300 stored turns it on even if the consumer was already reading.
        applyRuleB();
        return true;
    }

    void writeZeros(unsigned n)
    {
        if (m_free.load() < n)
            return;
        SpinLocker locker(m_lock);
        if (m_free.load() < n)
            return;
        for (unsigned i = 0; i < n; ++i) {
            m_storage[m_write] = T{};
            m_write = (m_write + 1) & m_mask;
        }
        m_used.fetch_add(n);
        m_free.fetch_sub(n);
        applyRuleB();
    }

    // With exact, dst.size() is the number wanted and too little data leaves dst untouched.
    // Otherwise dst is resized to take everything stored. A count of zero returns false either
    // way.
    bool read(std::vector<T>& dst, bool exact)
    {
        SpinLocker locker(m_lock);
        std::uint32_t count;
        if (exact) {
            if (dst.size() > m_used.load())
                return false;
            count = static_cast<std::uint32_t>(dst.size());
        } else {
            count = m_used.load();
            dst.resize(count);
        }
        if (count == 0)
            return false;
        take(dst.data(), count);
        return true;
    }

    bool read(T* dst, int n)
    {
        if (n < 1 || dst == nullptr || m_used.load() < static_cast<std::uint32_t>(n))
            return false;
        SpinLocker locker(m_lock);
        if (m_used.load() < static_cast<std::uint32_t>(n))
            return false;
        take(dst, static_cast<std::uint32_t>(n));
        return true;
    }

    void clear()
    {
        SpinLocker locker(m_lock);
        m_used.store(0);
        m_free.store(m_capacity);
        m_read = 0;
        m_write = 0;
        // Set even when holding is off; isPrefilling also tests m_holdOn, so the flag shows only
        // once holding is enabled.
        m_prefilling.store(true);
    }

    void setPrefill(bool on)
    {
        SpinLocker locker(m_lock);
        m_holdOn.store(on);
        m_prefilling.store(false);
        // The hold begins at once unless the ring is already filled above the high level.
        if (on)
            m_prefilling.store(m_used.load() <= m_high.load());
    }

    void setPrefillLevels(int high, int low)
    {
        SpinLocker locker(m_lock);
        // The high level is limited to half the capacity at the time of the call, so 600 on a ring
        // of 1024 becomes 512. Call this after resize, which does not adjust the levels.
        const std::int64_t top = m_capacity / 2;
        std::int64_t h = high;
        if (h < 0)
            h = 0;
        if (h > top)
            h = top;
        m_high.store(static_cast<std::uint32_t>(h));
        m_low.store(static_cast<std::uint32_t>(low < 0 ? 0 : low));
        if (m_holdOn.load())
            m_prefilling.store(m_used.load() <= m_high.load());
    }

    void setPrefillOnce(bool once)
    {
        // m_once is a plain bool (shared layout); writers read it under the lock.
        SpinLocker locker(m_lock);
        m_once = once;
    }
    bool isPrefilling() const { return m_prefilling.load() && m_holdOn.load(); }
    std::uint32_t readAvailable() const { return m_used.load(); }
    std::uint32_t writeAvailable() const { return m_free.load(); }
    std::uint32_t capacity() const { return m_capacity; }

private:
    // The caller holds the lock and has checked the room. The counters move before the data does,
    // but a reader that sees the new count still waits for the lock until the copy is finished.
    void put(const T* src, std::uint32_t n)
    {
        m_used.fetch_add(n);
        m_free.fetch_sub(n);
        Tamrel::ringCopyIn(m_storage.data(), m_capacity, m_write, src, n);
        m_write = (m_write + n) & m_mask;
    }

    void take(T* dst, std::uint32_t n)
    {
        m_used.fetch_sub(n);
        m_free.fetch_add(n);
        Tamrel::ringCopyOut(m_storage.data(), m_capacity, m_read, dst, n);
        m_read = (m_read + n) & m_mask;
        // With the default low level of 0 a new hold starts only when a read empties the ring.
        if (m_holdOn.load())
            m_prefilling.store(m_used.load() <= m_low.load());
    }

    void applyRuleB()
    {
        if (!m_holdOn.load())
            return;
        if (m_used.load() > m_high.load())
            endPrefill();
        else
            m_prefilling.store(true);
    }

    void endPrefill()
    {
        m_prefilling.store(false);
        // In once mode the first completed hold switches holding off until setPrefill(true) is
        // called again.
        if (m_once)
            m_holdOn.store(false);
    }

public:
    // Fields in the shared order; public so that the layout can be checked.
    bool m_once = false;
    std::atomic<bool> m_prefilling{true};
    std::atomic<bool> m_holdOn{false};
    std::atomic<std::uint32_t> m_high{0};
    std::atomic<std::uint32_t> m_low{0};
    std::uint32_t m_capacity = 0;
    std::uint32_t m_mask = 0;
    std::uint32_t m_read = 0;
    std::uint32_t m_write = 0;
    // m_used + m_free equals m_capacity whenever the lock is free.
    std::atomic<std::uint32_t> m_used{0};
    std::atomic<std::uint32_t> m_free{0};
    std::vector<T> m_storage;
    SpinLock m_lock;
};
