// The firmware-version gate of the start and the entry into the main firmware update, against
// the simulator: what the gate answers, the boxes it shows, what the host is told and what the
// updater is asked to write.
#include <QSignalSpy>
#include <QtTest>

#include "GateTable.h"

#include "ControlWire.h"
#include "support/MessageCapture.h"

using namespace controltest;

namespace
{
using zvtest::BoxAnswer;
using B = QMessageBox;
// The boxes of the gate and of the update, as the transceiver's documentation gives them.
const QString kUpdateQuestion
    = QStringLiteral("You need update the Zavrin2DX firmware.\nDo you want update the Zavrin2DX firmware?");
// Compared as a whole, line breaks included, and used twice in manualBootLoader(): as the box to
// answer and as the cue at which the simulator changes its mode.
const QString kBootLoaderSteps = QStringLiteral(
    "You need to activate the boot-loader mode, to reinstall the transceiver firmware.\n"
    " 1. Switch off the transceiver with the PWR button;\n"
    " 2. Press and hold the BT button on the rear panel of the transceiver (you will hear a light click);\n"
    " 3. Switch on the transceiver with the PWR button. The LED will blink with a single green light;\n"
    " 4. Release the BT button;\n"
    " 5. Press OK on this dialog window.");
const QString kNoBootLoader = QStringLiteral("The transceiver is not in boot-loader mode!");
// The two trailing tabs are all that sets this question apart from kUpdaterUpToDate.
// updateFirmware() expects one after the other, so trimming either text would blur which of them
// was shown.
const QString kUpToDateQuestion = QStringLiteral("Firmware is up to date.\t\t");
const QString kCantConnectUpdate = QStringLiteral("Can not connect to Zavrin2DX!");
// The updater's own: no update needed, and an update that failed (Cancel ends it).
const QString kUpdaterUpToDate = QStringLiteral("Firmware is up to date.");
const QString kUpdateFailed = QStringLiteral("Firmware update error!");

// Lets a started update run out (the simulator reports the expected firmware to the updater,
// or refuses its erases) and answers the box its dialog shows at the end.
bool finishUpdate(ControlRig& rig)
{
    // Waits at most 30 seconds for the update's thread, so that an update which hangs fails the
    // caller's check instead of blocking the run.
    const bool ended = A::updater(rig.c()).wait(30000);
    // The test held the GUI thread while it waited for the update's thread.
    rig.guiWatch.skipGap();
    if (!ended)
        return false;
    // The wait for the thread ran no events, so whatever the update queued for the GUI, its last
    // box included, is handled only while this turns the event loop.
    QTest::qWait(300);
    return true;
}
} // namespace

// The tests set what the simulator will answer, drive the control object through a ControlRig and
// then compare the boxes, the forceClose signals and the requests in the simulator's log. QtTest
// calls a slot ending in _data first and then runs the slot of the same name once for each row.
class TestControlGate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void gate_data();
    void gate();
    void gateSilentOrClosed();
    void refused_data();
    void refused();
    void updateOffered_data();
    void updateOffered();
    void manualBootLoader_data();
    void manualBootLoader();
    void updateFirmware_data();
    void updateFirmware();

private:
    // Made anew by init() before each test function and each of its rows, so versions, dropped
    // requests and refused erases set by one row do not carry over into the next.
    std::unique_ptr<zvsim::SimControl> m_sim;
};

void TestControlGate::initTestCase()
{
    // When this fails, QtTest runs none of the test functions, so no test starts without the
    // simulator.
    QVERIFY2(zvsim::SimControl::fromEnvironment(), "runs only inside the namespace runner");
}

void TestControlGate::init()
{
    m_sim = freshSimulator();
    QVERIFY2(m_sim, "the simulator did not take the fresh state");
}

void TestControlGate::gate_data()
{
    controltest::addGateRows();
}

void TestControlGate::gate()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, result);
    QVERIFY(m_sim->setVersions(major, minor));
    ControlRig rig;
    rig.c().Open(true);
    // The verdict and the stored version are checked apart: whatever result the row expects, the
    // major number the simulator reported has to be kept and marked valid.
    QCOMPARE(rig.c().avalibleVersuion(), result);
    QVERIFY(A::mainVersionValid(rig.c()));
    QCOMPARE(int(A::mainVersion(rig.c())), major);
    // Opening the channel and asking for the version together leave a single request, so neither
    // step may send anything more, not even a repeat.
    const std::vector<Received> got = received(*m_sim);
    QCOMPARE(codes(got), QStringLiteral("1a"));
    QCOMPARE(got.front().size, 1042);
    rig.c().Open(false);
}

void TestControlGate::gateSilentOrClosed()
{
    ControlRig rig;
    // Not open yet, so the answer is -2 without a datagram. Below, an open channel that gets no
    // reply gives the same -2; the result alone does not tell the two cases apart.
    QCOMPARE(rig.c().avalibleVersuion(), -2);
    QVERIFY(received(*m_sim).empty());
    rig.c().Open(true);
    // The count is far above one because a repeated request would otherwise be answered and the
    // version would become valid after all.
    QVERIFY(m_sim->dropFirst(0x1A, 100));
    QCOMPARE(rig.c().avalibleVersuion(), -2);
    QVERIFY(!A::mainVersionValid(rig.c()));
    rig.c().Open(false);
}

void TestControlGate::refused_data()
{
    // "why" selects how the simulator is prepared, "box" is the text of the one box that must
    // appear.
    QTest::addColumn<QString>("why");
    QTest::addColumn<QString>("box");
    QTest::newRow("plug-in older")
        << "newer"
        << "The current Orvex2 version is old.\nPlease download the latest version.";
    QTest::newRow("silent") << "silent"
                            << "Can't connect to Zavrin2DX!";
    QTest::newRow("update refused")
        << "no"
        << "You need update the Zavrin2DX firmware.\nDo you want update the Zavrin2DX firmware?";
}

void TestControlGate::refused()
{
    QFETCH(QString, why);
    QFETCH(QString, box);
    // Version 73.9 makes the gate call the plug-in old, while 72.9 brings the update question. The
    // same major number can go either way: updateOffered() gets the question for 73.7.
    if (why == "newer")
        QVERIFY(m_sim->setVersions(73, 9));
    else if (why == "silent")
        QVERIFY(m_sim->dropFirst(0x1A, 100));
    else
        QVERIFY(m_sim->setVersions(72, 9));
    ControlRig rig;
    // Of the three texts only the update question is answered with No; the others are notices
    // closed with OK.
    Boxes boxes({ { box, why == "no" ? B::No : B::Ok } });
    QSignalSpy closed(&rig.c(), &ControlZavrin2::forceClose);
    rig.c().Open(true);
    startDevice(rig);
    QCOMPARE(boxes.texts(), QStringList { box });
    QCOMPARE(boxes.parents().value(0), rig.manager.mainWindow());
    // The three refusals end alike: the host is told once and the device is closed, but
    // isStarted() stays true, since a refusal does not take the started state back.
    QCOMPARE(closed.count(), 1);
    QVERIFY(!rig.c().isOpened());
    QVERIFY(rig.c().isStarted());
    QCOMPARE(A::updater(rig.c()).mask(), 0u);
    QVERIFY(ofCode(received(*m_sim), 0x54).empty());
}

void TestControlGate::updateOffered_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    // The mask is what the updater is asked to write. The rows give 1, 2 and 3, and 3 is the bits
    // of 1 and 2 together, so each bit is covered alone and both at once.
    QTest::addColumn<uint>("mask");
    QTest::newRow("65.8") << 65 << 8 << 1u;
    QTest::newRow("72.9") << 72 << 9 << 2u;
    QTest::newRow("73.7") << 73 << 7 << 3u;
}

void TestControlGate::updateOffered()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(uint, mask);
    // The gate and the update's own reading see the old firmware; the updater's check sees the
    // expected one, so its run ends at once.
    {
        // The last argument counts the version requests that still get the old firmware. Ignore
        // needs 1, for the gate; Yes needs 2 below, as the update reads the version again before
        // the updater does.
        QVERIFY(m_sim->setVersionsFor(major, minor, 1));
        ControlRig rig;
        Boxes boxes({ { kUpdateQuestion, B::Ignore } });
        rig.c().Open(true);
        startDevice(rig);
        QCOMPARE(boxes.texts().size(), 1);
        QVERIFY2(rig.c().isStarted() && rig.c().isOpened(), "Ignore streams with the old firmware");
        QVERIFY(!ofCode(received(*m_sim), 0x01).empty());
        QCOMPARE(A::updater(rig.c()).mask(), 0u);
        rig.c().Start(false);
        rig.c().Open(false);
    }
    // The first half streamed and left its requests in the log; the check of the log further down
    // is to see the second half alone.
    QVERIFY(m_sim->clearLog());
    QVERIFY(m_sim->setVersionsFor(major, minor, 2));
    ControlRig rig;
    Boxes boxes({ { kUpdateQuestion, B::Yes }, { kUpdaterUpToDate, B::Ok } });
    QSignalSpy closed(&rig.c(), &ControlZavrin2::forceClose);
    rig.c().Open(true);
    startDevice(rig);
    QCOMPARE(A::updater(rig.c()).mask(), mask);
    QVERIFY(!rig.c().isOpened());
    // The update found the device still started and reported the close once more.
    QCOMPARE(closed.count(), 2);
    QVERIFY(ofCode(received(*m_sim), 0x54).empty());
    // Comes last because the rig leaves scope next, and the update's thread has to end and its box
    // be answered before that.
    QVERIFY(finishUpdate(rig));
}

void TestControlGate::manualBootLoader_data()
{
    QTest::addColumn<bool>("entered");
    QTest::newRow("user entered the boot loader") << true;
    QTest::newRow("still the firmware") << false;
}

void TestControlGate::manualBootLoader()
{
    QFETCH(bool, entered);
    // With 70.8 a Yes leads to the manual steps first, whereas the versions in updateOffered() go
    // straight on to the updater.
    QVERIFY(m_sim->setVersions(70, 8));
    QVERIFY(m_sim->failErases(10));
    ControlRig rig;
    // Found, the update runs and its erases fail.
    std::vector<BoxAnswer> answers { { kUpdateQuestion, B::Yes }, { kBootLoaderSteps, B::Ok },
        entered ? BoxAnswer { kUpdateFailed, B::Cancel } : BoxAnswer { kNoBootLoader, B::Ok } };
    Boxes boxes(answers);
    // The user switches the transceiver into its boot loader while the instructions show.
    if (entered) {
        // Called when the box is up but before its OK is pressed, so the simulator is in its boot
        // loader by the time the control object goes on to look for it.
        boxes.setBeforeAnswer([&](const QString& text) {
            if (text == kBootLoaderSteps)
                m_sim->setBootMode(true);
        });
    }
    QSignalSpy closed(&rig.c(), &ControlZavrin2::forceClose);
    rig.c().Open(true);
    startDevice(rig);
    // Guards the at(1) below. The count is not exact, because in the "entered" row the updater's
    // failure box may still be to come.
    QVERIFY(boxes.texts().size() >= 2);
    QCOMPARE(boxes.texts().at(1), kBootLoaderSteps);
    if (entered) {
        QCOMPARE(A::updater(rig.c()).mask(), 3u);
        QVERIFY(!rig.c().isOpened());
        QVERIFY(finishUpdate(rig));
        QVERIFY(m_sim->setBootMode(false));
    } else {
        // Unlike the refusals in refused(), this one tells the host to close but leaves the
        // channel open, which is why the test closes it itself.
        QCOMPARE(boxes.texts().value(2), kNoBootLoader);
        QCOMPARE(closed.count(), 1);
        QVERIFY2(rig.c().isOpened(), "the channel stays open after the boot loader was not found");
        QVERIFY(rig.c().isStarted());
        QCOMPARE(A::updater(rig.c()).mask(), 0u);
        rig.c().Open(false);
    }
}

void TestControlGate::updateFirmware_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("up to date, cancelled") << "cancel";
    QTest::newRow("up to date, wanted") << "yes";
    QTest::newRow("from the button") << "button";
    QTest::newRow("in the boot loader") << "boot";
    QTest::newRow("nothing answers") << "silent";
    QTest::newRow("while streaming") << "started";
}

void TestControlGate::updateFirmware()
{
    QFETCH(QString, how);
    ControlRig rig;
    std::vector<BoxAnswer> answers;
    if (how == "cancel")
        answers = { { kUpToDateQuestion, B::Cancel } };
    else if (how == "yes" || how == "started")
        answers = { { kUpToDateQuestion, B::Yes }, { kUpdaterUpToDate, B::Ok } };
    else if (how == "silent")
        answers = { { kCantConnectUpdate, B::Ok } };
    else if (how == "boot")
        answers = { { kUpdateFailed, B::Cancel } };
    else
        answers = { { kUpdaterUpToDate, B::Ok } };
    if (how == "boot") {
        QVERIFY(m_sim->setBootMode(true));
        QVERIFY(m_sim->failErases(10));
    }
    if (how == "silent")
        QVERIFY(m_sim->dropFirst(-1, 1000));
    QSignalSpy closed(&rig.c(), &ControlZavrin2::forceClose);
    // No box is expected at this start. The empty set lives only in this block, so the answers
    // made below are the ones in force when the update asks.
    if (how == "started") {
        Boxes starting;
        rig.c().Open(true);
        startDevice(rig);
        QVERIFY(rig.c().isStarted());
    }
    rig.ui().leSdrAddr->setText(QStringLiteral("198.18.0.2"));
    Boxes boxes(answers);
    // The button goes on to the updater without a question, while the slot called by name asks
    // first when the firmware is up to date.
    if (how == "button")
        rig.ui().pbUpdate->click();
    else
        QMetaObject::invokeMethod(&rig.c(), "updateFirmware");

    // Also tells whether an update was started at all: only a mask other than 0 leaves a thread to
    // wait for below.
    const uint mask = A::updater(rig.c()).mask();
    if (how == "cancel") {
        QCOMPARE(boxes.texts().value(0), kUpToDateQuestion);
        // The question belongs to the options window here; the gate's boxes in refused() belong to
        // the main window.
        QCOMPARE(boxes.parents().value(0), rig.manager.optionsWindow());
        QCOMPARE(mask, 0u);
    } else if (how == "silent") {
        QCOMPARE(boxes.texts(), QStringList { kCantConnectUpdate });
        QCOMPARE(mask, 0u);
    } else {
        QCOMPARE(mask, 3u);
    }
    // Only this row had the device open, so only here is there something to close and to report to
    // the host.
    if (how == "started") {
        QVERIFY(!rig.c().isOpened());
        QCOMPARE(closed.count(), 1);
    } else {
        QCOMPARE(closed.count(), 0);
    }
    if (mask != 0)
        QVERIFY(finishUpdate(rig));
    if (how == "button") {
        // The updater's own check reached the transceiver at the form's address and port: the
        // information request of the update, then the updater's.
        int infos = 0;
        for (const zvsim::Record& r : m_sim->records())
            infos += zvsim::isRequest(r, 0xFF32, 0x1A) ? 1 : 0;
        QCOMPARE(infos, 2);
    }
    QVERIFY(m_sim->setBootMode(false));
}

QTEST_MAIN(TestControlGate)
#include "test_control_gate.moc"
