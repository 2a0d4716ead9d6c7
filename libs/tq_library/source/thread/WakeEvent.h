#pragma once
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>

// A wake-up that is never lost, for one thread that sleeps until there is work: post() from
// any thread (an audio callback, a stream thread) never takes a lock, never waits and makes
// no system call unless the waiter is asleep; wait() returns at once when a post came since
// the last wait returned, and otherwise sleeps until one comes. Posts that come before the
// waiter looks merge into one: the waiter looks at its work again after each wait, so it
// loses nothing by that.
class WakeEvent
{
public:
    void post()
    {
        if (m_state.exchange(kPosted, std::memory_order_acq_rel) == kSleeping)
            futex(FUTEX_WAKE_PRIVATE, INT_MAX, nullptr);
    }

    // Sleeps until a post; true when one came, false when timeout passed first (a negative
    // timeout: none, it waits as long as it takes).
    bool wait(std::chrono::nanoseconds timeout = std::chrono::nanoseconds(-1))
    {
        int expected = kPosted;
        if (m_state.compare_exchange_strong(expected, kIdle, std::memory_order_acq_rel))
            return true;
        if (!m_state.compare_exchange_strong(expected, kSleeping, std::memory_order_acq_rel)) {
            // A post came between the two looks.
            m_state.store(kIdle, std::memory_order_release);
            return true;
        }
        timespec relative{};
        if (timeout.count() >= 0) {
            relative.tv_sec = time_t(timeout.count() / 1000000000);
            relative.tv_nsec = long(timeout.count() % 1000000000);
        }
        while (m_state.load(std::memory_order_acquire) == kSleeping) {
            const long r = futex(FUTEX_WAIT_PRIVATE, kSleeping, timeout.count() >= 0 ? &relative : nullptr);
            if (r != 0 && errno == ETIMEDOUT) {
                expected = kSleeping;
                if (m_state.compare_exchange_strong(expected, kIdle, std::memory_order_acq_rel))
                    return false;
                break; // a post came as the time ran out
            }
        }
        m_state.store(kIdle, std::memory_order_release);
        return true;
    }

private:
    static constexpr int kIdle = 0;
    static constexpr int kPosted = 1;
    static constexpr int kSleeping = 2;

    long futex(int op, int value, const timespec* timeout)
    {
        return ::syscall(SYS_futex, reinterpret_cast<int*>(&m_state), op, value, timeout, nullptr, 0);
    }

    static_assert(sizeof(std::atomic<int>) == sizeof(int), "the futex word is the atomic itself");
    std::atomic<int> m_state{kIdle};
};
