// Windows in real time: the transmit-to-receive delay, the VOX hang, the 40 ms frequency
// coalescing and the 50 ms after a CW-key transmission. Runs alone (SERIAL).
#include <QtTest>

#include "TrxFixture.h"
#include "support/TimingCheck.h"

using namespace trxtest;

namespace
{
// Milliseconds until cond holds, -1 after limitMs.
template <typename Cond>
qint64 msUntil(const QElapsedTimer& clock, Cond cond, int limitMs = 5000)
{
    while (!cond()) {
        if (clock.elapsed() > limitMs)
            return -1;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::usleep(200);
    }
    return clock.elapsed();
}

// Timer jitter of a loaded machine, above the nominal value.
constexpr qint64 kLateMs = 60;

// VOX keying channel 0 of a one-channel rig, with the given hang.
void voxHolds(TrxRig& rig, int hangMs)
{
    rig.trx.setVoxAvalible(0, true);
    rig.trx.setVoxTimeout(hangMs);
    rig.trx.setPtt_VOX(true);
    QVERIFY(rig.trx.isTX(0));
}

QString receiveSaid(qint64 ms, int expected)
{
    return QStringLiteral("receive after %1 ms, expected %2").arg(ms).arg(expected);
}

// Whether no event follows itself: each start of a transmission has its end before the next.
bool alternates(const QStringList& events)
{
    for (int k = 1; k < events.size(); ++k)
        if (events[k] == events[k - 1])
            return false;
    return true;
}

// Whether a time measured from before a call to after another (by the clock started before the
// first) stayed under a window: then no timer the first call started with that window can have
// fired before the second call.
bool inside(const QElapsedTimer& clock, int windowMs)
{
    return clock.nsecsElapsed() < qint64(windowMs) * 1000000;
}
} // namespace

// The return to receive came expected ms after the clock started: never sooner, whatever the
// load (the clock started before the call that began the wait; the timers are precise), and at
// most the jitter of a loaded machine later. WAIT_FOR_RECEIVE waits and checks the early side;
// VERIFY_RECEIVED_IN_TIME, the late side, comes after the test's other checks, since its failure
// ends the function.
#define WAIT_FOR_RECEIVE(ms, rig, clock, expected)                                                           \
    const qint64 ms = msUntil(clock, [&] { return !(rig).trx.isMox(); });                                    \
    QVERIFY2(ms < 0 || ms >= (expected)-1, qPrintable(receiveSaid(ms, expected)))
#define VERIFY_RECEIVED_IN_TIME(ms, expected)                                                                \
    ZV_TIMING_VERIFY(ms >= 0 && ms <= (expected) + kLateMs, qPrintable(receiveSaid(ms, expected)))
#define VERIFY_RECEIVE_AFTER(rig, clock, expected)                                                           \
    do {                                                                                                     \
        WAIT_FOR_RECEIVE(ms_, rig, clock, expected);                                                         \
        VERIFY_RECEIVED_IN_TIME(ms_, expected);                                                              \
    } while (false)

class TestTrxTiming : public QObject
{
    Q_OBJECT
private slots:
    // A release returns to receive after the delay, through the queued timer.
    void delay_data()
    {
        QTest::addColumn<int>("set");
        QTest::addColumn<int>("expected");
        QTest::newRow("50 ms") << 50 << 50;
        QTest::newRow("200 ms") << 200 << 200;
        QTest::newRow("5000 ms is capped") << 5000 << 1000;
    }
    void delay()
    {
        QFETCH(int, set);
        QFETCH(int, expected);
        TrxRig rig;
        rig.trx.setTimeoutTxToRx(set);
        rig.trx.setPtt_COM(0, true);
        QElapsedTimer clock;
        clock.start();
        rig.trx.setPtt_COM(0, false);
        WAIT_FOR_RECEIVE(ms, rig, clock, expected);
        if (ms >= 0)
            QCOMPARE(rig.log.count("mox(0)"), 1);
        VERIFY_RECEIVED_IN_TIME(ms, expected);
    }

    // A held source survives the delay of another's release.
    void delayFindsAHolder()
    {
        TrxRig rig;
        rig.trx.setTimeoutTxToRx(50);
        rig.trx.setPtt_GUI(0, true);
        rig.trx.setPtt_COM(0, true);
        rig.trx.setPtt_COM(0, false);
        TrxRig::settle(120);
        QVERIFY(rig.trx.isTX(0));
        QVERIFY(rig.log.contains("moxEnable(0,1)"));
        QElapsedTimer clock;
        clock.start();
        rig.trx.setPtt_GUI(0, false);
        VERIFY_RECEIVE_AFTER(rig, clock, 50);
    }

    // The hang is 500 ms from construction, follows setVoxTimeout, and the delay adds to it.
    void voxHang_data()
    {
        QTest::addColumn<int>("hang"); // -1: as constructed
        QTest::addColumn<int>("delay");
        QTest::addColumn<int>("expected");
        QTest::newRow("as constructed") << -1 << 0 << 500;
        QTest::newRow("100 ms") << 100 << 0 << 100;
        QTest::newRow("100 ms plus 50 ms delay") << 100 << 50 << 150;
    }
    void voxHang()
    {
        QFETCH(int, hang);
        QFETCH(int, delay);
        QFETCH(int, expected);
        TrxRig rig(1);
        rig.trx.setVoxAvalible(0, true);
        if (hang >= 0)
            rig.trx.setVoxTimeout(hang);
        rig.trx.setTimeoutTxToRx(delay);
        rig.trx.setPtt_VOX(true);
        QVERIFY(rig.trx.isTX(0));
        QElapsedTimer clock;
        clock.start();
        rig.trx.setPtt_VOX(false);
        VERIFY_RECEIVE_AFTER(rig, clock, expected);
    }

    // On, off, on within the hang: the transmission goes on, the hang stopped.
    void voxSpeechResumesWithinTheHang()
    {
        TrxRig rig(1);
        voxHolds(rig, 150);
        QElapsedTimer sinceRelease;
        sinceRelease.start();
        rig.trx.setPtt_VOX(false);
        TrxRig::settle(50);
        rig.trx.setPtt_VOX(true);
        // The speech came back 50 ms into the 150 ms hang, by the clock: the hang cannot have
        // ended before. Only a machine that held this thread past the hang lets it end.
        const qint64 backMs = sinceRelease.elapsed();
        const bool paced = inside(sinceRelease, 150);
        TrxRig::settle(300);
        // However the machine broke the pace, a transmission the hang ended is announced again
        // only after its end: two starts in a row are the plug-in's.
        const QStringList moxes = rig.log.only({ QStringLiteral("mox(") });
        QVERIFY2(alternates(moxes), qPrintable(moxes.join(' ')));
        ZV_VERIFY_PACED(rig.trx.isTX(0) && rig.log.count("mox(1)") == 1, paced,
            qPrintable(
                QStringLiteral("transmitting %1, %2 starts; the speech came back %3 ms after the release")
                    .arg(rig.trx.isTX(0))
                    .arg(rig.log.count("mox(1)"))
                    .arg(backMs)));
        QElapsedTimer clock;
        clock.start();
        rig.trx.setPtt_VOX(false);
        VERIFY_RECEIVE_AFTER(rig, clock, 150);
    }

    // The status word repeats the released VOX bit: the repetitions do not stretch the hang.
    void repeatedVoxReleaseKeepsTheHang()
    {
        TrxRig rig(1);
        voxHolds(rig, 150);
        QElapsedTimer clock;
        clock.start();
        rig.trx.setPtt_VOX(false);
        const qint64 ms = msUntil(clock, [&] {
            rig.trx.setPtt_VOX(false);
            return !rig.trx.isMox();
        });
        QVERIFY2(ms < 0 || ms >= 149, qPrintable(QString::number(ms)));
        ZV_TIMING_VERIFY(ms >= 0 && ms <= 150 + kLateMs, qPrintable(QString::number(ms)));
    }

    // VOX switched off while it holds: receive after the hang.
    void voxDisabledDuringVox()
    {
        TrxRig rig(1);
        voxHolds(rig, 100);
        QElapsedTimer clock;
        clock.start();
        rig.trx.setVoxAvalible(false);
        QVERIFY(rig.trx.isTX(0));
        WAIT_FOR_RECEIVE(ms, rig, clock, 100);
        if (ms >= 0)
            QCOMPARE(rig.log.count("mox(0)"), 1);
        VERIFY_RECEIVED_IN_TIME(ms, 100);
    }

    // Break-in on: three changes 10 ms apart go out once, 40 ms after the last.
    void coalescing()
    {
        TrxRig rig;
        rig.setMode(0, DeviceFunctionsAbstract::AM);
        rig.setBreakIn(true);
        TrxRig::settle(100);
        rig.log.clear();
        // Each change 10 ms after the one before, inside the 40 ms by the clock: from before
        // one change to after the next.
        QElapsedTimer sinceFirst;
        sinceFirst.start();
        rig.trx.setTxFrequency(7000100.0);
        TrxRig::settle(10);
        QElapsedTimer sinceSecond;
        sinceSecond.start();
        rig.trx.setTxFrequency(7000200.0);
        bool paced = inside(sinceFirst, FreqTimeout::kCoalesceMs);
        TrxRig::settle(10);
        QElapsedTimer sinceLast;
        sinceLast.start();
        rig.trx.setTxFrequency(7000300.0);
        paced = paced && inside(sinceSecond, FreqTimeout::kCoalesceMs);
        const qint64 ms = msUntil(sinceLast, [&] { return rig.log.contains("txFreq(7000300.0)"); });
        QVERIFY2(ms < 0 || ms >= FreqTimeout::kCoalesceMs - 1, qPrintable(QString::number(ms)));
        TrxRig::settle(100);
        const QStringList sent = rig.log.only({ "txFreq" });
        // A machine that broke the pace lets earlier changes out on their own, each once and in
        // order; the last change goes out last whatever the load.
        if (ms >= 0) {
            const QStringList changes { "txFreq(7000100.0)", "txFreq(7000200.0)", "txFreq(7000300.0)" };
            bool inOrder = !sent.isEmpty() && sent.last() == changes.last();
            for (int k = 1; k < sent.size(); ++k)
                inOrder = inOrder && changes.indexOf(sent[k - 1]) >= 0
                    && changes.indexOf(sent[k - 1]) < changes.indexOf(sent[k]);
            QVERIFY2(inOrder, qPrintable(sent.join(' ')));
        }
        ZV_VERIFY_PACED(sent == QStringList { "txFreq(7000300.0)" }, paced,
            qPrintable(sent.join(' ')
                + (paced ? QString()
                         : QStringLiteral("; a change came 40 ms or more after the one before"))));
        ZV_TIMING_VERIFY(
            ms >= 0 && ms <= FreqTimeout::kCoalesceMs + kLateMs, qPrintable(QString::number(ms)));
    }

    // A change of the transceiver's own frequency flushes a held value at once.
    void frequencyChangeFlushes()
    {
        TrxRig rig;
        rig.setMode(0, DeviceFunctionsAbstract::AM);
        rig.setBreakIn(true);
        TrxRig::settle(100);
        rig.log.clear();
        rig.trx.setTxFrequency(7000000.0);
        QVERIFY(rig.log.only({ "txFreq" }).isEmpty());
        rig.enable.setTxSplit(0, false);
        QCOMPARE(rig.log.only({ "txFreq" }), (QStringList { "txFreq(7000000.0)" }));
        TrxRig::settle(100);
        QCOMPARE(rig.log.only({ "txFreq" }).size(), 1);
    }

    // Turning break-in off sends a value that was still held.
    void breakInOffFlushes()
    {
        TrxRig rig;
        rig.setMode(0, DeviceFunctionsAbstract::AM);
        rig.setBreakIn(true);
        TrxRig::settle(100);
        rig.log.clear();
        rig.trx.setTxFrequency(7000000.0);
        rig.setBreakIn(false);
        QCOMPARE(rig.log.only({ "txFreq" }), (QStringList { "txFreq(7000000.0)" }));
        rig.trx.setTxFrequency(7000050.0);
        QCOMPARE(rig.log.only({ "txFreq" }).size(), 2);
    }

    // Equal within 1e-12 of its size is unchanged; a forced publish sends a changed value
    // twice, an unchanged one once; with break-in off every change goes out at once.
    void publishing()
    {
        TrxRig rig;
        rig.setMode(0, DeviceFunctionsAbstract::AM);
        rig.log.clear();
        const double f = 14074000.0;
        rig.trx.setTxFrequency(f);
        rig.trx.setTxFrequency(f * (1.0 + 0.5e-12));
        QCOMPARE(rig.log.only({ "txFreq" }).size(), 1);
        rig.trx.setTxFrequency(f * (1.0 + 5e-12));
        QCOMPARE(rig.log.only({ "txFreq" }).size(), 2);
        rig.log.clear();
        rig.trx.setTxFrequency2(7000000.0);
        QCOMPARE(rig.log.only({ "txFreq" }), (QStringList { "txFreq(7000000.0)", "txFreq(7000000.0)" }));
        rig.log.clear();
        rig.trx.setTxFrequency2(7000000.0);
        QCOMPARE(rig.log.only({ "txFreq" }), (QStringList { "txFreq(7000000.0)" }));
        QCOMPARE(rig.trx.currentTxFreq(), 7000000.0);
        // Zero against zero is equal: nothing.
        TrxRig fresh;
        fresh.trx.setTxFrequency(0.0);
        QVERIFY(fresh.log.only({ "txFreq" }).isEmpty());
    }

    // rxFromCW() holds for 50 ms after the return of a CW-key transmission.
    void rxFromCwWindow()
    {
        TrxRig rig;
        rig.setMode(0, DeviceFunctionsAbstract::CW);
        rig.setBreakIn(true);
        QVERIFY(!rig.trx.rxFromCW());
        rig.trx.setPtt_CW(true);
        QVERIFY(rig.trx.txFromCW());
        QVERIFY(!rig.trx.rxFromCW());
        QElapsedTimer clock;
        clock.start();
        rig.trx.setPtt_CW(false);
        QVERIFY(!rig.trx.isMox());
        QVERIFY(rig.trx.rxFromCW());
        QVERIFY(!rig.trx.txFromCW());
        const qint64 ms = msUntil(clock, [&] { return !rig.trx.rxFromCW(); });
        QVERIFY2(ms < 0 || ms >= 49, qPrintable(QString::number(ms)));
        // A transmission by another source does not start the window.
        if (ms >= 0) {
            rig.trx.setPtt_COM(0, true);
            rig.trx.setPtt_COM(0, false);
            QVERIFY(!rig.trx.rxFromCW());
        }
        ZV_TIMING_VERIFY(ms >= 0 && ms <= 50 + kLateMs, qPrintable(QString::number(ms)));
    }
};

QTEST_MAIN(TestTrxTiming)
#include "test_trx_timing.moc"
