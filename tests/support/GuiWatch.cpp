#include "GuiWatch.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFileInfo>
#include <QTest>
#include <QWidget>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "TimeFactor.h"
#include "TimingCheck.h"
#include "sim/core/ControlWait.h"

namespace zvtest
{

namespace
{
constexpr int kTickMs = 5;
// A sleep outside an event loop that the sampler (below) should have looked at several times.
constexpr long long kUnseenSleepNs = 25000000;
// The looks at a stall whose probes' median may set the machine's own pace.
constexpr int kProbesForPace = 5;

// The living ones, oldest first; all on the GUI thread.
std::vector<GuiWatch*>& living()
{
    static std::vector<GuiWatch*> watches;
    return watches;
}

// The test function running, with its row: a rig that lives for the whole test case is judged
// in its cleanup, and the failure says where the stall was.
QString where()
{
    const char* function = QTest::currentTestFunction();
    const char* row = QTest::currentDataTag();
    if (function == nullptr)
        return QString();
    return QStringLiteral(" in %1%2").arg(QLatin1String(function), row ? QStringLiteral("(%1)").arg(QLatin1String(row)) : QString());
}

double msOf(long long ns)
{
    return double(ns) / 1e6;
}

long long clockNs(clockid_t clock)
{
    timespec t {};
    ::clock_gettime(clock, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

GuiWatch::Times operator-(const GuiWatch::Times& a, const GuiWatch::Times& b)
{
    return { a.wallNs - b.wallNs, a.cpuNs - b.cpuNs, a.queuedNs - b.queuedNs, a.othersCpuNs - b.othersCpuNs,
        a.sleeps - b.sleeps, a.diskWaits - b.diskWaits, a.minorFaults - b.minorFaults, a.kernelNs - b.kernelNs,
        a.preemptions - b.preemptions };
}

GuiWatch::Times& operator+=(GuiWatch::Times& a, const GuiWatch::Times& d)
{
    a = { a.wallNs + d.wallNs, a.cpuNs + d.cpuNs, a.queuedNs + d.queuedNs, a.othersCpuNs + d.othersCpuNs,
        a.sleeps + d.sleeps, a.diskWaits + d.diskWaits, a.minorFaults + d.minorFaults, a.kernelNs + d.kernelNs,
        a.preemptions + d.preemptions };
    return a;
}

// The thread's counters as the kernel keeps them. Its own time on a processor from its clock,
// which counts the slice running now (schedstat's first field does not); the process's clock
// read second, so that the others' share never goes below zero.
GuiWatch::Times rawTimes()
{
    GuiWatch::Times t;
    t.wallNs = clockNs(CLOCK_MONOTONIC);
    t.cpuNs = clockNs(CLOCK_THREAD_CPUTIME_ID);
    t.othersCpuNs = clockNs(CLOCK_PROCESS_CPUTIME_ID) - t.cpuNs;
    t.queuedNs = std::max(0LL, runQueueWaitNs());
    rusage usage {};
    if (::getrusage(RUSAGE_THREAD, &usage) == 0) {
        t.sleeps = usage.ru_nvcsw;
        t.diskWaits = usage.ru_majflt + usage.ru_inblock + usage.ru_oublock;
        t.minorFaults = usage.ru_minflt;
        t.kernelNs = (long long)usage.ru_stime.tv_sec * 1000000000LL + (long long)usage.ru_stime.tv_usec * 1000LL;
        t.preemptions = usage.ru_nivcsw;
    }
    return t;
}

// The test's own work so far, and the start of the one running; the simulator's control
// channel reports its waits here too.
thread_local GuiWatch::Times t_own;
thread_local GuiWatch::Times t_ownStart;
thread_local int t_ownDepth = 0;
thread_local bool t_ownCounted = false;

bool inOwnWork()
{
    return t_ownDepth > 0 && t_ownCounted;
}

void pauseSampler(bool on);

void beginOwnWork()
{
    if (t_ownDepth++ > 0)
        return;
    t_ownCounted = GuiWatch::current() != nullptr;
    if (!t_ownCounted)
        return;
    t_ownStart = rawTimes();
    pauseSampler(true);
}

void endOwnWork()
{
    if (--t_ownDepth > 0 || !t_ownCounted)
        return;
    t_own += rawTimes() - t_ownStart;
    t_ownCounted = false;
    pauseSampler(false);
}

std::atomic<long long>& machinePace()
{
    static std::atomic<long long> pace { 0 };
    return pace;
}

int processorsOfThread()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1;
}

// What the watched thread was asleep in while it made no progress, seen from a thread of its
// own: the counters alone cannot tell a sleep of the thread's own (a timed sleep, a poll) from
// one on another thread (a lock, a condition, a join: a futex) or on the disk (uninterruptible).
// It looks only once the thread has made no progress for kAfterMs, every kEveryMs, so it costs
// nothing while the thread runs freely; at the first look of a stall it marks the other
// threads' waits, which a sleep on one of them may then leave out.
class StallSampler
{
public:
    struct Looks {
        int disk = 0;
        int onThread = 0;
        int own = 0;
        long long probeNs = 0; // the kernel probe's median at the looks; 0: none
        int probes = 0;
    };

    explicit StallSampler(pid_t watched)
        : m_watched(watched)
        , m_others(watched)
        , m_thread([this] { run(); })
    {
    }
    ~StallSampler()
    {
        {
            const std::lock_guard<std::mutex> lock(m_lock);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    // The watched thread made progress: what was seen since is taken.
    Looks progress()
    {
        m_progressNs.store(clockNs(CLOCK_MONOTONIC), std::memory_order_relaxed);
        std::array<long long, kProbesKept> probes;
        int count = 0;
        {
            const std::lock_guard<std::mutex> held(m_probeLock);
            count = m_probeCount;
            std::copy(m_probeNs.begin(), m_probeNs.begin() + count, probes.begin());
            m_probeCount = 0;
        }
        long long median = 0;
        if (count > 0) {
            std::nth_element(probes.begin(), probes.begin() + count / 2, probes.begin() + count);
            median = probes[std::size_t(count / 2)];
        }
        return { m_disk.exchange(0), m_onThread.exchange(0), m_own.exchange(0), median, count };
    }
    // The test's own work: nothing of it is looked at, and the sampler sleeps meanwhile (a test
    // may count the process's wake-ups then).
    void pause(bool on)
    {
        m_progressNs.store(clockNs(CLOCK_MONOTONIC), std::memory_order_relaxed);
        {
            const std::lock_guard<std::mutex> lock(m_lock);
            m_paused = on;
        }
        if (!on)
            m_changed.notify_all();
    }
    long long longestOtherWaitNs() { return m_others.longestSinceMark(); }

private:
    static constexpr long long kAfterMs = 10;
    static constexpr long long kEveryMs = 4;
    static constexpr int kProbesKept = 64;

    void run()
    {
        ::pthread_setname_np(::pthread_self(), "GuiWatch");
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", int(m_watched));
        const int stat = ::open(path, O_RDONLY | O_CLOEXEC);
        std::snprintf(path, sizeof path, "/proc/self/task/%d/syscall", int(m_watched));
        const int syscall = ::open(path, O_RDONLY | O_CLOEXEC);
        long long marked = -1;
        std::unique_lock<std::mutex> lock(m_lock);
        while (!m_stop) {
            if (m_paused) {
                m_changed.wait(lock, [this] { return m_stop || !m_paused; });
                continue;
            }
            if (m_changed.wait_for(
                    lock, std::chrono::milliseconds(kEveryMs), [this] { return m_stop || m_paused; }))
                continue;
            const long long since = m_progressNs.load(std::memory_order_relaxed);
            if (clockNs(CLOCK_MONOTONIC) - since < kAfterMs * 1000000LL || stat < 0)
                continue;
            lock.unlock();
            if (marked != since) {
                m_others.mark();
                marked = since;
            }
            look(stat, syscall);
            // The kernel's pace while the thread makes no progress: what its own time in the
            // kernel meanwhile may have been slowed by.
            const long long probe = GuiWatch::kernelProbeNs();
            {
                const std::lock_guard<std::mutex> held(m_probeLock);
                if (m_probeCount < kProbesKept)
                    m_probeNs[std::size_t(m_probeCount++)] = probe;
            }
            lock.lock();
        }
        lock.unlock();
        if (stat >= 0)
            ::close(stat);
        if (syscall >= 0)
            ::close(syscall);
    }

    void look(int stat, int syscall)
    {
        char text[512];
        const ssize_t n = ::pread(stat, text, sizeof text - 1, 0);
        if (n <= 0)
            return;
        text[n] = '\0';
        const char* name = std::strrchr(text, ')');
        const char state = name && name[1] == ' ' ? name[2] : '?';
        if (state == 'D') {
            ++m_disk;
            return;
        }
        if (state != 'S')
            return;
        // A futex (202): a lock, a condition or a join, all waits on another thread.
        const ssize_t m = syscall < 0 ? -1 : ::pread(syscall, text, sizeof text - 1, 0);
        const bool onThread = m >= 4 && std::strncmp(text, "202 ", 4) == 0;
        ++(onThread ? m_onThread : m_own);
    }

    const pid_t m_watched;
    OtherThreadsWaits m_others;
    std::atomic<long long> m_progressNs { clockNs(CLOCK_MONOTONIC) };
    std::atomic<int> m_disk { 0 };
    std::atomic<int> m_onThread { 0 };
    std::atomic<int> m_own { 0 };
    std::mutex m_probeLock;
    std::array<long long, kProbesKept> m_probeNs {};
    int m_probeCount = 0;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_paused = false;
    bool m_stop = false;
    std::thread m_thread;
};

// One for the GUI thread while a watch lives.
std::unique_ptr<StallSampler>& sampler()
{
    static std::unique_ptr<StallSampler> s;
    return s;
}

StallSampler::Looks samplerProgress()
{
    return sampler() ? sampler()->progress() : StallSampler::Looks {};
}

void pauseSampler(bool on)
{
    if (sampler())
        sampler()->pause(on);
}

// The worst start gap of the whole test, said at its end by a test that watched its GUI thread.
struct WorstStart {
    bool watched = false;
    long long ns = -1;
    int starts = 0;
    QByteArray line;
    ~WorstStart()
    {
        if (!watched)
            return;
        if (starts > 0)
            std::printf("GuiWatch: the worst start gap of %d start(s): %s\n", starts, line.constData());
        else
            std::printf("GuiWatch: no start was judged\n");
    }
};

WorstStart& worstStart()
{
    static WorstStart w;
    return w;
}
} // namespace

void GuiWatch::Span::add(
    const Times& from, const Times& to, bool loopWait, int processors, const Asleep& asleep)
{
    const Times d = to - from;
    const long long cpu = std::max(0LL, d.cpuNs);
    const long long queued = std::max(0LL, d.queuedNs);
    const long long rest = std::max(0LL, d.wallNs - cpu - queued);
    // Page faults at what one costs now, and the rest of the time in the kernel beyond what it
    // takes at the machine's pace; the time in user mode is the thread's whatever the machine.
    // A page fault is time in the kernel: however slow the probe says the machine is, the faults
    // never take time the thread spent in user mode.
    const double slowdown = std::max(1.0, asleep.kernelSlowdown);
    const long long kernel = std::clamp(d.kernelNs, 0LL, cpu);
    const long long faulted
        = std::min(kernel, (long long)(double(std::max(0LL, d.minorFaults) * faultCostNs()) * slowdown));
    const long long shared = std::min(cpu - faulted,
        (long long)(double(std::max(0LL, kernel - faulted)) * (1.0 - 1.0 / slowdown)));
    cpuNs += cpu - faulted - shared;
    faultNs += faulted;
    sharedCoreNs += shared;
    slowest = std::max(slowest, slowdown);
    faults += std::max(0LL, d.minorFaults);
    kernelNs += std::max(0LL, d.kernelNs);
    preemptions += std::max(0LL, d.preemptions);
    queuedNs += queued;
    // The thread waited behind its own process as far as the process's other threads held the
    // processors it may run on; the rest of the wait was for other processes.
    if (d.wallNs > 0) {
        const double share
            = std::min(1.0, double(std::max(0LL, d.othersCpuNs)) / (double(processors) * double(d.wallNs)));
        queuedBehindOwnNs += (long long)(share * double(queued));
    }
    // Without a voluntary switch the thread never slept: what the clocks leave over is time
    // the kernel did not give it (a hypervisor's steal).
    if (d.sleeps == 0) {
        unexplainedNs += rest;
    } else if (loopWait) {
        loopSleptNs += rest;
    } else {
        seen.onDisk += asleep.onDisk;
        seen.onThread += asleep.onThread;
        seen.own += asleep.own;
        if (d.diskWaits > 0 || asleep.onDisk > 0) {
            diskSleptNs += rest;
        } else if (asleep.onThread + asleep.own == 0 && rest > kUnseenSleepNs) {
            // The watch's thread should have seen a sleep this long: the machine held it back.
            unseenSleptNs += rest;
        } else {
            const long long onThread
                = asleep.onThread == 0 ? 0 : rest * asleep.onThread / (asleep.onThread + asleep.own);
            threadSleptNs += onThread;
            sleptNs += rest - onThread;
            othersQueuedNs += asleep.othersWaitNs;
        }
    }
}

long long GuiWatch::Span::ownNs() const
{
    return cpuNs + sleptNs + std::max(0LL, threadSleptNs - othersQueuedNs);
}

long long GuiWatch::Span::totalNs() const
{
    return cpuNs + faultNs + sharedCoreNs + sleptNs + threadSleptNs + diskSleptNs + unseenSleptNs + queuedBehindOwnNs
        + unexplainedNs;
}

QString GuiWatch::Span::parts() const
{
    return QStringLiteral(
        "%1 ms on a processor, %2 ms asleep of its own, %3 ms asleep on another thread (one of "
        "the process's waited up to %4 ms for a processor meanwhile), %5 ms asleep on the disk or unseen by "
        "the watch's held-back thread, "
        "%6 ms waiting in an event loop, %7 ms waiting for a processor (%8 ms of it behind the "
        "process's other threads), %9 ms unexplained; seen asleep outside an event loop %10 time(s), %11 on "
        "another thread, %12 on the disk; %13 ms in %14 page faults besides, at %15 us each at the machine's "
        "pace; %16 ms in the kernel beyond the machine's pace besides (up to %17 times its own pace on a "
        "shared core); %18 ms of it all in the kernel, preempted %19 time(s)")
        .arg(msOf(cpuNs), 0, 'f', 1)
        .arg(msOf(sleptNs), 0, 'f', 1)
        .arg(msOf(threadSleptNs), 0, 'f', 1)
        .arg(msOf(othersQueuedNs), 0, 'f', 1)
        .arg(msOf(diskSleptNs + unseenSleptNs), 0, 'f', 1)
        .arg(msOf(loopSleptNs), 0, 'f', 1)
        .arg(msOf(queuedNs), 0, 'f', 1)
        .arg(msOf(queuedBehindOwnNs), 0, 'f', 1)
        .arg(msOf(unexplainedNs), 0, 'f', 1)
        .arg(seen.onDisk + seen.onThread + seen.own)
        .arg(seen.onThread)
        .arg(seen.onDisk)
        .arg(msOf(faultNs), 0, 'f', 1)
        .arg(faults)
        .arg(double(faultCostNs()) / 1000.0, 0, 'f', 1)
        .arg(msOf(sharedCoreNs), 0, 'f', 1)
        .arg(slowest, 0, 'f', 1)
        .arg(msOf(kernelNs), 0, 'f', 1)
        .arg(preemptions);
}

void GuiWatch::Worst::note(const Span& s, long long measured, const QString& at)
{
    if (measured <= ns)
        return;
    span = s;
    ns = measured;
    where = at;
}

long long GuiWatch::faultCostNs()
{
    // The least of a few tries over fresh pages: load only makes a try dearer, and the least
    // leaves out no more than the machine's own cost.
    static const long long cost = [] {
        constexpr std::size_t kPages = 256;
        const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
        long long least = -1;
        for (int attempt = 0; attempt < 3; ++attempt) {
            void* block
                = ::mmap(nullptr, kPages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (block == MAP_FAILED)
                break;
            rusage before {};
            rusage after {};
            ::getrusage(RUSAGE_THREAD, &before);
            const long long from = clockNs(CLOCK_THREAD_CPUTIME_ID);
            for (std::size_t k = 0; k < kPages; ++k)
                static_cast<volatile char*>(block)[k * page] = 1;
            const long long took = clockNs(CLOCK_THREAD_CPUTIME_ID) - from;
            ::getrusage(RUSAGE_THREAD, &after);
            ::munmap(block, kPages * page);
            const long long faults = after.ru_minflt - before.ru_minflt;
            if (faults >= long(kPages) / 2) {
                const long long each = took / faults;
                least = least < 0 ? each : std::min(least, each);
            }
        }
        return std::max(0LL, least);
    }();
    return cost;
}

long long GuiWatch::kernelProbeNs()
{
    // A fresh page of a region kept for the probe, not a page mapped and unmapped: the
    // unmapping would wait for every processor that runs one of the process's threads, and a
    // thread busy in the kernel would slow the probe that is to excuse it.
    static std::mutex lock;
    static const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    static constexpr std::size_t kPages = 1024;
    static char* region = static_cast<char*>(
        ::mmap(nullptr, kPages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    static std::size_t next = 0;
    // Page by page: a huge page would take the faults of its first touch for the next ones.
    static const bool small = region != MAP_FAILED && ::madvise(region, kPages * page, MADV_NOHUGEPAGE) == 0;
    if (!small)
        return 0;
    const std::lock_guard<std::mutex> held(lock);
    if (next == kPages) {
        ::madvise(region, kPages * page, MADV_DONTNEED);
        next = 0;
    }
    const long long from = clockNs(CLOCK_THREAD_CPUTIME_ID);
    static_cast<volatile char*>(region)[next++ * page] = 1;
    return clockNs(CLOCK_THREAD_CPUTIME_ID) - from;
}

long long GuiWatch::kernelPaceNs()
{
    return machinePace().load(std::memory_order_relaxed);
}

void GuiWatch::notePace(long long medianNs)
{
    // The least median so far: load only makes the probes dearer.
    std::atomic<long long>& pace = machinePace();
    long long was = pace.load(std::memory_order_relaxed);
    while ((was <= 0 || medianNs < was) && !pace.compare_exchange_weak(was, medianNs, std::memory_order_relaxed)) { }
}

GuiWatch::Times GuiWatch::now()
{
    // Inside the test's own work the clock stands still, ticks in its event loops included.
    return (inOwnWork() ? t_ownStart : rawTimes()) - t_own;
}

GuiWatch::OwnWork::OwnWork()
{
    beginOwnWork();
}

GuiWatch::OwnWork::~OwnWork()
{
    endOwnWork();
}

GuiWatch::Starting::Starting()
    : m_watch(current())
{
    if (!m_watch)
        return;
    m_watch->observe();
    m_watch->closeGap();
    ++m_watch->m_starting;
    m_watch->startGap();
}

GuiWatch::Starting::~Starting()
{
    if (!m_watch)
        return;
    m_watch->observe();
    m_watch->closeGap();
    --m_watch->m_starting;
    m_watch->startGap();
    ++worstStart().starts;
}

GuiWatch::GuiWatch(Failure failure)
    : m_failure(std::move(failure))
{
    if (!m_failure)
        m_failure = &GuiWatch::failTest;
    living().push_back(this);
    // A program the test runs as a probe of its own says nothing of its starts.
    if (QTest::currentTestFunction() != nullptr)
        worstStart().watched = true;
    if (!sampler())
        sampler() = std::make_unique<StallSampler>(pid_t(::syscall(SYS_gettid)));
    // Measured before any stretch is judged.
    (void)faultCostNs();
    if (kernelPaceNs() <= 0) {
        std::array<long long, 31> probes;
        for (long long& p : probes)
            p = kernelProbeNs();
        std::nth_element(probes.begin(), probes.begin() + probes.size() / 2, probes.end());
        notePace(probes[probes.size() / 2]);
    }
    zvsim::controlWaitHooks() = { &beginOwnWork, &endOwnWork };
    qApp->installEventFilter(this);
    // The event loops' own waits: from the dispatcher's word that it may block to the first
    // event it delivers (through the filter) or its word that it is awake, whichever comes
    // first (glib's dispatcher says it is awake only after it delivered).
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &GuiWatch::loopBlocks,
        Qt::DirectConnection);
    connect(dispatcher, &QAbstractEventDispatcher::awake, this, &GuiWatch::loopWakes, Qt::DirectConnection);
    m_last = now();
    samplerProgress();
    startGap();
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &GuiWatch::tick);
    m_timer.start(kTickMs);
}

GuiWatch::~GuiWatch()
{
    living().erase(std::remove(living().begin(), living().end(), this), living().end());
    if (living().empty())
        sampler().reset();
    judge();
}

GuiWatch* GuiWatch::current()
{
    return living().empty() ? nullptr : living().back();
}

void GuiWatch::skipGap()
{
    m_last = now();
    samplerProgress();
    startGap();
}

void GuiWatch::armWhile(std::function<bool()> armed)
{
    m_armed = std::move(armed);
}

bool GuiWatch::modalUp()
{
    m_modals.erase(std::remove_if(m_modals.begin(), m_modals.end(),
                       [](const QPointer<QWidget>& w) { return w.isNull() || !w->isVisible(); }),
        m_modals.end());
    return !m_modals.empty();
}

bool GuiWatch::armed()
{
    return !modalUp() && (m_starting > 0 || !m_armed || m_armed());
}

void GuiWatch::observe()
{
    const Times t = now();
    const StallSampler::Looks looks = samplerProgress();
    if (!modalUp()) {
        // What the sampler saw the thread asleep in; a sleep it did not see (a short one) is
        // the thread's own.
        Asleep asleep { looks.disk, looks.onThread, looks.own, 0 };
        // A stall long enough for a few looks says what the probe takes now; a quieter one than
        // any before lowers the machine's own pace.
        if (looks.probes >= kProbesForPace)
            notePace(looks.probeNs);
        const long long pace = kernelPaceNs();
        if (looks.probes > 0 && pace > 0)
            asleep.kernelSlowdown = double(looks.probeNs) / double(pace);
        if (looks.onThread > 0 && !m_loopWaits)
            asleep.othersWaitNs = sampler()->longestOtherWaitNs();
        m_gap.add(m_last, t, m_loopWaits, m_processors, asleep);
        // A start inside a call is judged as a start, not as the call's own time.
        if (m_starting == 0)
            for (Call* c = m_calls; c != nullptr; c = c->m_outer)
                c->m_span.add(m_last, t, m_loopWaits, m_processors, asleep);
    }
    m_last = t;
}

void GuiWatch::loopBlocks()
{
    if (m_loopWaits)
        return;
    observe();
    m_loopWaits = true;
}

void GuiWatch::loopWakes()
{
    if (!m_loopWaits)
        return;
    observe();
    m_loopWaits = false;
}

bool GuiWatch::eventFilter(QObject* watched, QEvent* event)
{
    loopWakes();
    // A modal window's coming up ends the gap that led to it; its loop is Qt's until it goes.
    // The event is read for such a window alone: another thread's queued call, which any
    // other receiver may be given, is ordered for ThreadSanitizer only at its delivery, after
    // this filter.
    if (!watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (!widget->isWindow() || !widget->isModal())
        return false;
    const QEvent::Type type = event->type();
    const bool known = std::find(m_modals.begin(), m_modals.end(), widget) != m_modals.end();
    if (type == QEvent::Show && !known) {
        observe();
        closeGap();
        m_modals.emplace_back(widget);
    } else if (type == QEvent::Hide && known) {
        m_modals.erase(std::remove(m_modals.begin(), m_modals.end(), widget), m_modals.end());
        skipGap();
    }
    return false;
}

void GuiWatch::tick()
{
    observe();
    closeGap();
}

void GuiWatch::closeGap()
{
    if (m_gapJudged && armed())
        judgeGap(m_gap, m_starting > 0 ? Regime::Start : Regime::Running);
    startGap();
}

void GuiWatch::startGap()
{
    m_gap = Span();
    m_gapJudged = armed();
    m_processors = processorsOfThread();
}

void GuiWatch::judgeGap(const Span& gap, Regime regime)
{
    const QString at = where();
    if (regime == Regime::Start) {
        WorstStart& w = worstStart();
        if (gap.totalNs() > w.ns) {
            w.ns = gap.totalNs();
            w.line = QStringLiteral("%1 ms, %2 ms of its own (%3)%4; at most %5 ms")
                         .arg(msOf(gap.totalNs()), 0, 'f', 1)
                         .arg(msOf(gap.ownNs()), 0, 'f', 1)
                         .arg(gap.parts(), at)
                         .arg(kStartBoundMs)
                         .toUtf8();
        }
    }
    const double bound = regime == Regime::Start ? kStartBoundMs : kStallBoundMs;
    Worst& held = regime == Regime::Start ? m_heldStarting : m_heldRunning;
    Worst& stalled = regime == Regime::Start ? m_stalledStarting : m_stalledRunning;
    if (msOf(gap.ownNs()) > bound)
        held.note(gap, gap.ownNs(), at);
    else if (msOf(gap.totalNs()) > bound)
        stalled.note(gap, gap.totalNs(), at);
}

void GuiWatch::failTest(const QString& message)
{
    QTest::qVerify(false, "the GUI thread's watch", message.toUtf8().constData(), __FILE__, __LINE__);
}

void GuiWatch::judge()
{
    if (kThreadSanitizer)
        return;
    // The thread's own time fails at once; the whole, a check of a measured time.
    const auto report = [this](const Worst& w, bool own, const char* when, double bound) {
        if (w.ns < 0)
            return;
        m_failure(QStringLiteral("%1the GUI thread %2 for %3 ms%4 %5%6 (at most %7 ms): %8")
                      .arg(own ? QString() : QString::fromLatin1(kTimingTag),
                          own ? QStringLiteral("was held") : QStringLiteral("stalled"))
                      .arg(msOf(w.ns), 0, 'f', 1)
                      .arg(own ? QStringLiteral(" of its own") : QString(), QLatin1String(when), w.where)
                      .arg(bound)
                      .arg(w.span.parts()));
    };
    report(m_heldRunning, true, "while the device ran", kStallBoundMs);
    report(m_stalledRunning, false, "while the device ran", kStallBoundMs);
    report(m_heldStarting, true, "in a start", kStartBoundMs);
    report(m_stalledStarting, false, "in a start", kStartBoundMs);
    for (const QString& call : qAsConst(m_heldCalls))
        m_failure(QStringLiteral(
            "a call that does not wait for the transceiver held the GUI thread for %1 (at most %2 ms)")
                      .arg(call)
                      .arg(kCallBoundMs));
    for (const QString& call : qAsConst(m_slowCalls))
        m_failure(QStringLiteral("%1a call that does not wait for the transceiver took %2 (at most %3 ms)")
                      .arg(QLatin1String(kTimingTag), call)
                      .arg(kCallBoundMs));
}

GuiWatch::Call::Call(const char* expression, const char* file, int line)
    : m_watch(current())
    , m_expression(expression)
    , m_file(file)
    , m_line(line)
{
    if (!m_watch)
        return;
    m_watch->observe();
    m_outer = m_watch->m_calls;
    m_watch->m_calls = this;
}

GuiWatch::Call::~Call()
{
    if (!m_watch)
        return;
    m_watch->observe();
    m_watch->m_calls = m_outer;
    // A call that should not wait has no wait in an event loop to its credit either: its
    // length counts, which a busy machine can stretch.
    const long long total = m_span.totalNs() + m_span.loopSleptNs;
    const bool held = msOf(m_span.ownNs()) > kCallBoundMs;
    if (!held && msOf(total) <= kCallBoundMs)
        return;
    const QString call
        = QStringLiteral("%1 ms: %2 (%3:%4)%5; %6")
              .arg(msOf(held ? m_span.ownNs() : total), 0, 'f', 1)
              .arg(QLatin1String(m_expression), QFileInfo(QString::fromUtf8(m_file)).fileName())
              .arg(m_line)
              .arg(where(), m_span.parts());
    (held ? m_watch->m_heldCalls : m_watch->m_slowCalls) << call;
}

} // namespace zvtest
