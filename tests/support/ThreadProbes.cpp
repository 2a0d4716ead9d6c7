#include "ThreadProbes.h"

#include <dlfcn.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>

#include "support/AllocationCounter.h"

namespace zvtest::probes {
namespace {

using Clock = std::chrono::steady_clock;

struct Gathered
{
    zvbench::SharedHistogram histogram{};
    std::atomic<long long> events{0};
    std::atomic<long long> allocations{0};
    std::atomic<long long> maxNs{0};
    std::atomic<long long> maxGapNs{0};
    std::atomic<bool> reached{false};

    void clear()
    {
        for (auto& b : histogram)
            b.store(0, std::memory_order_relaxed);
        events.store(0);
        allocations.store(0);
        maxNs.store(0);
        maxGapNs.store(0);
    }
};

std::atomic<bool> g_measuring{false};
// Static, so no probe allocates: 800 kB each.
Gathered g_gathered[2];

Gathered& gathered(Probe p)
{
    return g_gathered[p == Probe::Stream ? 0 : 1];
}

// What this thread is, by the name Qt gave it when it started.
enum class Role { Stream, Receiver, Other };

// Counts every window that measure(true) opens.
std::atomic<unsigned> g_window{0};

struct ThreadState
{
    bool inEvent = false;
    // The window that was open, or the last one that was, when the event began.
    unsigned window = 0;
    Clock::time_point start;
    Clock::time_point lastEnd;
    std::optional<zvtest::AllocationCounter> allocations;
};

thread_local ThreadState t_state;

// Read at every call, never kept: a new thread bears the name of the thread that made it until
// Qt names it, which Qt does only after the thread's first locks, whose waits land here (a
// QMutex sleeps through syscall()). A role kept from such a wait took the plug-in's threads for
// the test's own for good, and left them unwatched: on a loaded machine, where the starting
// thread is held between making a thread and letting its lock go, both receivers of a run at
// once. One prctl per call, with no allocation.
Role roleOf()
{
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    if (std::strcmp(name, kStreamThread) == 0)
        return Role::Stream;
    if (std::strcmp(name, kReceiverThread) == 0)
        return Role::Receiver;
    return Role::Other;
}

void raiseMax(std::atomic<long long>& max, long long ns)
{
    long long seen = max.load(std::memory_order_relaxed);
    while (ns > seen && !max.compare_exchange_weak(seen, ns, std::memory_order_relaxed)) {
    }
}

void begin(Probe probe)
{
    t_state.inEvent = true;
    t_state.window = g_window.load();
    t_state.start = Clock::now();
    if (g_measuring.load(std::memory_order_relaxed) && t_state.lastEnd != Clock::time_point())
        raiseMax(gathered(probe).maxGapNs,
            std::chrono::duration_cast<std::chrono::nanoseconds>(t_state.start - t_state.lastEnd).count());
    t_state.allocations.emplace();
}

void end(Probe probe)
{
    if (!t_state.inEvent)
        return;
    t_state.inEvent = false;
    t_state.lastEnd = Clock::now();
    const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t_state.lastEnd - t_state.start).count();
    const long allocated = t_state.allocations ? t_state.allocations->count() : 0;
    t_state.allocations.reset();
    Gathered& g = gathered(probe);
    g.reached.store(true, std::memory_order_relaxed);
    // An event that began before the window opened is left out, with what it allocated: that
    // was before the window, such as the fake host's keeping of calls that a test turns off just
    // before it (a receiver that worked off a backlog for 100 ms without sleeping brought those
    // into the window on a loaded machine).
    if (!g_measuring.load(std::memory_order_relaxed) || t_state.window != g_window.load())
        return;
    zvbench::record(g.histogram, double(ns) / 1000.0);
    g.events.fetch_add(1, std::memory_order_relaxed);
    g.allocations.fetch_add(allocated, std::memory_order_relaxed);
    raiseMax(g.maxNs, ns);
}

template <typename F> F next(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace

void measure(bool on)
{
    if (on) {
        g_gathered[0].clear();
        g_gathered[1].clear();
        // Before the window opens: an event that begins from here on is the window's.
        g_window.fetch_add(1);
    }
    g_measuring.store(on);
}

bool seen(Probe probe)
{
    return gathered(probe).reached.load();
}

ProbeFigures figures(Probe probe)
{
    const Gathered& g = gathered(probe);
    ProbeFigures f;
    f.events = g.events.load();
    f.allocations = g.allocations.load();
    f.p50Us = zvbench::percentile(g.histogram, f.events, 0.5);
    f.p999Us = zvbench::percentile(g.histogram, f.events, 0.999);
    f.maxUs = double(g.maxNs.load()) / 1000.0;
    f.maxGapUs = double(g.maxGapNs.load()) / 1000.0;
    return f;
}

} // namespace zvtest::probes

// The interposed calls (ThreadProbes.h).
extern "C" ssize_t recvmsg(int fd, msghdr* message, int flags)
{
    using Real = ssize_t (*)(int, msghdr*, int);
    static const Real real = zvtest::probes::next<Real>("recvmsg");
    const bool stream = zvtest::probes::roleOf() == zvtest::probes::Role::Stream;
    if (stream)
        zvtest::probes::end(zvtest::probes::Probe::Stream);
    const ssize_t n = real(fd, message, flags);
    if (stream && n >= 0)
        zvtest::probes::begin(zvtest::probes::Probe::Stream);
    return n;
}

// The receiver sleeps in its wake event, which calls the kernel's futex wait through syscall()
// itself; the C library's own locks make their futex calls inline, so only that sleep lands
// here. The arguments are passed on as they came: syscall() takes at most six, each a word.
extern "C" long syscall(long number, ...) noexcept
{
    using Real = long (*)(long, ...);
    static const Real real = zvtest::probes::next<Real>("syscall");
    long args[6];
    va_list list;
    va_start(list, number);
    for (long& a : args)
        a = va_arg(list, long);
    va_end(list);
    const int command = int(args[1]) & FUTEX_CMD_MASK;
    const bool receiverSleep = number == SYS_futex && (command == FUTEX_WAIT || command == FUTEX_WAIT_BITSET)
        && zvtest::probes::roleOf() == zvtest::probes::Role::Receiver;
    if (receiverSleep)
        zvtest::probes::end(zvtest::probes::Probe::Receiver);
    const long result = real(number, args[0], args[1], args[2], args[3], args[4], args[5]);
    if (receiverSleep)
        zvtest::probes::begin(zvtest::probes::Probe::Receiver);
    return result;
}
