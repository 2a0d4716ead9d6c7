// The PA protection state by state: when it protects, how the drive falls and where it
// stops, what the return to receive gives back, the tune path beside the transmit path, the
// threshold, the inputs' clamps and a transmission keyed before the restore's tick.
#include <QSignalSpy>
#include <QtTest>

#include "PaRig.h"
#include "support/DeathTest.h"

using namespace patest;
using Ctx = PaDefenderContext;

// Each test builds its own PaRig, drives the context through its setters and compares the ordered
// log, so a missing signal fails as surely as a wrong or repeated one. Time passes only through
// r.tick(), which calls onProcess() directly, so no test waits on a timer. Protection runs over
// several calls: a setMode starts the watching, one tick with both readings over their limits
// alerts, later ticks lower the drive, a return to receive gives the drive back at once, and one
// more tick ends in idle.
class TestPaDefender : public QObject
{
    Q_OBJECT

private slots:
    // The rows sit on both sides of each limit. Both comparisons are strict: 10.0 W or an SWR of
    // exactly 3.5 does nothing under MOX, while 10.1 W with 3.6 protects. TUNE has a higher power
    // limit, so 15 W at SWR 4 protects under MOX but not under TUNE, where 20.1 W does.
    void whenItProtects_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<float>("watts");
        QTest::addColumn<float>("swr");
        QTest::addColumn<bool>("protects");

        QTest::newRow("MOX 10.0 W, SWR 4") << 1 << 10.0f << 4.0f << false;
        QTest::newRow("MOX 10.1 W, SWR 3.5 at the threshold") << 1 << 10.1f << 3.5f << false;
        QTest::newRow("MOX 10.1 W, SWR 3.6") << 1 << 10.1f << 3.6f << true;
        QTest::newRow("MOX 15 W, SWR 4") << 1 << 15.0f << 4.0f << true;
        // Both readings are out of range and are stored as 150 W and SWR 11, which still lie over
        // the limits, so clamping must not hide a bad load.
        QTest::newRow("MOX 200 W, SWR 20 clamped") << 1 << 200.0f << 20.0f << true;
        QTest::newRow("TUNE 15 W, SWR 4") << 2 << 15.0f << 4.0f << false;
        QTest::newRow("TUNE 20.0 W, SWR 4") << 2 << 20.0f << 4.0f << false;
        QTest::newRow("TUNE 20.1 W, SWR 3.6") << 2 << 20.1f << 3.6f << true;
        QTest::newRow("TUNE 40 W, SWR 3.5") << 2 << 40.0f << 3.5f << false;
        // In receive no reading counts, however high, because nothing is being watched.
        QTest::newRow("receive 100 W, SWR 9") << 0 << 100.0f << 9.0f << false;
    }

    void whenItProtects()
    {
        QFETCH(int, mode);
        QFETCH(float, watts);
        QFETCH(float, swr);
        QFETCH(bool, protects);

        PaRig r;
        // The two drives differ so that the step checked at the end shows which of them was
        // lowered.
        r.pa.setDrive(0.5f);
        r.pa.setTuneDrive(0.4f);
        // The decision waits for a tick.
        r.pa.setMode(1, Mode(mode));
        r.readings(watts, swr);
        // Neither the mode nor the readings may log anything by themselves.
        QCOMPARE(r.log, QStringList());
        QCOMPARE(r.tick(), protects ? QStringList { kAlert } : QStringList());
        const bool inProtection = r.in<Ctx::ProtectionState>() || r.in<Ctx::ProtectionTuneState>();
        QCOMPARE(inProtection, protects);
        if (protects) {
            QCOMPARE(r.in<Ctx::ProtectionTuneState>(), mode == 2);
            // The tick that alerts leaves the drive alone; the first step down comes one tick
            // later, from 0.5 to about 0.48 for MOX or from 0.4 to about 0.38 for TUNE.
            QCOMPARE(r.tick(),
                QStringList { mode == 2 ? tuneEntry(1, lowered(0.4f)) : driveEntry(1, lowered(0.5f)) });
        }
    }

    // Follows a small drive down to zero, checks that zero is announced once and not on each
    // further tick, then checks both halves of the return to receive.
    void driveFallsToNothingAndStays()
    {
        PaRig r;
        r.pa.setDrive(0.1f);
        QCOMPARE(r.key(0, Ctx::Mox, 50.0f, 5.0f), QStringList { kAlert });
        r.take();

        QStringList expected;
        float drive = 0.1f;
        // The expected entries are worked out with the same float rounding as the steps
        // themselves, since the log compares numbers as text with nine digits and a rounded
        // decimal such as 0.08 would not match.
        while (drive > 0.0f) {
            drive = lowered(drive);
            expected << driveEntry(0, drive);
        }
        // From 0.1 the steps run 0.08, 0.06, 0.04, 0.02 and then zero, but rounding may leave a
        // tiny remainder at the fifth step, which takes a sixth to clear.
        QVERIFY(expected.size() >= 5 && expected.size() <= 6);
        // Far more ticks than steps, so a signal repeated at zero would show as an extra entry.
        for (int i = 0; i < 30; ++i)
            r.tick();
        QCOMPARE(r.take(), expected);
        QCOMPARE(r.pa.transmitDrive(), 0.0f);

        // The saved drive comes back inside setMode, before any tick. The following tick is silent
        // and only moves the restore state on to idle.
        r.pa.setMode(Ctx::Receive);
        QCOMPARE(r.take(), QStringList { driveEntry(0, 0.1f) });
        QVERIFY(r.in<Ctx::RestoreDriveState>());
        QCOMPARE(r.tick(), QStringList());
        QVERIFY(r.in<Ctx::IdleState>());
        QCOMPARE(r.pa.transmitDrive(), 0.1f);
    }

    // One second of protection at full drive takes it all away: 0.02 per 20 ms tick.
    void oneSecondFromFullDrive()
    {
        PaRig r;
        r.pa.setDrive(1.0f);
        // This tick only alerts, so the 49 that follow are the first 49 steps and leave 1 - 49 *
        // 0.02, about 0.02.
        r.key(0, Ctx::Mox, 50.0f, 5.0f);
        for (int i = 0; i < 49; ++i)
            r.tick();
        QVERIFY2(r.pa.transmitDrive() > 0.0f && r.pa.transmitDrive() < 0.03f,
            qPrintable(number(r.pa.transmitDrive())));
        // Two ticks, not one: the fiftieth step may leave a rounding remainder instead of exactly
        // zero.
        r.tick();
        r.tick();
        QCOMPARE(r.pa.transmitDrive(), 0.0f);
    }

    // Good readings during protection pause the fall but neither raise the drive nor leave the
    // protection state; only the return to receive gives the drive back.
    void fallStopsAndNeverRises()
    {
        PaRig r;
        r.pa.setDrive(0.5f);
        r.key(0, Ctx::Mox, 30.0f, 4.0f);
        r.take();
        QCOMPARE(r.tick(), QStringList { driveEntry(0, lowered(0.5f)) });
        const float afterOne = lowered(0.5f);

        // 10 W is not over the MOX limit, so the fall pauses although the SWR is still 4. The next
        // readings pause it the other way round, with enough power but a low SWR.
        r.pa.setPower(10.0f);
        QCOMPARE(r.tick(), QStringList());
        r.readings(30.0f, 1.1f);
        QCOMPARE(r.tick(), QStringList());
        QVERIFY(r.in<Ctx::ProtectionState>());
        QCOMPARE(r.pa.transmitDrive(), afterOne);

        // Still the same episode: the fall goes on without a second alert.
        r.pa.setSwr(4.0f);
        QCOMPARE(r.tick(), QStringList { driveEntry(0, lowered(afterOne)) });

        r.take();
        // What comes back is 0.5, the drive from before the protection, not the lowered value at
        // which the fall had paused.
        r.pa.setMode(Ctx::Receive);
        QCOMPARE(r.take(), QStringList { driveEntry(0, 0.5f) });
    }

    void receiveWithoutProtectionSaysNothing_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("MOX") << 1;
        QTest::newRow("TUNE") << 2;
    }

    // An SWR of 2 stays under the threshold even at 100 W, so protection never begins. The return
    // to receive then goes straight to idle, with no restore state and no drive signal, since
    // nothing was lowered.
    void receiveWithoutProtectionSaysNothing()
    {
        QFETCH(int, mode);
        PaRig r;
        r.pa.setDrive(0.5f);
        r.pa.setTuneDrive(0.5f);
        r.key(0, Mode(mode), 100.0f, 2.0f);
        for (int i = 0; i < 10; ++i)
            r.tick();
        r.pa.setMode(Ctx::Receive);
        QVERIFY(r.in<Ctx::IdleState>());
        r.tick();
        QCOMPARE(r.log, QStringList());
    }

    // A transmission keyed after the return to receive but before the restore's tick is
    // watched from that tick on.
    void transmissionBeforeTheRestoreTick_data()
    {
        QTest::addColumn<int>("protectedIn");
        QTest::addColumn<int>("keyed");
        QTest::addColumn<QString>("watching");

        QTest::newRow("MOX after MOX") << 1 << 1 << "observation";
        QTest::newRow("TUNE after MOX") << 1 << 2 << "observation-tune";
        QTest::newRow("MOX after TUNE") << 2 << 1 << "observation";
        // The value -1 is no mode; it makes the test key MOX and drop it again before the tick,
        // which must end in idle as if nothing had been keyed.
        QTest::newRow("MOX then receive again") << 1 << -1 << "idle";
    }

    void transmissionBeforeTheRestoreTick()
    {
        QFETCH(int, protectedIn);
        QFETCH(int, keyed);
        QFETCH(QString, watching);

        PaRig r;
        r.pa.setDrive(0.5f);
        r.pa.setTuneDrive(0.5f);
        QCOMPARE(r.key(0, Mode(protectedIn), 50.0f, 5.0f), QStringList { kAlert });
        // One step down, so that the return to receive has a lowered drive to give back.
        r.tick();
        r.pa.setMode(Ctx::Receive);
        // Harmless readings, so that the tick under test cannot alert on those left from the first
        // transmission.
        r.readings(0.0f, 1.0f);
        r.take();
        if (keyed < 0) {
            r.pa.setMode(Ctx::Mox);
            r.pa.setMode(Ctx::Receive);
        } else {
            // Keyed on transceiver 1 while the first transmission was on 0, so the later drive
            // entry also shows that the new transceiver was taken over.
            r.pa.setMode(1, Mode(keyed));
        }
        QCOMPARE(r.tick(), QStringList());
        if (watching == "idle") {
            QVERIFY(r.in<Ctx::IdleState>());
            return;
        }
        QCOMPARE(r.in<Ctx::ObservationState>(), watching == "observation");
        QCOMPARE(r.in<Ctx::ObservationTuneState>(), watching == "observation-tune");
        // Just over the limits of the mode now keyed: 20.1 W for TUNE or 10.1 W for MOX. An alert
        // here shows that the new transmission is really being watched.
        r.readings(keyed == 2 ? 20.1f : 10.1f, 3.6f);
        QCOMPARE(r.tick(), QStringList { kAlert });
        // The fall starts again from the full 0.5, which shows that the step taken in the first
        // episode had been given back.
        QCOMPARE(r.tick(),
            QStringList { keyed == 2 ? tuneEntry(1, lowered(0.5f)) : driveEntry(1, lowered(0.5f)) });
        // The next plain return to receive ends in idle: the keyed mode was not kept.
        r.pa.setMode(Ctx::Receive);
        r.tick();
        QVERIFY(r.in<Ctx::IdleState>());
    }

    // The tune drive falls 0.05, 0.03, 0.01 and then 0, as the last step would go below zero and
    // is held there. The transmit drive keeps its 0.8 throughout, and the return to receive
    // restores the tune drive alone.
    void tunePathActsOnTheTuneDrive()
    {
        PaRig r;
        r.pa.setDrive(0.8f);
        r.pa.setTuneDrive(0.05f);
        QCOMPARE(r.key(1, Ctx::Tune, 25.0f, 6.0f), QStringList { kAlert });
        r.take();
        QStringList expected;
        float drive = 0.05f;
        while (drive > 0.0f) {
            drive = lowered(drive);
            expected << tuneEntry(1, drive);
        }
        for (int i = 0; i < 10; ++i)
            r.tick();
        QCOMPARE(r.take(), expected);
        QCOMPARE(r.pa.tuneDriveValue(), 0.0f);
        QCOMPARE(r.pa.transmitDrive(), 0.8f);
        r.pa.setMode(Ctx::Receive);
        QCOMPARE(r.take(), QStringList { tuneEntry(1, 0.05f) });
        QVERIFY(r.in<Ctx::RestoreTuneDriveState>());
        r.tick();
        QVERIFY(r.in<Ctx::IdleState>());
    }

    // From MOX straight to TUNE the transmit rules and the transmit drive stay in force.
    void moxThenTuneKeepsTransmitRules_data()
    {
        QTest::addColumn<bool>("protectFirst");
        QTest::newRow("TUNE while watching") << false;
        QTest::newRow("TUNE while protecting") << true;
    }

    // The switch to TUNE comes without a receive in between, and the state chosen at MOX must
    // survive it, whether it was watching or already protecting.
    void moxThenTuneKeepsTransmitRules()
    {
        QFETCH(bool, protectFirst);
        PaRig r;
        r.pa.setDrive(0.5f);
        r.pa.setTuneDrive(0.3f);
        r.pa.setMode(0, Ctx::Mox);
        if (protectFirst) {
            r.readings(30.0f, 5.0f);
            r.tick();
        }
        r.pa.setMode(0, Ctx::Tune);
        // 15 W lies between the two power limits, over 10 for MOX and under 20 for TUNE, so any
        // action on it proves that the transmit limit is the one applied.
        r.readings(15.0f, 4.0f);
        r.tick();
        r.tick();
        QVERIFY(r.in<Ctx::ProtectionState>());
        // One alert in both rows: when protection began before the switch, the switch must not
        // open a second episode.
        QCOMPARE(r.log.count(kAlert), 1);
        QVERIFY(!r.log.join(' ').contains("tune"));
        QVERIFY(r.log.last().startsWith("drive 0 "));
        r.take();
        r.pa.setMode(Ctx::Receive);
        QCOMPARE(r.take(), QStringList { driveEntry(0, 0.5f) });
    }

    void thresholdInEveryWatchingState_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("protecting");

        QTest::newRow("observation") << 1 << false;
        QTest::newRow("observation-tune") << 2 << false;
        QTest::newRow("protection") << 1 << true;
        QTest::newRow("protection-tune") << 2 << true;
    }

    // SWR 2.5 is under the default threshold and over the new one of 2.0, with power high enough
    // for both modes. Nothing but the threshold changes between the two ticks, so each state must
    // read the current value at every tick and not one kept from when it was entered.
    void thresholdInEveryWatchingState()
    {
        QFETCH(int, mode);
        QFETCH(bool, protecting);

        PaRig r;
        r.pa.setDrive(0.5f);
        r.pa.setTuneDrive(0.5f);
        r.pa.setMode(0, Mode(mode));
        if (protecting) {
            r.readings(50.0f, 5.0f);
            r.tick();
        }
        r.take();
        r.readings(50.0f, 2.5f);
        QCOMPARE(r.tick(), QStringList());
        r.pa.setSwrThreshold(2.0f);
        // A watching state answers with the alert, a protecting one with a step. That step still
        // starts at 0.5, because the tick which began the protection only alerted.
        const QStringList next = r.tick();
        if (!protecting)
            QCOMPARE(next, QStringList { kAlert });
        else
            QCOMPARE(
                next, QStringList { mode == 2 ? tuneEntry(0, lowered(0.5f)) : driveEntry(0, lowered(0.5f)) });
    }

    // A threshold of 20 lies above the highest SWR that can be stored, 11, so protection cannot
    // start; one of 0.5 lies below the lowest, 1, so even a perfect match alerts once the power is
    // over 10 W. Both values are taken as given.
    void thresholdHasNoRangeTest()
    {
        PaRig r;
        r.pa.setSwrThreshold(20.0f);
        r.pa.setDrive(0.5f);
        r.key(0, Ctx::Mox, 150.0f, 11.0f);
        r.tick();
        QCOMPARE(r.log, QStringList());
        r.pa.setSwrThreshold(0.5f);
        r.readings(11.0f, 1.0f);
        QCOMPARE(r.tick(), QStringList { kAlert });
    }

    // The stored ranges are 0 to 150 for power, 1 to 11 for SWR and 0 to 1 for either drive. Each
    // input has a row beyond both ends, and three rows inside a range check that such values pass
    // unchanged.
    void clampedInputs_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<float>("value");
        QTest::addColumn<float>("stored");

        QTest::newRow("power -3") << "power" << -3.0f << 0.0f;
        QTest::newRow("power 151") << "power" << 151.0f << 150.0f;
        QTest::newRow("power 12.5") << "power" << 12.5f << 12.5f;
        QTest::newRow("swr 20") << "swr" << 20.0f << 11.0f;
        QTest::newRow("swr 0.9") << "swr" << 0.9f << 1.0f;
        QTest::newRow("swr 1.5") << "swr" << 1.5f << 1.5f;
        QTest::newRow("drive 2") << "drive" << 2.0f << 1.0f;
        QTest::newRow("drive -0.1") << "drive" << -0.1f << 0.0f;
        QTest::newRow("tune drive 1.01") << "tuneDrive" << 1.01f << 1.0f;
        QTest::newRow("tune drive -5") << "tuneDrive" << -5.0f << 0.0f;
        QTest::newRow("tune drive 0.35") << "tuneDrive" << 0.35f << 0.35f;
    }

    void clampedInputs()
    {
        QFETCH(QString, input);
        QFETCH(float, value);
        QFETCH(float, stored);

        PaRig r;
        if (input == "power") {
            r.pa.setPower(value);
            QCOMPARE(r.pa.lastPower(), stored);
        } else if (input == "swr") {
            r.pa.setSwr(value);
            QCOMPARE(r.pa.lastSwr(), stored);
        } else if (input == "drive") {
            r.pa.setDrive(value);
            QCOMPARE(r.pa.transmitDrive(), stored);
        } else {
            r.pa.setTuneDrive(value);
            QCOMPARE(r.pa.tuneDriveValue(), stored);
        }
    }

    // Readings clamped on the way in are what the watching states judge: SWR 20 is 11.
    void clampedReadingsReachTheStates()
    {
        PaRig r;
        r.pa.setSwrThreshold(11.5f);
        r.pa.setDrive(0.5f);
        // A raw 20 would be over 11.5 and alert. Staying silent here and alerting at 10.9 places
        // the judged value between the two.
        QCOMPARE(r.key(0, Ctx::Mox, 12.0f, 20.0f), QStringList());
        r.pa.setSwrThreshold(10.9f);
        QCOMPARE(r.tick(), QStringList { kAlert });
    }

    // Drive signals carry the transceiver of the last setMode that named one. Returning to receive
    // without naming one keeps transceiver 1, so the restore signal reaches the same transceiver
    // whose drive was lowered.
    void transceiverOfTheDriveSignals()
    {
        PaRig r;
        r.pa.setDrive(0.5f);
        r.pa.setMode(1, Ctx::Mox);
        QCOMPARE(r.pa.currentTransceiver(), 1u);
        r.readings(50.0f, 5.0f);
        r.tick();
        QCOMPARE(r.tick(), QStringList { driveEntry(1, lowered(0.5f)) });
        r.pa.setMode(Ctx::Receive);
        QCOMPARE(r.pa.currentTransceiver(), 1u);
        QVERIFY(r.log.endsWith(driveEntry(1, 0.5f)));
        r.tick();
        r.pa.setMode(0, Ctx::Mox);
        QCOMPARE(r.pa.currentTransceiver(), 0u);
    }

    // Open and close govern only the timer: setMode and a direct tick move the states while
    // closed, and opening and closing during protection loses neither the state nor the saved
    // drive.
    void closedSequencerStillMoves()
    {
        PaRig r;
        QVERIFY(!r.pa.isOpen());
        r.pa.setDrive(0.5f);
        r.pa.setMode(0, Ctx::Mox);
        QVERIFY(r.in<Ctx::ObservationState>());
        r.readings(50.0f, 5.0f);
        r.tick();
        r.pa.open();
        r.pa.close();
        QVERIFY(!r.pa.isOpen());
        r.take();
        r.pa.setMode(Ctx::Receive);
        QCOMPARE(r.log, QStringList { driveEntry(0, 0.5f) });
        QVERIFY(r.in<Ctx::RestoreDriveState>());
        // A second receive before the restore's tick must not signal the drive again, hence the
        // single entry in the log.
        r.pa.setMode(Ctx::Receive);
        QVERIFY(r.in<Ctx::RestoreDriveState>());
        QCOMPARE(r.log.size(), 1);
    }

    // The 20 ms tick runs while open and something is being watched or owed; the idle state
    // lets the GUI thread sleep through hours of receiving.
    void tickRunsOnlyOutsideIdle()
    {
        PaRig r;
        r.pa.setDrive(0.5f);
        r.pa.open();
        QVERIFY(r.pa.isOpen());
        QVERIFY(!r.pa.isTicking());
        r.pa.setMode(0, Ctx::Tune);
        QVERIFY(r.pa.isTicking());
        // Without protection the return goes straight to idle, so the timer stops at once.
        r.pa.setMode(0, Ctx::Receive);
        QVERIFY(!r.pa.isTicking());

        r.pa.setMode(0, Ctx::Mox);
        r.readings(50.0f, 5.0f);
        r.tick();
        QVERIFY(r.in<Ctx::ProtectionState>());
        r.pa.setMode(0, Ctx::Receive);
        QVERIFY2(r.pa.isTicking(), "the return to idle is owed a tick");
        // Closing stops the timer but leaves the restore state waiting; opening again must start
        // the timer, or the state would never reach idle.
        r.pa.close();
        QVERIFY(!r.pa.isTicking());
        r.pa.open();
        QVERIFY(r.pa.isTicking());
        r.tick();
        QVERIFY(r.in<Ctx::IdleState>());
        QVERIFY(!r.pa.isTicking());
        QVERIFY(r.pa.isOpen());
    }

    // Called outside any protection, the restores both store the given value and signal it, for
    // the transceiver named by the last setMode, even when that mode was receive.
    void publicRestores()
    {
        PaRig r;
        r.pa.setMode(1, Ctx::Receive);
        r.pa.restoreDrive(0.25f);
        r.pa.restoreTuneDrive(0.75f);
        QCOMPARE(r.log, (QStringList { driveEntry(1, 0.25f), tuneEntry(1, 0.75f) }));
        QCOMPARE(r.pa.transmitDrive(), 0.25f);
        QCOMPARE(r.pa.tuneDriveValue(), 0.75f);
    }

    // Runs in a child process because the failed check ends the process, which would take the
    // whole test program with it. The error text must name the condition and the source path; the
    // path is given without an extension.
    void nullStateIsFatal()
    {
        const auto result = zvtest::runInChild([] {
            PaDefenderContext pa;
            pa.switchState(nullptr);
        });
        QVERIFY(result.died);
        QVERIFY2(result.stderrText.contains("p != nullptr"), qPrintable(result.stderrText));
        QVERIFY2(result.stderrText.contains("source/Control/PaDefender/PaDefender"),
            qPrintable(result.stderrText));
    }

    void parentOwnsIt()
    {
        auto* owner = new QObject;
        // QPointer turns null when its object is destroyed, so it can be tested after the owner
        // has gone. The context is open at that moment, which covers destruction without a close.
        QPointer<PaDefenderContext> pa = new PaDefenderContext(owner);
        pa->open();
        delete owner;
        QVERIFY(pa.isNull());
    }
};

QTEST_MAIN(TestPaDefender)
#include "test_pa_defender.moc"
