#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

// Sample history of a spectrum analyser: always accepts new samples, overwriting the
// oldest, and hands out the newest block in time order.
template <typename T>
class AccumulatedBuffer
{
public:
    explicit AccumulatedBuffer(int size = kMinCapacity) { resize(size); }

    // Capacity: size raised to at least 64 and to a power of two. Empties the history.
    void resize(int size)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::uint32_t capacity = kMinCapacity;
        while (capacity < std::uint32_t(size > 0 ? size : 0) && capacity < kMaxCapacity)
            capacity <<= 1;
        m_storage.assign(capacity, T {});
        m_capacity = capacity;
        m_mask = capacity - 1;
        m_write = 0;
        m_read = 0;
    }

    void write(const T* data, int n)
    {
        if (!data || n <= 0)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        for (int i = 0; i < n; ++i)
            m_storage[m_write++ & m_mask] = data[i];
    }

    // Copies the newest n samples (at most the capacity), oldest first; returns how many.
    int readLatest(T* out, int n)
    {
        if (!out || n <= 0)
            return 0;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (std::uint32_t(n) > m_capacity)
            n = int(m_capacity);
        m_read = m_write;
        std::uint32_t index = m_read - std::uint32_t(n);
        for (int i = 0; i < n; ++i)
            out[i] = m_storage[index++ & m_mask];
        return n;
    }

    // Restarts the write position; the stored samples stay.
    void rewind()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_write = 0;
    }

    int capacity() const { return int(m_capacity); }

private:
    static constexpr std::uint32_t kMinCapacity = 64;
    static constexpr std::uint32_t kMaxCapacity = 1u << 30;

    std::mutex m_mutex;
    std::vector<T> m_storage;
    std::uint32_t m_capacity = 0;
    std::uint32_t m_mask = 0;
    // Free-running: wraps modulo 2^32, which the power-of-two mask tolerates.
    std::uint32_t m_write = 0;
    std::uint32_t m_read = 0;
};
