// A plug-in with nothing to do sleeps: every one of its threads waits in a blocking wait that
// a datagram, a timer or a stop wakes, never in a loop with a short time-out. Watched from
// outside the loaded library by the kernel's count of each thread's sleeps (its voluntary
// context switches: one per wake-up), over two seconds in which nothing reaches the plug-in:
// the device open with the transceiver silent, then started with the transceiver silent (the
// host's audio endpoints stopped; the cables' and line-outs' converters still open). The GUI
// thread is held meanwhile, so that the stream's watchdog does not close the device; the fake
// host's threads ("host...") and the host's high-resolution timer ("HighResTimer",
// "HighResTick") are not the plug-in's.
//
// Each thread is held to its own deadlines: one with a time-out of its own (the stream
// socket's read, 100 ms) wakes once per time-out of the time it slept, any other thread only a
// few times (its last work settling). A poll every 80 ms wakes 25 times in the window, where a
// 100 ms time-out allows 21; one every 10 ms 200 times.
#include <QtTest>

#include <errno.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "RadioRig.h"
#include "host/fake/Recorder.h"
#include "interfaces/DeviceAbstract.h"
#include "scene/SceneSignal.h"
#include "support/ThreadCounters.h"
#include "support/TimeFactor.h"
#include "support/ThreadProbes.h"

using namespace roadtest;

namespace
{
constexpr int kRateIndex = 0;
constexpr int kSettleMs = 300;
constexpr int kWindowMs = 2000;
constexpr int kStartBoundMs = 20000;

// The threads that wait with a time-out of their own, and its length.
struct OwnTimeOut
{
    const char* thread;
    long long periodMs;
};
constexpr OwnTimeOut kOwnTimeOuts[] = {
    {zvtest::probes::kStreamThread, 100}, // the socket's read
};
// Wake-ups over the window of a thread that has no time-out of its own: the last work of what
// came before settling.
constexpr long long kFewWakeUps = 2;

bool pluginThread(const std::string& name)
{
    return name != "main" && name.rfind("host", 0) != 0 && name != "HighResTimer" && name != "HighResTick";
}

// ThreadSanitizer's runtime runs a thread of its own, started before main() and so named after
// the program, that wakes about every 100 ms; it is none of the plug-in's.
bool sanitizerThread(const std::string& name)
{
    return zvtest::kThreadSanitizer && name == std::string(program_invocation_short_name).substr(0, 15);
}

// The kernel counts a socket's time-out in its timer ticks from the tick under way: a sleep
// may end up to a tick (4 ms at 250 Hz) short of the time-out.
constexpr long long kTickMs = 5;

// How often the threads of one name may wake over the window. A thread with a time-out of its
// own sleeps about a whole time-out for each wake-up: it wakes at most once per time-out in
// the time it slept (neither on a processor nor waiting for one; a loaded machine stretches a
// poll's periods, never its sleeps).
long long mostWakeUps(const zvtest::ThreadUse& u, long long windowMs)
{
    for (const OwnTimeOut& own : kOwnTimeOuts)
        if (u.name == own.thread) {
            const long long sleptMs = u.threads * windowMs - (u.cpuNs + u.waitingNs) / 1000000;
            return std::max(0LL, sleptMs) / (own.periodMs - kTickMs);
        }
    return kFewWakeUps * u.threads;
}

// Each plug-in thread that woke more often than its bound over the window, with its count;
// empty when none did. The GUI thread is held (no event is handled) meanwhile.
QString busyThreads(QStringList& seen)
{
    // The test's own hold of the thread.
    const zvtest::GuiWatch::OwnWork own;
    std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
    // Each thread is read at about the same point of both samples: its window runs from the
    // start of one to the start of the other, the sleep and the first sample's own time.
    const auto firstRead = std::chrono::steady_clock::now();
    const std::vector<zvtest::ThreadSample> before = zvtest::sampleThreads();
    std::this_thread::sleep_for(std::chrono::milliseconds(kWindowMs));
    const auto secondRead = std::chrono::steady_clock::now();
    const std::vector<zvtest::ThreadSample> after = zvtest::sampleThreads();
    const long long windowMs = std::chrono::duration_cast<std::chrono::milliseconds>(secondRead - firstRead).count();
    QString busy;
    for (const zvtest::ThreadUse& u : zvtest::threadUse(before, after)) {
        if (!pluginThread(u.name) || sanitizerThread(u.name))
            continue;
        const long long most = mostWakeUps(u, windowMs);
        const QString item = QStringLiteral("%1*%2: %3 wake-ups (at most %4)")
                                 .arg(QString::fromStdString(u.name))
                                 .arg(u.threads)
                                 .arg(u.wakeUps)
                                 .arg(most);
        seen << item;
        if (u.wakeUps > most)
            busy += item + QStringLiteral("; ");
    }
    return busy;
}
} // namespace

class TestRoadIdle : public QObject
{
    Q_OBJECT
    std::unique_ptr<zvsim::SimControl> m_sim;
    std::unique_ptr<RadioRig> m_rig;

    void stopHostAudio()
    {
        fakehost::FakeBridge& b = m_rig->bridge();
        b.fakeSoundOut().audio().stop();
        for (unsigned i = 0; i < 2; ++i) {
            b.fakeVacManager().fakeVac(i)->audio().stop();
            b.fakeLineOutManager().fakeLineOut(i)->audio().stop();
        }
    }

private slots:
    void initTestCase()
    {
        m_sim = zvsim::SimControl::fromEnvironment();
        QVERIFY2(m_sim, "runs only inside the namespace runner");
        QVERIFY(m_sim->resetFaults() && m_sim->resetDevice() && m_sim->setVersions(72, 8));
        QVERIFY(m_sim->streamReset());
        for (int r = 0; r < 2; ++r)
            QVERIFY(m_sim->sceneClear(r) && m_sim->sceneNoise(r, -70.0)
                && m_sim->sceneAdd(r, zvscene::SceneSignal::am(0.0, -40.0)));
        m_rig = std::make_unique<RadioRig>(*m_sim);
        QString why;
        QVERIFY2(m_rig->load(kRateIndex, why), qPrintable(why));
        m_rig->device().receiverEnabled(1, true);
        fakehost::Recorder::setKeeping(false);
    }

    void cleanupTestCase()
    {
        if (m_rig)
            m_rig->stop();
        m_rig.reset();
    }

    void threadsSleepWhileNothingComes_data()
    {
        QTest::addColumn<bool>("started");
        QTest::newRow("open, transceiver silent") << false;
        QTest::newRow("started, transceiver silent") << true;
    }
    void threadsSleepWhileNothingComes()
    {
        QFETCH(bool, started);
        DeviceAbstract& d = m_rig->device();
        QVERIFY(m_sim->resetFaults());
        if (started) {
            // Streaming first, so that every thread of the road has run and has work to finish.
            QVERIFY(m_rig->start());
            QVERIFY2(RadioRig::waitFor([this] { return m_rig->panoramaLines(0) > 2; }, kStartBoundMs),
                "the receivers drew no panorama");
            stopHostAudio();
        } else {
            QVERIFY(d.open());
        }
        QVERIFY(m_sim->setSilent(true));
        QStringList seen;
        const QString busy = busyThreads(seen);
        m_rig->stop();
        QVERIFY(m_sim->resetFaults());
        QVERIFY2(!seen.isEmpty(), "no thread of the plug-in was seen");
        QVERIFY2(busy.isEmpty(),
            qPrintable(QStringLiteral("threads that woke more often than their own time-outs in about %1 ms with nothing to do: %2 (all: %3)")
                           .arg(kWindowMs)
                           .arg(busy, seen.join(QStringLiteral(", ")))));
    }
};

QTEST_MAIN(TestRoadIdle)
#include "test_road_idle.moc"
