// One automatic tune step by step on a clock the test sets: the order of the signals, the
// edges of the observation and status windows, the power thresholds, the ramp's bound,
// termination from every state, and what the sequencer does while closed.
#include <QSignalSpy>
#include <QtTest>

#include "AtuRig.h"
#include "support/DeathTest.h"
#include "support/MessageCapture.h"

using namespace atutest;

namespace
{

// The stages stand in the order a successful tune passes through them, and bringTo walks them in
// that order.
enum Stage { Idle, Observation, WaitPowerDown, PowerUp, Tunning, WaitStatus, SendResult, RestorePower };

// Brings a fresh rig, open, to the given stage of a tune for transceiver 1 with drive 0.5.
void bringTo(AtuRig& r, Stage stage)
{
    // The drive is set before the start because the tune saves it there: 0.5 is what later tests
    // expect to be given back.
    r.atu.setDrive(0.5f);
    r.atu.open();
    if (stage == Idle)
        return;
    // Starting at 0 makes each time given to tickAt below equal to the milliseconds since the
    // start.
    r.now = 0;
    r.atu.start(1);
    r.atu.setSwr(1.5f);
    r.atu.setPower(8.0f);
    if (stage == Observation)
        return;
    // With an SWR of 1.5, under the 5.1 limit, the tick at 300 ms ends the observation and puts
    // the drive at 0.
    r.tickAt(300);
    if (stage == WaitPowerDown)
        return;
    // Power has to fall to 1 W or less before the ramp may begin. The tick that sees this only
    // changes the state, so no ramp step has been taken when PowerUp is returned.
    r.atu.setPower(0.0f);
    r.tickAt(320);
    if (stage == PowerUp)
        return;
    // 12 W is the lowest power that ends the ramp, so this tick sends "begin" without any step
    // before it.
    r.atu.setPower(12.0f);
    r.tickAt(340);
    if (stage == Tunning)
        return;
    // Clearing the flag ends the tuning state on the next tick, which also opens the 200 ms status
    // window.
    r.atu.setAtuFlag(false);
    r.tickAt(360);
    if (stage == WaitStatus)
        return;
    // Setting the flag again confirms the tune. At 380 only 20 ms of the window have passed.
    r.atu.setAtuFlag(true);
    r.tickAt(380);
    if (stage == SendResult)
        return;
    // This tick sends the result and leaves the restore still owed. One more tick would give the
    // drive back and end in Idle.
    r.tickAt(400);
}

// Lets table-driven tests check a stage picked at run time, since r.in needs the state's type at
// compile time.
bool inStage(const AtuRig& r, Stage stage)
{
    switch (stage) {
    case Idle:
        return r.in<AtuContext::IdleState>();
    case Observation:
        return r.in<AtuContext::ObservationState>();
    case WaitPowerDown:
        return r.in<AtuContext::WaitPowerDownState>();
    case PowerUp:
        return r.in<AtuContext::PowerUpState>();
    case Tunning:
        return r.in<AtuContext::TunningState>();
    case WaitStatus:
        return r.in<AtuContext::WaitStatusState>();
    case SendResult:
        return r.in<AtuContext::SendResultState>();
    case RestorePower:
        return r.in<AtuContext::RestorePowerState>();
    }
    return false;
}

} // namespace

// Needed for Stage to be a test data column and to be read with QFETCH. The macro has to stand at
// global scope, after the anonymous namespace is closed.
Q_DECLARE_METATYPE(Stage)

class TestAtuSequencer : public QObject
{
    Q_OBJECT

private slots:
    // Follows one successful tune from start to idle and checks what each tick sends, including
    // the ticks that must send nothing. The start is at 1000, so a time measured from zero instead
    // of from the start would show.
    void normalTune()
    {
        AtuRig r;
        r.atu.setDrive(0.5f);
        r.atu.open();
        r.now = 1000;
        r.atu.start(1);
        // All three come from start() itself, before any tick, and in this order.
        QCOMPARE(r.take(), (QStringList { "lock", "atuDefault", driveEntry(1, 0.3f) }));
        // The 30 % carrier is told to the host but is not stored: tuneDrive() stays at 0.5 until
        // the observation ends and puts it at 0.
        QCOMPARE(r.atu.tuneDrive(), 0.5f);

        // The carrier at 30 % shows its SWR; the tuner is only asked 300 ms later.
        r.atu.setSwr(2.0f);
        r.atu.setPower(9.0f);
        QCOMPARE(r.tickAt(1020), QStringList());
        // One millisecond short of the window: 1299 - 1000 = 299. The next tick, at exactly 300,
        // is already enough.
        QCOMPARE(r.tickAt(1299), QStringList());
        QCOMPARE(r.tickAt(1300), QStringList { driveEntry(1, 0.0f) });
        QCOMPARE(r.atu.tuneDrive(), 0.0f);

        // The carrier must die away first.
        QCOMPARE(r.tickAt(1320), QStringList());
        r.atu.setPower(0.4f);
        // 0.4 W counts as down, but this tick only enters the ramp. The first step comes with the
        // tick at 1360.
        QCOMPARE(r.tickAt(1340), QStringList());

        QStringList ramp;
        float expected = 0.0f;
        // Six ticks with 0 to 5 W, all under the 12 W that ends the ramp, so each gives exactly
        // one step. The expected value is built up step by step, as the ramp itself is, and the
        // first two steps are then checked against plain numbers.
        for (int i = 0; i < 6; ++i) {
            expected = rampStep(expected);
            ramp << driveEntry(1, expected);
            r.atu.setPower(float(i));
            QCOMPARE(r.tickAt(1360 + 20 * i), QStringList { ramp.last() });
        }
        QCOMPARE(ramp.first(), driveEntry(1, 0.02f));
        QCOMPARE(ramp.at(1), driveEntry(1, 0.04f));

        r.atu.setPower(12.0f);
        // Reaching 12 W replaces the step: "begin" is the only entry, and the drive stays where
        // the last step left it.
        QCOMPARE(r.tickAt(1500), QStringList { "begin" });
        QCOMPARE(r.tickAt(1520), QStringList());
        // Setting the flag here changes nothing, because the tuning state waits for it to clear.
        // Only the clear at 1560 brings "end".
        r.atu.setAtuFlag(true);
        QCOMPARE(r.tickAt(1540), QStringList());
        r.atu.setAtuFlag(false);
        QCOMPARE(r.tickAt(1560), QStringList { "end" });

        r.atu.setSwr(1.3f);
        QCOMPARE(r.tickAt(1580), QStringList());
        r.atu.setAtuFlag(true);
        QCOMPARE(r.tickAt(1600), QStringList());
        // The SWR changes after the flag was confirmed at 1600 but before the result is sent at
        // 1620. The result must still be 1.3, the reading that held at the confirmation.
        r.atu.setSwr(3.0f);
        QCOMPARE(r.tickAt(1620), (QStringList { "finish", statusEntry(0) }));
        QCOMPARE(r.atu.lastResultSwr(), 1.3f);
        // The drive comes back one tick after the result, not together with it.
        QCOMPARE(r.tickAt(1640), QStringList { driveEntry(1, 0.5f) });
        QVERIFY(r.in<AtuContext::IdleState>());
        // Once idle, a further tick sends nothing, so the drive is given back just once.
        QCOMPARE(r.tickAt(1660), QStringList());
        QCOMPARE(r.statusInProgress, 0);
    }

    // Each row gives the first tick's time after the start, the SWR, what that tick sends, and
    // whether the next tick gives the drive back. The rows sit on both edges: 299 against 300 ms,
    // and 5.1 against 5.11.
    void observationWindow_data()
    {
        QTest::addColumn<qint64>("at");
        QTest::addColumn<float>("swr");
        QTest::addColumn<QStringList>("decided");
        QTest::addColumn<bool>("restoredNext");

        QTest::newRow("299 ms: nothing yet") << qint64(299) << 9.0f << QStringList() << false;
        QTest::newRow("300 ms, SWR 5.1 goes on")
            << qint64(300) << 5.1f << QStringList { driveEntry(2, 0.0f) } << false;
        QTest::newRow("300 ms, SWR 5.11 gives up")
            << qint64(300) << 5.11f << QStringList { statusEntry(2), "finish" } << true;
        // Nothing ticks before 345 ms here, so the decision must rest on elapsed time and not on a
        // count of ticks.
        QTest::newRow("a late first tick, SWR 11")
            << qint64(345) << 11.0f << QStringList { statusEntry(2), "finish" } << true;
    }

    // Giving up on a high SWR sends the status before "finish", the reverse of the order after a
    // completed tune. The drive follows on the next tick.
    void observationWindow()
    {
        QFETCH(qint64, at);
        QFETCH(float, swr);
        QFETCH(QStringList, decided);
        QFETCH(bool, restoredNext);

        AtuRig r;
        r.atu.setDrive(0.7f);
        r.atu.open();
        r.now = 5000;
        r.atu.start(2);
        r.take();
        r.atu.setSwr(swr);
        QCOMPARE(r.tickAt(5000 + at), decided);
        if (restoredNext) {
            QCOMPARE(r.tickAt(5000 + at + 20), QStringList { driveEntry(2, 0.7f) });
            QVERIFY(r.in<AtuContext::IdleState>());
            // After giving up, five more ticks must not bring "begin": the failed tune does not go
            // on by itself.
            for (int i = 0; i < 5; ++i)
                QVERIFY(!r.tickAt(6000 + 20 * i).contains("begin"));
        }
    }

    // The first pair of columns tests the fall of the carrier, the second the end of the ramp.
    // Both limits are inclusive: 1.0 W is down and 12.0 W tunes.
    void powerThresholds_data()
    {
        QTest::addColumn<float>("downPower");
        QTest::addColumn<bool>("down");
        QTest::addColumn<float>("rampPower");
        QTest::addColumn<bool>("stepped");

        QTest::newRow("1.0 W is down, 12.0 W tunes") << 1.0f << true << 12.0f << false;
        // This row stops once the carrier is found to be still up, so its last two values are not
        // used.
        QTest::newRow("1.01 W is not down") << 1.01f << false << 0.0f << true;
        QTest::newRow("11.99 W steps once more") << 0.0f << true << 11.99f << true;
        QTest::newRow("150 W tunes at once") << 0.5f << true << 150.0f << false;
    }

    void powerThresholds()
    {
        QFETCH(float, downPower);
        QFETCH(bool, down);
        QFETCH(float, rampPower);
        QFETCH(bool, stepped);

        AtuRig r;
        bringTo(r, WaitPowerDown);
        r.take();
        r.atu.setPower(downPower);
        // The list is empty whether or not the power is down, so only the state tells the two
        // cases apart.
        QCOMPARE(r.tickAt(320), QStringList());
        QCOMPARE(r.in<AtuContext::PowerUpState>(), down);
        if (!down)
            return;
        r.atu.setPower(rampPower);
        const QStringList next = r.tickAt(340);
        // From a drive of 0 the first step gives 0.02; with enough power "begin" comes at once and
        // no step is taken.
        QCOMPARE(next, stepped ? QStringList { driveEntry(1, 0.02f) } : QStringList { "begin" });
    }

    // The time counts from the opening of the window. Waiting ends only once more than 200 ms have
    // passed, so 200 still waits and 201 fails.
    void statusWindow_data()
    {
        QTest::addColumn<qint64>("after");
        QTest::addColumn<bool>("flag");
        QTest::addColumn<bool>("decided");
        QTest::addColumn<qint64>("result");

        QTest::newRow("set at once") << qint64(0) << true << true << qint64(0);
        QTest::newRow("set at 200 ms") << qint64(200) << true << true << qint64(0);
        // The flag is looked at before the time, so a tick that comes late but finds the flag set
        // still succeeds.
        QTest::newRow("set at 201 ms: flag before time") << qint64(201) << true << true << qint64(0);
        // The result of -1 is a filler: the test returns before it is compared.
        QTest::newRow("clear at 200 ms: still waiting") << qint64(200) << false << false << qint64(-1);
        QTest::newRow("clear at 201 ms: failed") << qint64(201) << false << true << qint64(1);
        QTest::newRow("clear at 5 s: failed") << qint64(5000) << false << true << qint64(1);
    }

    void statusWindow()
    {
        QFETCH(qint64, after);
        QFETCH(bool, flag);
        QFETCH(bool, decided);
        QFETCH(qint64, result);

        AtuRig r;
        r.toWaitStatus(1000);
        QVERIFY(r.in<AtuContext::WaitStatusState>());
        r.take();
        r.atu.setSwr(1.7f);
        r.atu.setAtuFlag(flag);
        QCOMPARE(r.tickAt(1000 + after), QStringList());
        QCOMPARE(r.in<AtuContext::SendResultState>(), decided);
        if (!decided)
            return;
        // Changed between the decision and the sending of the result, so that a result read too
        // late would show 4.0 instead of 1.7.
        r.atu.setSwr(4.0f);
        QCOMPARE(r.tickAt(1000 + after + 20), (QStringList { "finish", statusEntry(result) }));
        if (result == 0)
            QCOMPARE(r.atu.lastResultSwr(), 1.7f);
        QCOMPARE(r.tickAt(1000 + after + 40), QStringList { driveEntry(1, 0.5f) });
        QVERIFY(r.in<AtuContext::IdleState>());
    }

    // The window opens when the tuning state is left, not when the flag cleared.
    void statusWindowOpensOnLeavingTunning()
    {
        AtuRig r;
        r.toTunning();
        // The flag clears at 2000 but the next tick comes only at 2500. Counted from the clear,
        // 2700 would be 700 ms and a failure; counted from leaving the state it is 200 ms and
        // still waits.
        r.now = 2000;
        r.atu.setAtuFlag(false);
        r.tickAt(2500);
        QVERIFY(r.in<AtuContext::WaitStatusState>());
        QCOMPARE(r.tickAt(2700), QStringList());
        QVERIFY(r.in<AtuContext::WaitStatusState>());
        r.tickAt(2701);
        QVERIFY(r.in<AtuContext::SendResultState>());
    }

    // The tuning state has no time limit of its own: 200 ticks, 4 seconds on the test's clock,
    // pass without a signal. Only terminate() gets it out.
    void flagThatNeverClears()
    {
        AtuRig r;
        r.toTunning();
        r.take();
        for (int i = 1; i <= 200; ++i)
            QCOMPARE(r.tickAt(340 + 20 * i), QStringList());
        QVERIFY(r.in<AtuContext::TunningState>());
        r.atu.terminate();
        // As "begin" had been sent, terminate() sends "end" before "finish", and then releases the
        // lock.
        QCOMPARE(r.take(), (QStringList { "end", "finish", "unlock" }));
        QCOMPARE(r.tick(), QStringList { driveEntry(1, 0.5f) });
        QVERIFY(r.in<AtuContext::IdleState>());
    }

    // While open, "unlock" comes from every stage. "end" is added only in the tuning stage and
    // "finish" only in the five stages from observation to the status window.
    void terminate_data()
    {
        QTest::addColumn<Stage>("stage");
        QTest::addColumn<QStringList>("emitted");
        QTest::addColumn<bool>("restoresNext");

        QTest::newRow("idle") << Idle << QStringList { "unlock" } << false;
        QTest::newRow("observation") << Observation << QStringList { "finish", "unlock" } << true;
        QTest::newRow("power down") << WaitPowerDown << QStringList { "finish", "unlock" } << true;
        QTest::newRow("ramp") << PowerUp << QStringList { "finish", "unlock" } << true;
        QTest::newRow("tuning") << Tunning << QStringList { "end", "finish", "unlock" } << true;
        QTest::newRow("status window") << WaitStatus << QStringList { "finish", "unlock" } << true;
        // Here and in the restore stage terminate() only unlocks and leaves the state alone; the
        // ticks that follow complete the tune.
        QTest::newRow("result") << SendResult << QStringList { "unlock" } << false;
        QTest::newRow("restore") << RestorePower << QStringList { "unlock" } << false;
    }

    void terminate()
    {
        QFETCH(Stage, stage);
        QFETCH(QStringList, emitted);
        QFETCH(bool, restoresNext);

        AtuRig r;
        bringTo(r, stage);
        // Checks the starting point first, so that a row cannot pass from the wrong stage.
        QVERIFY(inStage(r, stage));
        r.take();
        r.atu.terminate();
        QCOMPARE(r.take(), emitted);
        if (restoresNext) {
            QVERIFY(r.in<AtuContext::RestorePowerState>());
            // terminate() does not give the drive back itself; that takes one more tick, which
            // also returns to Idle.
            QCOMPARE(r.tick(), QStringList { driveEntry(1, 0.5f) });
            QVERIFY(r.in<AtuContext::IdleState>());
        } else {
            QVERIFY(inStage(r, stage));
        }
    }

    void startWhileRunningOnlyLocks_data()
    {
        QTest::addColumn<Stage>("stage");
        QTest::newRow("observation") << Observation;
        QTest::newRow("ramp") << PowerUp;
        QTest::newRow("tuning") << Tunning;
        QTest::newRow("restore") << RestorePower;
    }

    void startWhileRunningOnlyLocks()
    {
        QFETCH(Stage, stage);
        AtuRig r;
        bringTo(r, stage);
        r.take();
        // Both the drive and the transceiver differ from those of the running tune. If the second
        // start were taken up, the restore would tell 0.9 or transceiver 0 instead of 0.5 for
        // transceiver 1.
        r.atu.setDrive(0.9f);
        r.atu.start(0);
        QCOMPARE(r.take(), QStringList { "lock" });
        QVERIFY(inStage(r, stage));
        // The tune still belongs to transceiver 1 and gives back what it saved.
        r.atu.terminate();
        r.take();
        // This also holds for the restore row: terminate() leaves that stage in place, and this
        // tick completes it.
        QCOMPARE(r.tickAt(5000), QStringList { driveEntry(1, 0.5f) });
    }

    void closedSequencerIgnoresStartAndTerminate()
    {
        AtuRig r;
        r.atu.setDrive(0.4f);
        r.atu.start(1);
        r.atu.terminate();
        // A tick delivered while closed has no effect either.
        r.atu.onProcess();
        QCOMPARE(r.log, QStringList());
        QVERIFY(r.in<AtuContext::IdleState>());

        // Closed in the middle of a tune: the same.
        bringTo(r, Tunning);
        r.atu.close();
        // Drops what the tune and close() have logged, so that the log shows only the two calls
        // below.
        r.take();
        r.atu.start(0);
        r.atu.terminate();
        QCOMPARE(r.log, QStringList());
        // Closing does not end the tune: the state stays as it was and is taken up again by the
        // next open().
        QVERIFY(r.in<AtuContext::TunningState>());
    }

    // The 20 ms tick runs while open and a tune is under way, up to the tick that gives the
    // drive back; between tunes the GUI thread sleeps.
    void tickRunsOnlyDuringATune()
    {
        AtuRig r;
        r.atu.open();
        // Opening alone does not start the tick; it needs a tune under way.
        QVERIFY(!r.atu.isTicking());
        bringTo(r, PowerUp);
        QVERIFY(r.atu.isTicking());
        r.atu.close();
        QVERIFY(!r.atu.isTicking());
        r.atu.open();
        // Reopening in the middle of a tune starts the tick again without a new start().
        QVERIFY(r.atu.isTicking());
        r.atu.terminate();
        QVERIFY2(r.atu.isTicking(), "the drive is owed back on the next tick");
        r.tickAt(1000);
        QVERIFY(r.in<AtuContext::IdleState>());
        // The tick stops itself on reaching Idle, although the sequencer is still open.
        QVERIFY(!r.atu.isTicking());
        QVERIFY(r.atu.isOpen());
    }

    // Closing in the middle of the ramp must neither lose the drive reached nor let it go on.
    void closeFreezesTheRamp()
    {
        AtuRig r;
        bringTo(r, PowerUp);
        r.atu.setPower(3.0f);
        r.tickAt(340);
        r.tickAt(360);
        const float reached = r.atu.tuneDrive();
        QCOMPARE(reached, rampStep(rampStep(0.0f)));
        r.atu.close();
        QVERIFY(!r.atu.isOpen());
        r.take();
        // Readings while closed are dropped; the state keeps the ramp where it was.
        r.atu.setPower(40.0f);
        // Had the 40 W been kept, the first tick after reopening would send "begin" instead of the
        // next step.
        QCOMPARE(r.atu.lastPower(), 3.0f);
        QVERIFY(r.in<AtuContext::PowerUpState>());
        r.atu.open();
        r.atu.open();
        QVERIFY(r.atu.isOpen());
        // One tick gives one step on from the drive reached, even after two calls to open().
        QCOMPARE(r.tickAt(400), QStringList { driveEntry(1, rampStep(reached)) });
    }

    // A ramp that never reaches the tuning power stops at full drive and fails the tune.
    void rampStopsAtFullDrive()
    {
        AtuRig r;
        bringTo(r, PowerUp);
        r.take();
        // 5 W stays under the 12 W limit for the whole ramp, so only the bound on the drive can
        // end it.
        r.atu.setPower(5.0f);
        QStringList expected;
        float drive = 0.0f;
        // The last step is cut to exactly 1.0, which also ends this loop.
        while (drive < 1.0f) {
            drive = std::min(rampStep(drive), 1.0f);
            expected << driveEntry(1, drive);
        }
        // The ten extra ticks leave room for the failure and the restore, and show that nothing
        // follows them. The count is taken before those last entries are added to the list.
        for (int i = 0; i < expected.size() + 10; ++i)
            r.tickAt(400 + 20 * i);
        expected << "finish" << statusEntry(1) << driveEntry(1, 0.5f);
        QCOMPARE(r.log, expected);
        // Full drive is told once. The tick after it fails the tune instead of repeating the
        // value.
        QCOMPARE(r.log.count(driveEntry(1, 1.0f)), 1);
        QVERIFY(r.in<AtuContext::IdleState>());
        QCOMPARE(r.atu.tuneDrive(), 0.5f);
    }

    // The stored ranges are 0 to 150 for power, 1 to 11 for SWR and 0 to 1 for drive. Each input
    // has a value within its range that must pass unchanged.
    void clampedInputs_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<float>("value");
        QTest::addColumn<float>("stored");

        QTest::newRow("power 200") << "power" << 200.0f << 150.0f;
        QTest::newRow("power 150") << "power" << 150.0f << 150.0f;
        QTest::newRow("power -3") << "power" << -3.0f << 0.0f;
        QTest::newRow("power 47.5") << "power" << 47.5f << 47.5f;
        QTest::newRow("swr 0.5") << "swr" << 0.5f << 1.0f;
        QTest::newRow("swr 20") << "swr" << 20.0f << 11.0f;
        QTest::newRow("swr 2.5") << "swr" << 2.5f << 2.5f;
        // NaN compares false with both bounds, so comparisons alone may let it through. It must be
        // stored as 1.0, the lower bound.
        QTest::newRow("swr NaN") << "swr" << std::numeric_limits<float>::quiet_NaN() << 1.0f;
        QTest::newRow("drive 1.5") << "drive" << 1.5f << 1.0f;
        QTest::newRow("drive -1") << "drive" << -1.0f << 0.0f;
        QTest::newRow("drive 0.25") << "drive" << 0.25f << 0.25f;
    }

    void clampedInputs()
    {
        QFETCH(QString, input);
        QFETCH(float, value);
        QFETCH(float, stored);

        AtuRig r;
        r.atu.open();
        if (input == "power") {
            r.atu.setPower(value);
            QCOMPARE(r.atu.lastPower(), stored);
        } else if (input == "swr") {
            r.atu.setSwr(value);
            QCOMPARE(r.atu.lastSwr(), stored);
        } else {
            r.atu.setDrive(value);
            QCOMPARE(r.atu.tuneDrive(), stored);
        }
    }

    // The three inputs differ while closed: power and SWR are dropped and keep their starting
    // values of 0 and 1, while the drive is stored.
    void closedInputs()
    {
        AtuRig r;
        r.atu.setPower(30.0f);
        r.atu.setSwr(3.0f);
        r.atu.setDrive(0.6f);
        QCOMPARE(r.atu.lastPower(), 0.0f);
        QCOMPARE(r.atu.lastSwr(), 1.0f);
        QCOMPARE(r.atu.tuneDrive(), 0.6f);

        // The tuner flag reaches the state whether open or not.
        bringTo(r, Tunning);
        r.atu.close();
        r.atu.setAtuFlag(false);
        r.atu.open();
        r.take();
        // The flag was cleared while closed, yet the first tick after reopening acts on it and
        // sends "end".
        QCOMPARE(r.tickAt(500), QStringList { "end" });
        QVERIFY(r.in<AtuContext::WaitStatusState>());
    }

    // Only the tuning and waiting states keep the flag: one set early does not confirm.
    void flagOutsideTheTuneIsNotKept()
    {
        AtuRig r;
        bringTo(r, PowerUp);
        // In the ramp this clear is dropped. Were it remembered, the tick at 420 would send "end"
        // before the tuner had done anything.
        r.atu.setAtuFlag(false);
        r.atu.setPower(12.0f);
        r.tickAt(400);
        QVERIFY(r.in<AtuContext::TunningState>());
        QCOMPARE(r.tickAt(420), QStringList());
        QVERIFY(r.in<AtuContext::TunningState>());
    }

    // The drive given back becomes the sequencer's drive, so a second tune saves the
    // user's drive again and not the ramp's last step (the host's echo of the restore
    // comes after TUNE has ended and never reaches the sequencer).
    void secondTuneGivesBackTheSameDrive()
    {
        AtuRig r;
        // The drive of 0.5 is set only here, before the first round. The second round has to find
        // it again from the first one's restore.
        bringTo(r, Idle);
        for (int round = 0; round < 2; ++round) {
            r.take();
            r.now = 10000 * (round + 1);
            r.atu.start(1);
            r.atu.setSwr(1.2f);
            r.tickAt(r.now + 300);
            r.atu.setPower(0.0f);
            r.tickAt(r.now + 20);
            // The tick before this one enters the ramp and this one takes a step, to 0.02. That is
            // the value the second round would save and give back if the restore did not also put
            // back the stored drive.
            r.tickAt(r.now + 20);
            r.atu.setPower(12.0f);
            r.tickAt(r.now + 20);
            r.atu.setAtuFlag(false);
            r.tickAt(r.now + 20);
            r.atu.setAtuFlag(true);
            r.tickAt(r.now + 20);
            // Sends the result, so that only the restore is left for the tick checked below.
            r.tickAt(r.now + 20);
            QVERIFY(r.log.contains(statusEntry(0)));
            QCOMPARE(r.tickAt(r.now + 20), QStringList { driveEntry(1, 0.5f) });
            QCOMPARE(r.atu.tuneDrive(), 0.5f);
        }
    }

    void statusTravelsQueued()
    {
        // A queued connection copies its arguments into an event, for which Qt has to know the
        // type.
        qRegisterMetaType<AtuContext::Status>();
        AtuRig r;
        QSignalSpy spy(&r.atu, &AtuContext::status);
        QVERIFY(spy.isValid());
        QObject receiver;
        QList<AtuContext::Status> queued;
        connect(
            &r.atu, &AtuContext::status, &receiver, [&queued](AtuContext::Status s) { queued << s; },
            Qt::QueuedConnection);

        bringTo(r, Observation);
        r.atu.setSwr(6.0f);
        r.tickAt(300);
        // The spy is called directly and has its entry as soon as the tick returns. The queued
        // receiver gets its own only when the event loop runs, in the wait below.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<AtuContext::Status>(), AtuContext::HighSwr);
        QCOMPARE(qint64(spy.at(0).at(0).value<AtuContext::Status>()), qint64(2));
        QTRY_COMPARE_WITH_TIMEOUT(queued.size(), 1, 2000);
        QCOMPARE(queued.first(), AtuContext::HighSwr);
        static_assert(sizeof(AtuContext::Status) == 8, "the status is 64 bits wide");
    }

    void destructorOfAnOpenSequencer_data()
    {
        QTest::addColumn<Stage>("stage");
        QTest::addColumn<QStringList>("emitted");
        QTest::newRow("idle") << Idle << QStringList { "unlock" };
        QTest::newRow("tuning") << Tunning << QStringList { "end", "finish", "unlock" };
    }

    // Destroying an open sequencer sends the same signals as terminate() from that stage. One that
    // was never opened sends none.
    void destructorOfAnOpenSequencer()
    {
        QFETCH(Stage, stage);
        QFETCH(QStringList, emitted);
        // Lives outside the block because the signals come while the rig is being destroyed, when
        // its own log can no longer be read.
        QStringList log;
        {
            AtuRig r;
            bringTo(r, stage);
            // Connected only after the stage is reached, so the signals of the tune itself are not
            // in the list.
            QObject::connect(&r.atu, &AtuContext::unlock, [&log] { log << "unlock"; });
            QObject::connect(&r.atu, &AtuContext::end, [&log] { log << "end"; });
            QObject::connect(&r.atu, &AtuContext::finish, [&log] { log << "finish"; });
        }
        QCOMPARE(log, emitted);

        // Closed: nothing at all.
        log.clear();
        {
            AtuContext atu;
            QObject::connect(&atu, &AtuContext::unlock, [&log] { log << "unlock"; });
        }
        QCOMPARE(log, QStringList());
    }

    void nullStateIsFatal()
    {
        // Run in a child process, because the failed check ends the process it happens in.
        const auto result = zvtest::runInChild([] {
            AtuContext atu;
            atu.switchState(nullptr);
        });
        QVERIFY(result.died);
        QVERIFY2(result.stderrText.contains("p != nullptr"), qPrintable(result.stderrText));
        QVERIFY2(result.stderrText.contains("source/Control/ATU/AtuControl"), qPrintable(result.stderrText));
        // Blanks are taken out of both texts, so the spacing of the printed function name does not
        // matter.
        QVERIFY2(zvtest::withoutBlanks(result.stderrText).contains(zvtest::withoutBlanks("switchState(")),
            qPrintable(result.stderrText));
    }

    // Built with a parent and left to it, as by value inside device control without one.
    void parentOwnsIt()
    {
        auto* owner = new QObject;
        // QPointer turns null when the object is deleted, which is how the test sees that the
        // parent deleted it.
        QPointer<AtuContext> atu = new AtuContext(owner);
        atu->open();
        QSignalSpy unlock(atu.data(), &AtuContext::unlock);
        delete owner;
        QVERIFY(atu.isNull());
        // Deletion through the parent still releases the lock, and just once.
        QCOMPARE(unlock.count(), 1);
    }
};

QTEST_MAIN(TestAtuSequencer)
#include "test_atu_sequencer.moc"
