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
// loses nothing by that. What a poster wrote before post() is visible to the waiter once
// wait() has returned true.
class WakeEvent
{
public:
    // Where a waiter stands when a test holds it (setTestHook): after its first look found
    // no post, before it says that it sleeps; and after it saw a post, before it takes it.
    enum class Window { BeforeSleep, BeforeTake };
    using TestHook = void (*)(void* context, Window where);

    void post()
    {
        if (m_state.exchange(kPosted, std::memory_order_acq_rel) == kSleeping)
            futex(FUTEX_WAKE_PRIVATE, INT_MAX, nullptr);
    }

    // Sleeps until a post; true when one came, false when timeout passed first (a negative
    // timeout: none, it waits as long as it takes). The time-out is a deadline: signals that
    // interrupt the sleep do not stretch it.
    bool wait(std::chrono::nanoseconds timeout = std::chrono::nanoseconds(-1))
    {
        int expected = kPosted;
        if (m_state.compare_exchange_strong(expected, kIdle, std::memory_order_acq_rel))
            return true;
        const bool timed = timeout.count() >= 0;
        const timespec deadline = timed ? deadlineAfter(timeout) : timespec{};
        hold(Window::BeforeSleep);
        if (!m_state.compare_exchange_strong(expected, kSleeping, std::memory_order_acq_rel))
            return take(); // a post came between the two looks
        while (m_state.load(std::memory_order_acquire) == kSleeping) {
            const long r = futex(FUTEX_WAIT_BITSET_PRIVATE, kSleeping, timed ? &deadline : nullptr);
            if (r != 0 && errno == ETIMEDOUT) {
                expected = kSleeping;
                if (m_state.compare_exchange_strong(expected, kIdle, std::memory_order_acq_rel))
                    return false;
                break; // a post came as the time ran out
            }
        }
        return take();
    }

    // For tests only: called on the waiting thread at each Window, so that a test can let
    // another thread post exactly there. Set before the waiter's first wait.
    void setTestHook(TestHook hook, void* context)
    {
        m_hook = hook;
        m_hookContext = context;
    }

private:
    static constexpr int kIdle = 0;
    static constexpr int kPosted = 1;
    static constexpr int kSleeping = 2;

    // Takes the post that was seen. An exchange, not a store: a post that came since it was
    // seen is taken with it, what its poster wrote included; a store would clear that post
    // without ordering its writes before the waiter's next look, which may then miss them
    // and sleep with work waiting.
    bool take()
    {
        hold(Window::BeforeTake);
        m_state.exchange(kIdle, std::memory_order_acq_rel);
        return true;
    }

    void hold(Window where)
    {
        if (m_hook != nullptr)
            m_hook(m_hookContext, where);
    }

    static timespec deadlineAfter(std::chrono::nanoseconds timeout)
    {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const long long ns = now.tv_nsec + timeout.count() % 1000000000;
        return timespec{time_t(now.tv_sec + timeout.count() / 1000000000 + ns / 1000000000), long(ns % 1000000000)};
    }

    // FUTEX_WAIT_BITSET takes an absolute time on the monotonic clock: a wait interrupted by
    // a signal goes back to sleep until the same deadline.
    long futex(int op, int value, const timespec* deadline)
    {
        return ::syscall(SYS_futex, reinterpret_cast<int*>(&m_state), op, value, deadline, nullptr,
            op == FUTEX_WAIT_BITSET_PRIVATE ? FUTEX_BITSET_MATCH_ANY : 0);
    }

    static_assert(sizeof(std::atomic<int>) == sizeof(int), "the futex word is the atomic itself");
    std::atomic<int> m_state{kIdle};
    TestHook m_hook = nullptr;
    void* m_hookContext = nullptr;
};
