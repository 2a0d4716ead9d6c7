// Outages of the link below the root: the transceiver silent for less than the stream's
// watchdog allows (nothing closes) and for longer (the device closes once, opens and streams
// again), and the command channel silent in the middle of a storm of settings. The GUI thread
// never stalls beyond 50 ms meanwhile, and a new frequency returns within 20 ms (the rig's
// watch, support/GuiWatch.h).
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <QThread>
#include <QDialog>
#include <QTimer>

#include <algorithm>

#include "LinkRig.h"
#include "support/AllocationCounter.h"
#include "support/TimeFactor.h"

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

// The watch itself: the thread held in its event loop, or in a call that should not wait
// although that call serves events meanwhile, fails the test; the test's own work does not.
void TestControlOutage::watchJudgesTheGuiThread_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("failure"); // what the one failure says; empty: none
    QTest::newRow("the thread held 60 ms") << "hold" << "the GUI thread stalled";
    QTest::newRow("a call that waits 60 ms in an event loop of its own")
        << "nested" << "a call that does not wait for the transceiver took";
    QTest::newRow("the test's own work of 60 ms") << "own" << QString();
    QTest::newRow("a call of 5 ms") << "short" << QString();
    QTest::newRow("a box drawn again for 60 ms in its loop") << "box" << QString();
    QTest::newRow("a window that is no box drawn again for 60 ms") << "window" << "the GUI thread stalled";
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
        if (what == "hold") {
            QThread::msleep(60);
        } else if (what == "nested") {
            ZV_NO_WAIT(QTest::qWait(60));
        } else if (what == "box") {
            // Its first drawing comes with its coming up; the one asked for in its loop is
            // what a box of Qt's does when it settles.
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

// The watch reads its clock at every tick, on the thread it watches: a reading that used the
// heap fed the sanitizer's quarantine, whose emptying then fell on that thread and was judged
// as its stall.
void TestControlOutage::watchClockUsesNoHeap()
{
    zvtest::GuiWatch watch([](const QString&) {});
    zvtest::GuiWatch::ownNs();
    const zvtest::AllocationCounter allocations;
    for (int k = 0; k < 100; ++k)
        zvtest::GuiWatch::ownNs();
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
