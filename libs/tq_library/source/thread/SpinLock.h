#pragma once
#include <atomic>
#include <cstdint>

// One-byte test-and-set lock for the short copies and counter updates of the real-time
// sample paths. Not re-entrant; no try-lock; never sleeps a fixed time.
class SpinLock
{
public:
    SpinLock() = default;
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

    void lock() noexcept;
    void unlock() noexcept { m_flag.store(0, std::memory_order_release); }

private:
    std::atomic<std::uint8_t> m_flag{0};
};

class SpinLocker
{
public:
    explicit SpinLocker(SpinLock& lock) noexcept : m_lock(lock) { m_lock.lock(); }
    ~SpinLocker() { m_lock.unlock(); }
    SpinLocker(const SpinLocker&) = delete;
    SpinLocker& operator=(const SpinLocker&) = delete;

private:
    SpinLock& m_lock;
};
