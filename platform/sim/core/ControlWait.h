#pragma once
// The calling thread's time on the simulator's control channel (its requests, their answers,
// and reading a long answer into records), told to whoever meters that thread: a test's meter
// of its GUI thread leaves it out, as the test's own doing, not the code under test's.

namespace zvsim {

// Called on the thread at the start and the end of its outermost stretch on the channel.
struct ControlWaitHooks {
    void (*begin)() = nullptr;
    void (*end)() = nullptr;
};

inline ControlWaitHooks& controlWaitHooks()
{
    thread_local ControlWaitHooks hooks;
    return hooks;
}

// Reports the time from its making to its end to the thread's hooks; one inside another
// counts once.
class ControlWait
{
public:
    ControlWait()
        : m_hooks(depth()++ == 0 ? controlWaitHooks() : ControlWaitHooks {})
    {
        if (m_hooks.begin)
            m_hooks.begin();
    }
    ~ControlWait()
    {
        --depth();
        // The hooks of the begin, so that an end is never told without it.
        if (m_hooks.end)
            m_hooks.end();
    }
    ControlWait(const ControlWait&) = delete;
    ControlWait& operator=(const ControlWait&) = delete;

private:
    static int& depth()
    {
        thread_local int d = 0;
        return d;
    }

    ControlWaitHooks m_hooks;
};

} // namespace zvsim
