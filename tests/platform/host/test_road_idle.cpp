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
// A thread may wake a few times a second for a deadline of its own (the stream socket's
// read time-out is 100 ms): the bound allows that, while a loop polling every 10 ms wakes 200
// times in the window and one polling every millisecond 2000 times.
#include <QtTest>

#include <chrono>
#include <thread>

#include "RadioRig.h"
#include "host/fake/Recorder.h"
#include "interfaces/DeviceAbstract.h"
#include "scene/SceneSignal.h"
#include "support/ThreadCounters.h"

using namespace roadtest;

namespace
{
constexpr int kRateIndex = 0;
constexpr int kSettleMs = 300;
constexpr int kWindowMs = 2000;
// Wake-ups in the window: the socket's 100 ms read time-out gives 20.
constexpr long long kMostWakeUps = 30;
constexpr int kStartBoundMs = 20000;

bool pluginThread(const std::string& name)
{
    return name != "main" && name.rfind("host", 0) != 0 && name != "HighResTimer" && name != "HighResTick";
}

// Each plug-in thread that woke more often than the bound over the window, with its count;
// empty when none did. The GUI thread is held (no event is handled) meanwhile.
QString busyThreads(QStringList& seen)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
    const std::vector<zvtest::ThreadSample> before = zvtest::sampleThreads();
    std::this_thread::sleep_for(std::chrono::milliseconds(kWindowMs));
    const std::vector<zvtest::ThreadSample> after = zvtest::sampleThreads();
    QString busy;
    for (const zvtest::ThreadUse& u : zvtest::threadUse(before, after)) {
        if (!pluginThread(u.name))
            continue;
        const QString item = QStringLiteral("%1*%2: %3 wake-ups").arg(QString::fromStdString(u.name)).arg(u.threads).arg(u.wakeUps);
        seen << item;
        if (u.wakeUps > kMostWakeUps * u.threads)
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
            qPrintable(QStringLiteral("threads that woke more than %1 times in %2 ms with nothing to do: %3 (all: %4)")
                           .arg(kMostWakeUps)
                           .arg(kWindowMs)
                           .arg(busy, seen.join(QStringLiteral(", ")))));
    }
};

QTEST_MAIN(TestRoadIdle)
#include "test_road_idle.moc"
