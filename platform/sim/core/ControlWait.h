#pragma once
// How long the calling thread has spent so far on the simulator's control channel (its
// requests, their answers, and reading a long answer into records), in steady nanoseconds. A
// test's meter of its GUI thread leaves that time out: it is the test's own doing, not the
// code under test's.
#include <chrono>

namespace zvsim {

inline long long& controlWaitNs()
{
    thread_local long long ns = 0;
    return ns;
}

// Adds the time from its making to its end to the calling thread's count; one inside another
// counts once.
class ControlWait
{
public:
    ControlWait()
        : m_outermost(depth()++ == 0)
        , m_start(std::chrono::steady_clock::now())
    {
    }
    ~ControlWait()
    {
        --depth();
        if (m_outermost)
            controlWaitNs() += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - m_start).count();
    }
    ControlWait(const ControlWait&) = delete;
    ControlWait& operator=(const ControlWait&) = delete;

private:
    static int& depth()
    {
        thread_local int d = 0;
        return d;
    }

    bool m_outermost;
    std::chrono::steady_clock::time_point m_start;
};

} // namespace zvsim
