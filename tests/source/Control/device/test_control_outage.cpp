// Outages of the link below the root: the transceiver silent for less than the stream's
// watchdog allows (nothing closes) and for longer (the device closes once, opens and streams
// again), and the command channel silent in the middle of a storm of settings. The GUI thread
// never stalls beyond 50 ms meanwhile, and a new frequency returns within 20 ms (the rig's
// watch, support/GuiWatch.h).
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <QDialog>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "LinkRig.h"
#include "support/AllocationCounter.h"
#include "support/TimeFactor.h"
#include "support/TimingCheck.h"
#include "timer/Waiter.h"

using namespace controltest;
using Link = zvsim::SimControl::Link;

namespace
{
// Device control started and streaming; the forced closes counted from then on; stopped and
// closed at the end. The GUI thread is watched from the start to the host's stop, the forced
// close included: the close waits for the stream's threads to end, and must not stall it.
struct Running {
    Running()
    {
        rig.guiWatch.armWhile([this] { return rig.c().isStarted(); });
    }
    ~Running()
    {
        rig.c().Start(false);
        rig.c().Open(false);
    }
    LinkRig rig;
    Boxes boxes;
    std::unique_ptr<QSignalSpy> closed;
};
}

class TestControlOutage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(zvsim::SimControl::fromEnvironment(), "runs only inside the namespace runner"); }
    void init()
    {
        m_sim = freshSimulator();
        QVERIFY2(m_sim, "the simulator did not take the fresh state");
    }
    void watchJudgesTheGuiThread_data();
    void watchJudgesTheGuiThread();
    void watchLeavesTheMachinesPaceOut_data();
    void watchLeavesTheMachinesPaceOut();
    void watchClockUsesNoHeap();
    void shortSilenceKeepsTheStream();
    void longSilenceClosesOnceAndReconnects();
    void commandSilenceInASettingStorm();

private:
    void startStreaming(Running& run)
    {
        QVERIFY(run.rig.startReady(*m_sim));
        QVERIFY(streams(2000));
        run.closed = std::make_unique<QSignalSpy>(&run.rig.c(), &ControlZavrin2::forceClose);
    }
    // Receive packets the plug-in answered so far.
    quint64 answered()
    {
        zvsim::StreamCounters c;
        return m_sim->streamStats(c) ? c.rxReplies : 0;
    }
    // Whether the plug-in answers receive packets again within limitMs (widened where the
    // build runs slower: a start and its first replies take that much longer there).
    bool streams(int limitMs)
    {
        const quint64 before = answered();
        return waitFor([&] { return answered() > before + 50; }, zvtest::scaledMs(limitMs));
    }
    std::unique_ptr<zvsim::SimControl> m_sim;
};

// The watch itself. The thread's own time (on a processor, asleep outside an event loop) over a
// bound fails the test at once, whatever the machine does; its wait for a processor counts,
// as a measured time that may be run again, as far as the process's own threads took the
// processor, and so does a sleep on one of them that another process held back; the test's
// own work, another process's load and a box's own loop do not.
void TestControlOutage::watchJudgesTheGuiThread_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("failure"); // how the one failure starts; empty: none
    const QString held = QStringLiteral("the GUI thread was held");
    const QString stalled = QString(zvtest::kTimingTag) + QStringLiteral("the GUI thread stalled");
    QTest::newRow("the thread asleep 60 ms outside an event loop") << "sleep" << held;
    QTest::newRow("the thread busy 60 ms on a processor") << "busy" << held;
    QTest::newRow("a call asleep 25 ms")
        << "call asleep"
        << "a call that does not wait for the transceiver held the GUI thread";
    QTest::newRow("a call that waits 60 ms in an event loop of its own")
        << "nested" << QString(zvtest::kTimingTag) + "a call that does not wait for the transceiver took";
    QTest::newRow("the test's own work of 60 ms") << "own" << QString();
    QTest::newRow("a call of 5 ms") << "short" << QString();
    QTest::newRow("a yield loop beside the process's busy thread on one processor")
        << "yield beside own" << stalled;
    QTest::newRow("a yield loop beside another process's busy loops on one processor")
        << "yield beside other" << QString();
    QTest::newRow("asleep on a new thread that other processes' busy loops hold back")
        << "asleep behind other" << stalled;
    QTest::newRow("asleep on a lock that a thread other processes hold back holds")
        << "asleep on lock" << stalled;
    QTest::newRow("asleep 60 ms beside a busy thread that other processes hold back")
        << "asleep beside held" << held;
    QTest::newRow("a start asleep 60 ms") << "start asleep" << QString();
    QTest::newRow("a start busy 200 ms") << "start busy" << held;
    QTest::newRow("a box after 60 ms of work") << "work before box" << held;
    QTest::newRow("a message box that Qt draws") << "message box" << QString();
    QTest::newRow("a box drawn again for 60 ms in its loop") << "box" << QString();
    QTest::newRow("a window that is no box drawn again for 60 ms") << "window" << held;
}

namespace
{
// Each drawing holds the thread 60 ms.
class SlowWindow : public QDialog
{
public:
    int drawings = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        ++drawings;
        QThread::msleep(60);
    }
};

long long threadCpuNs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

// Work in user mode, the clock read between stretches of it: a plug-in busy on the thread
// computes, and a clock read at every turn would spend the time in the kernel instead.
void spinFor(long long cpuNs)
{
    volatile unsigned state = 1;
    const long long end = threadCpuNs() + cpuNs;
    while (threadCpuNs() < end)
        for (int k = 0; k < 10000; ++k)
            state = state * 1664525u + 1013904223u;
}

// The calling thread on the processor it runs on alone, until the end of the scope.
class OnOneProcessor
{
public:
    OnOneProcessor()
    {
        sched_getaffinity(0, sizeof m_was, &m_was);
        CPU_ZERO(&m_one);
        CPU_SET(sched_getcpu(), &m_one);
        sched_setaffinity(0, sizeof m_one, &m_one);
    }
    ~OnOneProcessor() { sched_setaffinity(0, sizeof m_was, &m_was); }
    const cpu_set_t& set() const { return m_one; }

private:
    cpu_set_t m_was;
    cpu_set_t m_one;
};

// Other processes spinning on the given processors, each running once made, until the end of
// the scope. Forking a process as large as the sanitizer's takes a while: the test's own.
class Spinners
{
public:
    Spinners(const cpu_set_t& on, int count)
    {
        const zvtest::GuiWatch::OwnWork own;
        for (int k = 0; k < count; ++k) {
            int ready[2];
            if (pipe(ready) != 0)
                return;
            const pid_t child = fork();
            if (child == 0) {
                sched_setaffinity(0, sizeof on, &on);
                const char byte = 1;
                if (write(ready[1], &byte, 1) == 1)
                    for (;;) { }
                _exit(0);
            }
            char byte = 0;
            if (child > 0 && read(ready[0], &byte, 1) == 1)
                m_children.push_back(child);
            close(ready[0]);
            close(ready[1]);
        }
    }
    ~Spinners()
    {
        const zvtest::GuiWatch::OwnWork own;
        for (const pid_t child : m_children) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
    int running() const { return int(m_children.size()); }

private:
    std::vector<pid_t> m_children;
};

long long steadyNowNs()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}
} // namespace

void TestControlOutage::watchJudgesTheGuiThread()
{
    if (zvtest::kThreadSanitizer)
        QSKIP("the watch judges nothing under ThreadSanitizer");
    QFETCH(QString, what);
    QFETCH(QString, failure);
    QStringList failures;
    {
        zvtest::GuiWatch watch([&](const QString& message) { failures << message; });
        QTest::qWait(30);
        if (what == "sleep") {
            QThread::msleep(60);
        } else if (what == "busy") {
            spinFor(60000000);
        } else if (what == "call asleep") {
            ZV_NO_WAIT(QThread::msleep(25));
        } else if (what == "nested") {
            ZV_NO_WAIT(Waiter::wait(60));
        } else if (what == "yield beside own" || what == "yield beside other") {
            // A spin that gives way at once: on one processor, what it waits for is what holds
            // the processor, 80 ms of it. The watch's ticks see the one processor too.
            const OnOneProcessor one;
            QTest::qWait(10);
            if (what == "yield beside own") {
                std::atomic<bool> done { false };
                std::thread busy([&] {
                    sched_setaffinity(0, sizeof one.set(), &one.set());
                    spinFor(80000000);
                    done = true;
                });
                while (!done)
                    std::this_thread::yield();
                busy.join();
            } else {
                const Spinners others(one.set(), 2);
                QCOMPARE(others.running(), 2);
                const long long end = steadyNowNs() + 80000000;
                while (steadyNowNs() < end)
                    std::this_thread::yield();
            }
            QTest::qWait(10);
        } else if (what == "asleep on lock") {
            // The lock's holder has 15 ms of work on a processor it shares with four busy
            // loops of other processes: most of the GUI thread's sleep on the lock is the
            // loops'. The work begins once the GUI thread goes for the lock: a loaded machine
            // that ran the GUI thread late would otherwise find the work done and the lock free.
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(sched_getcpu(), &one);
            const Spinners others(one, 4);
            QCOMPARE(others.running(), 4);
            std::mutex lock;
            std::atomic<bool> holds { false };
            std::atomic<bool> locking { false };
            std::atomic<bool> stop { false };
            std::thread holder([&] {
                sched_setaffinity(0, sizeof one, &one);
                {
                    const std::lock_guard<std::mutex> held(lock);
                    holds = true;
                    while (!locking)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    spinFor(15000000);
                }
                while (!stop)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
            QVERIFY(QTest::qWaitFor([&] { return holds.load(); }, 5000));
            locking = true;
            {
                const std::lock_guard<std::mutex> taken(lock);
            }
            QTest::qWait(10);
            stop = true;
            holder.join();
        } else if (what == "asleep behind other" || what == "asleep beside held") {
            // A thread of the process, seen by the watch's ticks, shares one processor with two
            // busy loops of other processes. Joined, it holds the GUI thread for the rest of its
            // 60 ms of work and the loops' turns besides; living on, its waits excuse no sleep
            // of the GUI thread's.
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(sched_getcpu(), &one);
            const Spinners others(one, 2);
            QCOMPARE(others.running(), 2);
            const bool joined = what == "asleep behind other";
            std::atomic<bool> stop { false };
            std::thread held([&] {
                sched_setaffinity(0, sizeof one, &one);
                if (joined)
                    spinFor(60000000);
                while (!stop)
                    spinFor(1000000);
            });
            QTest::qWait(20);
            if (!joined) {
                QThread::msleep(60);
                QTest::qWait(10);
            }
            stop = true;
            held.join();
        } else if (what == "start asleep" || what == "start busy") {
            const zvtest::GuiWatch::Starting start;
            QTest::qWait(20);
            if (what == "start asleep")
                QThread::msleep(60);
            else
                spinFor(200000000);
            QTest::qWait(20);
        } else if (what == "work before box" || what == "message box") {
            QMessageBox box(QMessageBox::Warning, "Zavrin2DX", "Can't start Zavrin2DX!", QMessageBox::Ok);
            QTimer::singleShot(100, &box, &QDialog::accept);
            if (what == "work before box")
                spinFor(60000000);
            box.exec();
        } else if (what == "box") {
            SlowWindow box;
            QTimer::singleShot(100, &box, [&box] { box.update(); });
            QTimer::singleShot(300, &box, &QDialog::accept);
            box.exec();
            QVERIFY(box.drawings >= 2);
        } else if (what == "window") {
            SlowWindow window;
            {
                const zvtest::GuiWatch::OwnWork own;
                window.show();
                QVERIFY(QTest::qWaitForWindowExposed(&window));
            }
            QVERIFY(QTest::qWaitFor([&] { return window.drawings >= 1; }, 1000));
            window.update();
            QVERIFY(QTest::qWaitFor([&] { return window.drawings >= 2; }, 1000));
        } else if (what == "own") {
            const zvtest::GuiWatch::OwnWork own;
            QThread::msleep(60);
        } else {
            ZV_NO_WAIT(QThread::msleep(5));
        }
        QTest::qWait(30);
    }
    QVERIFY2(failures.size() == (failure.isEmpty() ? 0 : 1), qPrintable(failures.join('\n')));
    if (!failure.isEmpty())
        QVERIFY2(failures[0].startsWith(failure), qPrintable(failures[0]));
}

// A stretch on a processor, as the kernel's counters give it, with the kernel probe's slowdown
// at the stall's looks: the time in user mode is always the thread's own; the time in the
// kernel is, at the machine's own pace, and only that share of it when the probe ran slower
// (a shared core). The kernel's ticks may give more time in the kernel than on a processor.
void TestControlOutage::watchLeavesTheMachinesPaceOut_data()
{
    QTest::addColumn<double>("cpuMs");
    QTest::addColumn<double>("kernelMs");
    QTest::addColumn<double>("slowdown");
    QTest::addColumn<double>("faultsMs"); // the page faults at the machine's pace
    QTest::addColumn<double>("ownMs");
    QTest::newRow("user mode, the probe five times slower") << 60.0 << 0.0 << 5.0 << 0.0 << 60.0;
    QTest::newRow("the kernel at the machine's pace") << 60.0 << 60.0 << 1.0 << 0.0 << 60.0;
    QTest::newRow("the kernel, the probe five times slower") << 60.0 << 60.0 << 5.0 << 0.0 << 12.0;
    QTest::newRow("half in each, the probe three times slower") << 60.0 << 30.0 << 3.0 << 0.0 << 40.0;
    QTest::newRow("more ticks in the kernel than time on a processor") << 20.0 << 30.0 << 2.0 << 0.0 << 10.0;
    // Faults cost more at the probe's pace than the kernel's whole time: they take that time,
    // never the thread's time in user mode.
    QTest::newRow("faults costed past the kernel's time, the probe eight times slower")
        << 80.0 << 20.0 << 8.0 << 25.0 << 60.0;
    QTest::newRow("faults inside the kernel's time, the probe twice slower") << 80.0 << 40.0 << 2.0 << 10.0 << 50.0;
}

void TestControlOutage::watchLeavesTheMachinesPaceOut()
{
    QFETCH(double, cpuMs);
    QFETCH(double, kernelMs);
    QFETCH(double, slowdown);
    QFETCH(double, faultsMs);
    QFETCH(double, ownMs);
    const auto ns = [](double ms) { return (long long)(ms * 1e6); };
    zvtest::GuiWatch::Times from;
    zvtest::GuiWatch::Times to;
    to.wallNs = ns(cpuMs);
    to.cpuNs = ns(cpuMs);
    to.kernelNs = ns(kernelMs);
    // As many faults as take about that time at the machine's pace (a fault's cost is measured
    // here: the own time is compared to a tenth of a millisecond).
    const long long cost = zvtest::GuiWatch::faultCostNs();
    QVERIFY(cost > 0);
    to.minorFaults = ns(faultsMs) / cost;
    zvtest::GuiWatch::Asleep asleep;
    asleep.kernelSlowdown = slowdown;
    zvtest::GuiWatch::Span span;
    span.add(from, to, false, 1, asleep);
    const double own = double(span.ownNs()) / 1e6;
    QVERIFY2(std::abs(own - ownMs) < 0.1, qPrintable(QStringLiteral("%1 ms of its own").arg(own)));
    // Nothing is lost: what is not the thread's own is the machine's, said apart.
    QCOMPARE(double(span.totalNs()) / 1e6, cpuMs);
    QVERIFY(std::abs(double(span.faultNs + span.sharedCoreNs) / 1e6 - (cpuMs - own)) < 0.001);
}

// The watch reads its clock at every tick, and the process's threads after a sleep on one of
// them, on the thread it watches:
// a reading that used the heap fed the sanitizer's quarantine, whose emptying then fell on that
// thread and was judged as its stall.
void TestControlOutage::watchClockUsesNoHeap()
{
    zvtest::GuiWatch watch([](const QString&) {});
    zvtest::GuiWatch::now();
    const zvtest::AllocationCounter allocations;
    zvtest::OtherThreadsWaits others(pid_t(syscall(SYS_gettid)));
    others.mark();
    for (int k = 0; k < 100; ++k) {
        zvtest::GuiWatch::now();
        others.longestSinceMark();
    }
    QCOMPARE(allocations.count(), 0L);
}

void TestControlOutage::shortSilenceKeepsTheStream()
{
    Running run;
    startStreaming(run);
    if (QTest::currentTestFailed())
        return;
    LinkRig& rig = run.rig;
    QSignalSpy& closed = *run.closed;
    QVERIFY(m_sim->silence(Link::Out, 400));
    QTest::qWait(1200);
    QCOMPARE(closed.count(), 0);
    QVERIFY(rig.c().isOpened());
    QVERIFY(ControlTestAccess::stream(rig.c()).isOpen());
    QVERIFY2(streams(2000), "the stream did not resume after 400 ms of silence");
}

void TestControlOutage::longSilenceClosesOnceAndReconnects()
{
    Running run;
    startStreaming(run);
    if (QTest::currentTestFailed())
        return;
    LinkRig& rig = run.rig;
    // Three times: the close's wait for the stream's threads depends on where their waits
    // stand when the watchdog strikes. The closes are counted apart for the silence and for
    // the stream after it: a start made again after a late reply closes the device too.
    constexpr qint64 kSilenceMs = 2000;
    for (int round = 1; round <= 3; ++round) {
        QSignalSpy closed(&rig.c(), &ControlZavrin2::forceClose);
        QVERIFY(m_sim->silence(Link::Out, kSilenceMs));
        QElapsedTimer silent;
        silent.start();
        QVERIFY2(waitFor([&] { return !rig.c().isOpened(); }, 1500), "the watchdog did not close the device");
        QVERIFY(!ControlTestAccess::stream(rig.c()).isOpen());
        // Once, however long the silence lasts.
        QTest::qWait(1000);
        QCOMPARE(closed.count(), 1);
        // Opened again once the transceiver speaks again: the watchdog may strike as early as
        // 500 ms into the silence, and a start inside it rightly ends in "Can't connect".
        QTest::qWait(int(std::max<qint64>(400, kSilenceMs + 50 - silent.elapsed())));
        QVERIFY(rig.reconnect(*m_sim));
        QSignalSpy closedAgain(&rig.c(), &ControlZavrin2::forceClose);
        QVERIFY2(streams(2000), "no streaming after the new open and start");
        QCOMPARE(closedAgain.count(), 0);
    }
}

void TestControlOutage::commandSilenceInASettingStorm()
{
    Running run;
    startStreaming(run);
    if (QTest::currentTestFailed())
        return;
    LinkRig& rig = run.rig;
    QSignalSpy& closed = *run.closed;
    UdpCmd2& cmd = ControlTestAccess::cmd(rig.c());
    int queuedMost = 0;
    double last = 0.0;
    QElapsedTimer t;
    t.start();
    bool silenced = false;
    // A tuning knob turned for four seconds, a new frequency every 5 ms; the command channel
    // falls silent both ways for two seconds from the first second on.
    for (int k = 0; t.elapsed() < 4000; ++k) {
        if (!silenced && t.elapsed() >= 1000) {
            QVERIFY(m_sim->silence(Link::In, 2000, "command"));
            QVERIFY(m_sim->silence(Link::Out, 2000, "command"));
            silenced = true;
        }
        last = kInBandHz + 10.0 * k;
        ZV_NO_WAIT(rig.c().setRxDdsFreq(0, last, false));
        queuedMost = std::max(queuedMost, cmd.queuedCount());
        QTest::qWait(5);
    }
    // Nothing of it closed the device, the stream ran on, and the queue held only what waited
    // for its resends.
    QCOMPARE(closed.count(), 0);
    QVERIFY(rig.c().isOpened());
    QVERIFY(streams(1000));
    QVERIFY2(queuedMost < 200, qPrintable(QString::number(queuedMost)));
    QVERIFY(waitFor([&] { return cmd.queuedCount() == 0; }, 1000));
    // After the silence the settings reach the transceiver again, the last one included.
    const std::vector<Received> freqs = ofCode(received(*m_sim), 0x08);
    QVERIFY(!freqs.empty());
    QCOMPARE(le32(freqs.back().payload, 0), quint32(std::llround(last * 10.0)));
}

QTEST_MAIN(TestControlOutage)
#include "test_control_outage.moc"
