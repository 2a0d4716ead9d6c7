// The built plug-in's real-time threads allocate nothing once they run: the stream's socket
// thread for any datagram (receive packets, and transmit requests from the first after the
// switch to transmit until the return), each receiver thread for any pass, with both
// receivers at the top rate, the panorama read every 16 ms and the sound card, the cables
// and the line-outs playing. The threads are watched from outside the loaded library
// (support/ThreadProbes.h). A second window in which the fake host keeps the calls it gets,
// and so allocates on those very threads, shows that the watch sees what they allocate.
#include <QtTest>

#include "Control/driver/SampleRateId.h"
#include "RadioRig.h"
#include "host/fake/Recorder.h"
#include "interfaces/DeviceAbstract.h"
#include "scene/SceneSignal.h"
#include "support/AllocationCounter.h"
#include "support/ThreadProbes.h"
#include "support/TimingCheck.h"

using namespace roadtest;
namespace probes = zvtest::probes;

namespace
{
constexpr unsigned kPanoramaMs = 16;
// Per window: receiver passes (both receivers) and datagrams before the transmit round, the
// transmit replies of the round and the passes after the return.
constexpr long long kPasses = 300;
constexpr long long kDatagrams = 2000;
constexpr quint64 kTransmitReplies = 40;
constexpr long long kPassesAfterReturn = 100;
constexpr int kBoundMs = 20000;

// The probes' figures (percentiles over every event, read at each poll of a wait) and their
// switching are the test's own work on the GUI thread, not the plug-in's: 70 to 115 ms of a
// window under load were judged as the thread held while the device ran.
probes::ProbeFigures figuresOf(probes::Probe p)
{
    const zvtest::GuiWatch::OwnWork own;
    return probes::figures(p);
}

void measuring(bool on)
{
    const zvtest::GuiWatch::OwnWork own;
    probes::measure(on);
}

QString figuresText(const char* name, const probes::ProbeFigures& f)
{
    return QStringLiteral("%1: %2 events, %3 allocations")
        .arg(QLatin1String(name))
        .arg(f.events)
        .arg(f.allocations);
}
} // namespace

class TestRoadNoAlloc : public QObject
{
    Q_OBJECT
    std::unique_ptr<zvsim::SimControl> m_sim;
    std::unique_ptr<RadioRig> m_rig;

    quint64 transmitReplies()
    {
        zvsim::StreamCounters c;
        return m_sim->streamStats(c) ? c.txReplies : 0;
    }

    // What one measured window did not do: late, a wait that ran out of its bound (a busy
    // machine stretches how long the threads take, and its link can fall silent for the
    // stream's watchdog, which then closes it); failed, anything else.
    struct Shortfall
    {
        QString late;
        QString failed;
    };

    // One measured window: receive until both threads have run enough events, then a
    // transmit round from the switch until the transceiver was told to receive again and the
    // receivers have run again.
    Shortfall measuredWindow()
    {
        const auto events = [](probes::Probe p) { return figuresOf(p).events; };
        DeviceAbstract& d = m_rig->device();
        measuring(true);
        Shortfall s;
        const auto done = [&s] { return s.late.isEmpty() && s.failed.isEmpty(); };
        if (!RadioRig::waitFor(
                [&] {
                    return events(probes::Probe::Receiver) >= kPasses
                        && events(probes::Probe::Stream) >= kDatagrams;
                },
                kBoundMs))
            s.late = QStringLiteral("the threads ran too few events in receive");
        const quint64 before = transmitReplies();
        if (done() && !m_sim->clearLog())
            s.failed = QStringLiteral("the simulator's log was not cleared");
        if (done()) {
            d.setTrxMode(0, 0, true);
            if (!RadioRig::waitFor([&] { return transmitReplies() >= before + kTransmitReplies; }, kBoundMs)) {
                // Whether the transceiver was told to transmit, and to stop again, tells a
                // transmission refused from one ended early, or one that ran too slowly.
                QStringList told;
                bool transmitting = false;
                for (const auto& c : commands(*m_sim, kTrxMode)) {
                    told << QString::number(c.word());
                    transmitting = transmitting || c.word() != 0;
                }
                (transmitting ? s.late : s.failed) =
                    QStringLiteral("too few transmit requests were answered: %1 of %2; the transceiver "
                                   "was told the modes [%3]")
                        .arg(transmitReplies() - before)
                        .arg(kTransmitReplies)
                        .arg(told.join(QStringLiteral(", ")));
            }
            d.setTrxMode(0, 0, false);
        }
        if (done()
            && !RadioRig::waitFor(
                [&] {
                    const auto trx = commands(*m_sim, kTrxMode);
                    return trx.size() >= 2 && trx.back().word() == 0;
                },
                kBoundMs))
            s.failed = QStringLiteral("the transceiver was not told to receive again");
        const long long passes = events(probes::Probe::Receiver);
        if (done()
            && !RadioRig::waitFor(
                [&] { return events(probes::Probe::Receiver) >= passes + kPassesAfterReturn; }, kBoundMs))
            s.late = QStringLiteral("the receivers did not run again after the return");
        measuring(false);
        return s;
    }

private slots:
    void initTestCase()
    {
        m_sim = zvsim::SimControl::fromEnvironment();
        QVERIFY2(m_sim, "runs only inside the namespace runner");
        QVERIFY(
            m_sim->resetFaults() && m_sim->resetDevice() && m_sim->setVersions(72, 8) && m_sim->clearLog());
        QVERIFY(m_sim->streamReset());
        // A station over noise for each receiver, so that every stage of the chain has work.
        for (int r = 0; r < 2; ++r)
            QVERIFY(m_sim->sceneClear(r) && m_sim->sceneNoise(r, -70.0)
                && m_sim->sceneAdd(r, zvscene::SceneSignal::am(r == 0 ? 0.0 : 3000.0, -40.0)));
        m_rig = std::make_unique<RadioRig>(*m_sim);
        QString why;
        QVERIFY2(m_rig->load(SampleRate312kHz, why), qPrintable(why));
        DeviceAbstract& d = m_rig->device();
        d.receiverEnabled(1, true);
        d.setFftUpdateTime(kPanoramaMs);
        QVERIFY(m_rig->start());
        fakehost::Recorder::setKeeping(false);
        // The warm-up: the probes count from the threads' first events on, and the panorama
        // has drawn lines of both receivers.
        const bool warm = RadioRig::waitFor(
            [this] {
                return probes::seen(probes::Probe::Stream) && probes::seen(probes::Probe::Receiver)
                    && m_rig->panoramaLines(0) > 2 && m_rig->panoramaLines(1) > 2;
            },
            kBoundMs);
        QVERIFY2(warm,
            qPrintable(QStringLiteral("the socket and receiver threads ran and the panorama drew both "
                                      "receivers: socket thread seen %1, receiver seen %2, lines %3 and %4")
                           .arg(probes::seen(probes::Probe::Stream))
                           .arg(probes::seen(probes::Probe::Receiver))
                           .arg(m_rig->panoramaLines(0))
                           .arg(m_rig->panoramaLines(1))));
        qInfo("counted: %s", zvtest::AllocationCounter::seesMalloc() ? "every allocation" : "operator new");
    }

    void cleanupTestCase()
    {
        fakehost::Recorder::setKeeping(true);
        m_rig.reset();
    }

    // The measured window comes first, so that its transmit round is the first of the run.
    void realTimeThreadsAllocateNothing()
    {
        const Shortfall s = measuredWindow();
        const probes::ProbeFigures stream = figuresOf(probes::Probe::Stream);
        const probes::ProbeFigures receiver = figuresOf(probes::Probe::Receiver);
        qInfo("%s; %s", qPrintable(figuresText("socket thread", stream)),
            qPrintable(figuresText("receivers", receiver)));
        QVERIFY2(s.failed.isEmpty(), qPrintable(s.failed));
        // What the threads allocated is a fault however late the window ran.
        QCOMPARE(stream.allocations, 0LL);
        QCOMPARE(receiver.allocations, 0LL);
        ZV_TIMING_VERIFY(s.late.isEmpty(), qPrintable(s.late));
    }

    // The fake host keeping every call it gets allocates on the receiver threads (their meters,
    // every pass) and on the socket thread (the signal analyser, every transmit request).
    void theWatchSeesWhatTheThreadsAllocate()
    {
        fakehost::Recorder::setKeeping(true);
        const Shortfall s = measuredWindow();
        fakehost::Recorder::setKeeping(false);
        const probes::ProbeFigures stream = figuresOf(probes::Probe::Stream);
        const probes::ProbeFigures receiver = figuresOf(probes::Probe::Receiver);
        qInfo("%s; %s", qPrintable(figuresText("socket thread", stream)),
            qPrintable(figuresText("receivers", receiver)));
        QVERIFY2(s.failed.isEmpty(), qPrintable(s.failed));
        ZV_TIMING_VERIFY(s.late.isEmpty(), qPrintable(s.late));
        QVERIFY(stream.allocations > 0);
        QVERIFY(receiver.allocations > 0);
    }
};

QTEST_MAIN(TestRoadNoAlloc)
#include "test_road_noalloc.moc"
