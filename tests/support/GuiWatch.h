#pragma once
// The GUI thread of a test that opens the device, watched for as long as the test's rig lives,
// and judged when the rig goes:
// - its stalls while the device runs (armWhile: open and started, from the start to the stop
//   or a close): a 5 ms timer on the GUI thread notes the gaps between its ticks, and no gap
//   may pass 50 ms; then the stream's worker waits on the GUI thread for every status word.
//   The timer ticks inside nested event loops too (a command's wait for its reply), so a wait
//   there is no stall;
// - each start and restart (a Starting scope: the host's start, a new rate, a new frequency
//   reference, the second receiver, a calibration write), whether the device ran before or
//   not: its gaps may not pass 150 ms, the time a host's window may freeze while a user
//   changes the rate. The worst one of the test is printed at its end;
// - each call made through ZV_NO_WAIT, one that does not wait for the transceiver (a
//   frequency, a mode, a filter, a gain, a switch to transmit): its own time on the thread,
//   nested event loops included, may not pass 20 ms;
// - a modal window (a box): the gap is judged up to the moment it is shown, what the plug-in
//   did just before included; its loop, up to its end, is Qt's building and drawing of a
//   window of Qt's, and is not judged.
//
// Each stretch is taken apart by the kernel's counters of the thread (its clocks, its
// /proc schedstat, its context switches, page faults and block transfers) and by what a thread
// of the watch's saw it asleep in once it made no progress for 10 ms, and the verdict follows
// what load can stretch:
// - the thread's own time on a processor, and its sleeps (not runnable) outside an event
//   loop's wait, are the plug-in's doing whatever the machine does: over the bound, they fail
//   the test at once. A sleep on another thread (a lock, a condition, a join) is not, as far
//   as one of the process's threads waited for a processor meanwhile (ThreadCounters.h): the
//   machine may have held back the thread it waited for. A timed sleep or a poll has no such
//   excuse, whatever the other threads waited;
// - what only load explains fails, over the bound, as a check of a measured time
//   (support/TimingCheck.h), which a WATCHED or TIMING test may run again after: a sleep on
//   the disk (uninterruptible, or with a major page fault or a block transfer), a long sleep
//   the watch's own thread never saw (the machine held it back too), the sleep on
//   another thread left out above, what the kernel gives no account of (a hypervisor's
//   steal, a shared core), the page faults' time at the machine's measured cost of one, and
//   the wait for a processor as far as the process's other
//   threads held the processors meanwhile (the plug-in's busy threads are no excuse). The
//   rest of that wait is other processes', and is left out.
// The test's own work is left out of every part: its requests to the simulator's control
// channel, and what it does inside an OwnWork (an analysis, a program or a child it waits for;
// the support's analyses and runners hold one). A test that blocks the thread otherwise (a
// thread it joins, a sleep) skips that gap with skipGap(). QTest's waits sleep up to 10 ms
// between their turns of the event loop, outside it: a gap there holds that much of the test's
// own, counted as the thread's. Not judged under ThreadSanitizer,
// whose bookkeeping stops every thread now and then for longer: the paths measured still run
// there and are checked for races.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <vector>

#include "ThreadCounters.h"

class QWidget;

namespace zvtest
{

class GuiWatch : public QObject
{
public:
    static constexpr double kStallBoundMs = 50.0;
    static constexpr double kCallBoundMs = 20.0;
    static constexpr double kStartBoundMs = 150.0;
    // What the watch reports: a message that starts with the timing tag is a check of a
    // measured time, any other fails the test at once.
    using Failure = std::function<void(const QString& message)>;

    // failure: by default failTest; the test of the watch records it instead.
    explicit GuiWatch(Failure failure = {});
    ~GuiWatch() override;
    GuiWatch(const GuiWatch&) = delete;
    GuiWatch& operator=(const GuiWatch&) = delete;

    // Stalls count while armed() holds (by default always): for a device test, while the
    // device runs. A start is judged whatever it says.
    void armWhile(std::function<bool()> armed);
    // The gap around the test's own blocking work is not the plug-in's: the next tick starts
    // afresh.
    void skipGap();
    // The newest living one, which ZV_NO_WAIT and the scopes report to; null when none lives.
    static GuiWatch* current();
    // Reports the message (a failure of the running test): tagged as a check of a measured
    // time (support/TimingCheck.h) when it starts with the tag, at once otherwise.
    static void failTest(const QString& message);

    // The calling thread's counters, in nanoseconds where they are times, less the test's own
    // work; read with no heap (the watch reads them at every tick).
    struct Times {
        long long wallNs = 0;
        long long cpuNs = 0; // on a processor
        long long queuedNs = 0; // ready to run, waiting for a processor
        long long othersCpuNs = 0; // the process's other threads on a processor
        long long sleeps = 0; // voluntary context switches
        long long diskWaits = 0; // major page faults and block transfers
        long long minorFaults = 0; // page faults the kernel served from memory
        long long kernelNs = 0; // of cpuNs, in the kernel (sampled at the kernel's ticks)
        long long preemptions = 0; // involuntary context switches
    };
    static Times now();
    // What one page fault served from memory costs this thread on this machine, measured once
    // by touching fresh pages.
    static long long faultCostNs();
    // The machine's kernel at work on the process's memory: a fresh page touched, timed on the
    // calling thread's clock. The least one ever timed is the machine's own pace; a shared core
    // (a hypervisor that serves other machines, or this one's other processes' page tables,
    // meanwhile) makes one dearer.
    static long long kernelProbeNs();
    // The machine's own pace: the least median of the probes a watch timed (at its making, and
    // at the looks of a stall).
    static long long kernelPaceNs();
    static void notePace(long long medianNs);

    // What a thread watching this one saw it asleep in over a stretch (a sleep it did not
    // see, a short one, is the thread's own).
    struct Asleep {
        int onDisk = 0; // times seen uninterruptible
        int onThread = 0; // on a futex: a lock, a condition, a join
        int own = 0; // in anything else: a timed sleep, a poll
        long long othersWaitNs = 0; // the longest wait for a processor of another thread meanwhile
        // How many times the machine's own pace the kernel probe's median took meanwhile (1: no
        // slower, or not timed).
        double kernelSlowdown = 1.0;
    };

    // What one stretch of the thread was made of.
    struct Span {
        long long cpuNs = 0;
        // Not runnable, outside an event loop's wait: a sleep of its own (a timed sleep, a
        // poll), one on another thread, one on the disk.
        long long sleptNs = 0;
        long long threadSleptNs = 0;
        long long diskSleptNs = 0;
        long long unseenSleptNs = 0; // long, and never seen: the watch's thread was held back
        long long loopSleptNs = 0; // not runnable, in an event loop's wait for events
        long long queuedNs = 0;
        long long queuedBehindOwnNs = 0; // the share of it the process's other threads held
        long long unexplainedNs = 0; // neither: time the kernel gave no account of
        long long othersQueuedNs = 0; // what the sleep on another thread may leave out
        // Of the time on a processor, what its page faults took at the machine's cost of one
        // (faultCostNs), left out of cpuNs: how many pages the plug-in touches is its doing,
        // what the machine's kernel takes for each is not (a hypervisor that traps every page
        // table write takes tens of microseconds a page, bare metal a fraction of one).
        long long faultNs = 0;
        long long faults = 0;
        // Of the rest of the time in the kernel, what it took beyond the machine's own pace
        // (Asleep::kernelSlowdown), left out of cpuNs: a kernel that waits for a core it shares
        // is not the plug-in's doing, nor is the plug-in's work in user mode ever left out.
        long long sharedCoreNs = 0;
        long long kernelNs = 0;
        double slowest = 1.0; // the kernel probe's worst slowdown over the stretch
        long long preemptions = 0;
        Asleep seen; // what the sleeps outside an event loop were seen in
        // Adds the stretch between two readings; processors: how many the thread may use.
        void add(const Times& from, const Times& to, bool loopWait, int processors, const Asleep& asleep);
        // The thread's own doing, whatever the machine does.
        long long ownNs() const;
        // All of it that could be the plug-in's.
        long long totalNs() const;
        QString parts() const;
    };

    // Measures from its making to its end (the end of the full expression ZV_NO_WAIT makes).
    class Call
    {
    public:
        Call(const char* expression, const char* file, int line);
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        friend class GuiWatch;
        GuiWatch* m_watch;
        Call* m_outer = nullptr;
        const char* m_expression;
        const char* m_file;
        int m_line;
        Span m_span;
    };

    // A start or restart the test makes, from its making to its end: its gaps are held to
    // kStartBoundMs instead of the stall bound, whether the device ran before or not.
    class Starting
    {
    public:
        Starting();
        ~Starting();
        Starting(const Starting&) = delete;
        Starting& operator=(const Starting&) = delete;

    private:
        GuiWatch* m_watch;
    };

    // The test's own work from its making to its end, left out of the clock (nested ones count
    // once). Costs nothing while no watch lives.
    class OwnWork
    {
    public:
        OwnWork();
        ~OwnWork();
        OwnWork(const OwnWork&) = delete;
        OwnWork& operator=(const OwnWork&) = delete;
    };

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Regime { Running, Start };
    // The worst stretch of one kind, and where it was.
    struct Worst {
        Span span;
        long long ns = -1;
        QString where;
        void note(const Span& s, long long ns, const QString& where);
    };

    void observe();
    void loopBlocks();
    void loopWakes();
    void tick();
    void closeGap();
    void startGap();
    bool modalUp();
    bool armed();
    void judgeGap(const Span& gap, Regime regime);
    void judge();

    Failure m_failure;
    std::function<bool()> m_armed;
    QTimer m_timer;
    Times m_last;
    int m_processors = 1;
    bool m_loopWaits = false;
    Span m_gap;
    bool m_gapJudged = false;
    std::vector<QPointer<QWidget>> m_modals;
    int m_starting = 0;
    Call* m_calls = nullptr;
    Worst m_heldRunning; // the thread's own time over the bound
    Worst m_stalledRunning; // the whole over the bound, own time within it
    Worst m_heldStarting;
    Worst m_stalledStarting;
    QStringList m_heldCalls;
    QStringList m_slowCalls;
};

} // namespace zvtest

// A host call that does not wait for the transceiver: call runs as written, its value is the
// expression's, and its own time on the GUI thread is held to GuiWatch::kCallBoundMs by the
// living watch.
#define ZV_NO_WAIT(call) (static_cast<void>(::zvtest::GuiWatch::Call(#call, __FILE__, __LINE__)), (call))
