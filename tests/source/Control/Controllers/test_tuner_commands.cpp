// The tuner's exchanges against the simulated transceiver, the "ATU" group, the tune's
// outcome, the sequencers' wiring to the host and the transmit switch's tuner state.
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>

#include <chrono>
#include <typeinfo>

#include "TunerRig.h"
#include "support/MessageCapture.h"
#include "support/TimingCheck.h"

using namespace tunertest;

// Drives the control object against a simulated transceiver and checks both sides of the tuner
// code: the datagrams that arrive at the simulator, and the widgets, message boxes and host calls
// that follow. Each test function starts with a new simulator held in sim and builds its own
// ControlRig, usually opening the channel and clearing the command log before the step it
// measures. Some tests emit the sequencer's signals directly to check one connection, while
// tuneThroughTheTransceiver runs a whole tune with the simulator's meter following the drive. The
// last one replaces the sequencer's clock to test a time limit to the millisecond.
class TestTunerCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void onTheWire();
    void closedChannelSendsNothing();
    void shortReplies_data();
    void shortReplies();
    void atuGroup();
    void atuGroupFailures();
    void tuneResults_data();
    void tuneResults();
    void tunedStateKeptWhileBoxOpen();
    void wiringToHost();
    void withoutManager();
    void transmitSendsTunerState_data();
    void transmitSendsTunerState();
    void tuneThroughTheTransceiver();
    void confirmationWindowAfterTheEndExchange_data();
    void confirmationWindowAfterTheEndExchange();

private:
    std::unique_ptr<zvsim::SimControl> sim;
};

void TestTunerCommands::initTestCase()
{
    // Keeps message boxes as Qt widgets, because the tests find them through
    // QApplication::activeModalWidget() and read their text, icon and parent.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
}

void TestTunerCommands::init()
{
    // State, dropped replies and logs set by one test function or data row must not reach the
    // next. If this fails, QtTest skips the test function, so the tests can use sim without
    // checking it.
    sim = freshSimulator();
    QVERIFY2(sim, "no simulator beside the test");
}

void TestTunerCommands::onTheWire()
{
    ControlRig rig;
    rig.c().Open(true);
    // 4660 is 0x1234 and 22136 is 0x5678. The four bytes differ, so swapped bytes or swapped
    // fields would show in the comparisons below.
    QVERIFY(sim->controller("tuner-state 4660 22136 3 0"));
    QVERIFY(sim->controller("tuner-meter 100 15"));
    QVERIFY(sim->controller("tuner-word 2053"));
    // Opening the channel may send commands of its own. From here on the log holds the exchanges
    // whose number and order are checked.
    QVERIFY(sim->clearLog());
    QSignalSpy status(&rig.c(), &ControlZavrin2::atuStatus);

    const std::optional<ATU_STATE> s = rig.c().readAtuParam();
    QVERIFY(s);
    QCOMPARE(s->L, quint16(4660));
    QCOMPARE(s->C, quint16(22136));
    QCOMPARE(s->D, quint8(3));
    ATU_STATE w;
    w.L = 0x0102;
    w.C = 0x0304;
    w.D = 1;
    QVERIFY(rig.c().writeAtuParam(w));
    const auto meter = rig.c().readAtuMeter();
    QVERIFY(meter);
    QCOMPARE(meter->power, 100.0f);
    // The simulator was given 15 for the SWR, in tenths. 1.5 is compared with a tolerance since it
    // comes back as a float.
    QVERIFY(qAbs(meter->swr - 1.5f) < 1e-6f);
    rig.c().setAtu(true);
    rig.c().setAtu(false);
    rig.c().readAtuIndicator();
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.first().first().toUInt(), 2053u);

    const QList<Sent> all = sent(*sim);
    // codeList joins neighbouring equal codes: the state read and write show as one 5f, the two
    // flag commands and the indicator read as one 61. The count of six below therefore has to be
    // checked separately.
    QCOMPARE(codeList(all), QStringLiteral("5f 60 61"));
    QCOMPARE(all.size(), 6);
    // The commands without payload are 18 bytes long. The state write adds 6 bytes and each tune
    // flag command adds 4.
    const int sizes[] = { 18, 24, 18, 22, 22, 18 };
    for (int k = 0; k < all.size(); ++k) {
        QCOMPARE(all[k].size, sizes[k]);
        QCOMPARE(all[k].field, 0ull);
    }
    // Three 16-bit words, low byte first: L 0x0102 goes out as 02 01, C 0x0304 as 04 03 and D 1 as
    // 01 00.
    QCOMPARE(all[1].payload, QByteArray("\x02\x01\x04\x03\x01\x00", 6));
    // The tune flag: length field 1, then the 32-bit flag.
    for (int k : { 3, 4 }) {
        const Sent& f = all[k];
        QCOMPARE(le32(f.payload, 0), k == 3 ? 1u : 0u);
    }
    // Sent does not keep the length field, so the raw record is needed. The first datagram of 22
    // bytes is setAtu(true), as the state write before it has 24.
    const zvsim::Bytes first = [&] {
        for (const zvsim::Record& r : sim->records())
            if (r.direction == zvsim::Record::Direction::In && r.bytes.size() == 22)
                return r.bytes;
        return zvsim::Bytes();
    }();
    QCOMPARE(le16(bytes(first), 4), quint16(1));
}

void TestTunerCommands::closedChannelSendsNothing()
{
    // Open() is not called here, so each command meets a closed channel: those with a result must
    // report failure, and the others must return without a signal.
    ControlRig rig;
    QSignalSpy status(&rig.c(), &ControlZavrin2::atuStatus);
    QVERIFY(!rig.c().readAtuParam());
    QVERIFY(!rig.c().writeAtuParam(ATU_STATE {}));
    QVERIFY(!rig.c().readAtuMeter());
    rig.c().setAtu(true);
    rig.c().readAtuIndicator();
    QVERIFY(!rig.c().paErase());
    QVERIFY(!rig.c().atuReset());
    QVERIFY(!rig.c().paFirmware(QByteArray(16, '\1')));
    rig.c().restartDevice();
    QCOMPARE(status.count(), 0);
    // sent() waits 20 ms before it reads the log, which gives a datagram sent by mistake time to
    // arrive.
    QVERIFY(sent(*sim).isEmpty());
}

void TestTunerCommands::shortReplies_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("answered");
    // Each pair of rows lies on both sides of the shortest reply accepted: 24 bytes for the state,
    // 20 for the meter and 22 for the indicator word. One byte less must count as no answer.
    QTest::newRow("state whole") << 0x5F << 24 << true;
    QTest::newRow("state 23") << 0x5F << 23 << false;
    QTest::newRow("meter whole") << 0x60 << 20 << true;
    QTest::newRow("meter 19") << 0x60 << 19 << false;
    QTest::newRow("word whole") << 0x61 << 22 << true;
    QTest::newRow("word 21") << 0x61 << 21 << false;
}

void TestTunerCommands::shortReplies()
{
    QFETCH(int, code);
    QFETCH(int, size);
    QFETCH(bool, answered);
    QVERIFY(sim->setShortReply(code, size));
    ControlRig rig;
    rig.c().Open(true);
    QSignalSpy status(&rig.c(), &ControlZavrin2::atuStatus);
    bool got = false;
    if (code == 0x5F)
        got = rig.c().readAtuParam().has_value();
    else if (code == 0x60)
        got = rig.c().readAtuMeter().has_value();
    else {
        rig.c().readAtuIndicator();
        // readAtuIndicator() returns nothing here, so the atuStatus signal is the sign that its
        // reply was accepted.
        got = status.count() == 1;
    }
    QCOMPARE(got, answered);
}

void TestTunerCommands::atuGroup()
{
    ControlRig rig;
    rig.c().Open(true);
    // 300 does not fit in one byte, so a read that lost the high byte of L would show 44.
    QVERIFY(sim->controller("tuner-state 300 77 3 0"));
    QVERIFY(sim->controller("tuner-meter 100 15"));
    rig.ui().pbAtuRead->click();
    QCOMPARE(rig.ui().sbAtuL->value(), 300);
    QCOMPARE(rig.ui().sbAtuC->value(), 77);
    QVERIFY(rig.ui().chbAtuDirection->isChecked());
    rig.ui().pbAtuReadSensors->click();
    QCOMPARE(rig.ui().dsbAtuPower->value(), 100.0);
    QCOMPARE(rig.ui().dsbAtuSwr->value(), 1.5);

    // Both directions are written, so that a fixed direction byte cannot pass.
    for (bool direction : { true, false }) {
        QVERIFY(sim->clearLog());
        rig.ui().sbAtuL->setValue(513);
        rig.ui().sbAtuC->setValue(258);
        rig.ui().chbAtuDirection->setChecked(direction);
        rig.ui().pbAtuWrite->click();
        const QList<Sent> writes = ofCode(sent(*sim), 0x5F);
        QCOMPARE(writes.size(), 1);
        // 513 is 0x0201 and goes out as 01 02, 258 is 0x0102 and goes out as 02 01. The check box
        // then fills the low byte of the last word.
        QCOMPARE(writes.first().payload, QByteArray("\x01\x02\x02\x01", 4) + char(direction ? 1 : 0) + '\0');
    }
}

void TestTunerCommands::atuGroupFailures()
{
    ControlRig rig;
    rig.c().Open(true);
    // A value the failed read must leave alone: if the handler filled the form without a reply, 9
    // would be lost.
    rig.ui().sbAtuL->setValue(9);
    QVERIFY(sim->dropFirst(0x5F, 100));
    QVERIFY(sim->dropFirst(0x60, 100));
    zvtest::MessageCapture log;
    rig.ui().pbAtuRead->click();
    rig.ui().pbAtuReadSensors->click();
    QCOMPARE(rig.ui().sbAtuL->value(), 9);
    // The messages carry the full signature of the handler, so renaming onAtuReadParam or
    // onAuReadPower changes the text expected here.
    QVERIFY(log.containsIgnoringBlanks(QStringLiteral("void ControlZavrin2::onAtuReadParam() failure")));
    QVERIFY(log.containsIgnoringBlanks(QStringLiteral("void ControlZavrin2::onAuReadPower() failure")));
}

void TestTunerCommands::tuneResults_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("icon");
    QTest::newRow("failed") << 1 << "Failed to tune!" << int(QMessageBox::Warning);
    QTest::newRow("high SWR") << 2 << "High SWR!" << int(QMessageBox::Warning);
    // Statuses 3 and 7 must show no box. Their icon column is not used, since the test returns
    // before it compares icons.
    QTest::newRow("in progress") << 3 << "" << 0;
    QTest::newRow("unknown") << 7 << "" << 0;
}

void TestTunerCommands::tuneResults()
{
    QFETCH(int, status);
    QFETCH(QString, text);
    QFETCH(int, icon);
    ControlRig rig;
    Boxes boxes(text.isEmpty() ? std::vector<zvtest::BoxAnswer> {}
                               : std::vector<zvtest::BoxAnswer> { { text, QMessageBox::Ok } });
    // Puts its hook into boxes, so it has to exist before the signal is emitted; the window title
    // can be read only while the box is open.
    BoxDetails details(boxes);
    emit A::atu(rig.c()).status(tq::atu::AtuContext::Status(status));
    // Gives a box time to appear and be answered. For the rows without text it is the time in
    // which none may appear.
    QTest::qWait(150);
    if (text.isEmpty()) {
        QVERIFY(boxes.texts().isEmpty());

        return;
    }
    QCOMPARE(boxes.texts(), QStringList { text });
    QCOMPARE(boxes.icons(), QList<int> { icon });
    QCOMPARE(boxes.parents(), QList<QWidget*> { &rig.mainWindow });
    QCOMPARE(details.titles, QStringList { "ATU" });
}

void TestTunerCommands::tunedStateKeptWhileBoxOpen()
{
    ControlRig rig;
    rig.c().Open(true);
    rig.c().setAtuEnable(true);
    tq::atu::AtuMemory& memory = A::atuMemory(rig.c());
    memory.setFrequency(14200000);
    QCOMPARE(memory.indexOfMemory(14200000), 284);
    // The entry is empty before the tune, so a value found later must have been stored after the
    // result was emitted.
    QVERIFY(!memory.param());
    QVERIFY(sim->controller("tuner-state 1111 2222 1 0"));
    QVERIFY(sim->clearLog());
    std::optional<ATU_STATE> seenWhileOpen;
    QString boxText;
    QWidget* parent = nullptr;
    // The sequencer has not tuned here, so the SWR in the text is taken from the same
    // lastResultSwr(), with one decimal.
    const QString expected = QStringLiteral("Tuning successfuly done. \nSWR: ")
        + QString::number(double(A::atu(rig.c()).lastResultSwr()), 'f', 1);
    zvtest::ExpectedBoxes boxExpected({ expected }, zvtest::ExpectedBoxes::Kind::MessageBoxes);
    // A timer also fires in the event loop of an open modal box, so the test can look at the
    // memory before it closes the box itself.
    QTimer poll;
    connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The qWait() below lets this timer fire again while the first call is still running. The
        // text already taken makes those calls return.
        if (!box || !box->isVisible() || !boxText.isEmpty())
            return;
        boxText = box->text();
        parent = box->parentWidget();
        // The box stays open past the 100 ms the state is read after.
        QTest::qWait(400);
        // Read before accept(): this order proves that the state was stored while the box was
        // still open.
        seenWhileOpen = memory.param();
        box->accept();
    });
    poll.start(5);
    const auto emitted = std::chrono::steady_clock::now().time_since_epoch();
    emit A::atu(rig.c()).status(tq::atu::AtuContext::Tuned);
    QVERIFY(waitFor([&] { return seenWhileOpen.has_value() || (!boxText.isEmpty() && !poll.isActive()); }, 3000));
    poll.stop();
    QCOMPARE(boxText, expected);
    QCOMPARE(parent, &rig.mainWindow);
    QVERIFY(seenWhileOpen);
    QCOMPARE(seenWhileOpen->L, quint16(1111));
    QCOMPARE(seenWhileOpen->C, quint16(2222));
    QCOMPARE(seenWhileOpen->D, quint8(1));
    // One read, about 100 ms after the result.
    std::vector<zvsim::Record> reads;
    // Uses the raw records because the time of arrival is needed. The size of 18 separates a state
    // read from a state write, which has the same code and 24 bytes.
    for (const zvsim::Record& r : sim->records())
        if (r.direction == zvsim::Record::Direction::In && r.bytes.size() == 18 && le16(bytes(r.bytes), 2) == 0x5F)
            reads.push_back(r);
    QCOMPARE(int(reads.size()), 1);
    const double afterMs
        = double(reads.front().steadyNs - std::chrono::duration_cast<std::chrono::nanoseconds>(emitted).count()) / 1e6;
    // The clock was read before the result was told: no load brings the read sooner.
    QVERIFY2(afterMs >= 90, qPrintable(QString::number(afterMs)));
    // A busy machine can delay the read, so the upper limit is a check of time, unlike the lower
    // limit above.
    ZV_TIMING_VERIFY(afterMs < 350, qPrintable(QString::number(afterMs)));
}

void TestTunerCommands::wiringToHost()
{
    ControlRig rig;
    fakehost::Recorder& calls = rig.manager.calls();
    tq::atu::AtuContext& atu = A::atu(rig.c());
    // Outside TUNE the end of a tune switches nothing.
    emit atu.finish();
    QCOMPARE(calls.count(QStringLiteral("setTone")), 0);

    // 0.25, 0.5 and 0.75 are exact in binary, so the float in the signal equals the double in the
    // recorded arguments without a tolerance.
    emit A::paDefender(rig.c()).driveChanged(1, 0.25f);
    QCOMPARE(calls.last(QStringLiteral("setDrive")).args, (QVariantList { 1u, 0.25 }));
    emit A::paDefender(rig.c()).tuneDriveChanged(0, 0.5f);
    QCOMPARE(calls.last(QStringLiteral("setToneDrive")).args, (QVariantList { 0u, 0.5 }));
    emit atu.tuneDriveChanged(1, 0.75f);
    QCOMPARE(calls.last(QStringLiteral("setToneDrive")).args, (QVariantList { 1u, 0.75 }));
    // One call for each of the two tuneDriveChanged signals; the driveChanged before them must not
    // have set the tone drive.
    QCOMPARE(calls.count(QStringLiteral("setToneDrive")), 2);

    // One switch governs both the sequencer and the memory, so both are checked after switching on
    // and again after switching off.
    rig.c().setAtuEnable(true);
    QVERIFY(atu.isOpen());
    QVERIFY(A::atuMemory(rig.c()).isEnabled());
    rig.c().setAtuEnable(false);
    QVERIFY(!atu.isOpen());
    QVERIFY(!A::atuMemory(rig.c()).isEnabled());

    const int drives = calls.count(QStringLiteral("setDrive"));
    rig.c().onDriveAtuCtrl(0.5);
    QCOMPARE(calls.count(QStringLiteral("setDrive")), drives + 1);
    QCOMPARE(calls.last(QStringLiteral("setDrive")).args,
        (QVariantList { uint(rig.trxControl.currentTranceiver()), 0.5 }));
    // onDriveAtuCtrl() must change the normal drive alone, so the number of tone drive calls stays
    // at 2.
    QCOMPARE(calls.count(QStringLiteral("setToneDrive")), 2);

    // The sequencer's default state goes to the tuner and into the memory.
    rig.c().Open(true);
    // setAtuEnable(false) above has disabled the memory too. It is enabled and given a frequency
    // here, so that the default state has an entry to go into.
    A::atuMemory(rig.c()).setEnable(true);
    A::atuMemory(rig.c()).setFrequency(7100000);
    QVERIFY(sim->clearLog());
    emit atu.atuDefault();
    QVERIFY(waitFor([&] { return A::atuMemory(rig.c()).param().has_value(); }, 1000));
    const QList<Sent> writes = ofCode(sent(*sim), 0x5F);
    QCOMPARE(writes.size(), 1);
    QCOMPARE(writes.first().payload, QByteArray(6, '\0'));
    QVERIFY(A::atuMemory(rig.c()).param());
    QCOMPARE(*A::atuMemory(rig.c()).param(), ATU_STATE {});
}

void TestTunerCommands::withoutManager()
{
    // Built with false, the rig gives the control object no host manager. The signals below must
    // then be dropped without a crash, and the fake host must record no call.
    ControlRig rig(false);
    tq::atu::AtuContext& atu = A::atu(rig.c());
    emit atu.tuneDriveChanged(0, 0.5f);
    emit atu.finish();
    emit A::paDefender(rig.c()).driveChanged(0, 0.5f);
    rig.c().onDriveAtuCtrl(0.5);
    QCOMPARE(rig.manager.calls().all().size(), 0);
    Boxes boxes({ { "Failed to tune!", QMessageBox::Ok }, { "Failed to read PA firmware information!", QMessageBox::Ok } });
    emit atu.status(tq::atu::AtuContext::Failed);
    // 0x54 is the PA information request. With its replies dropped, the click ends in the second
    // box.
    QVERIFY(sim->dropFirst(0x54, 100));
    rig.ui().pbPaInfo->click();
    QCOMPARE(boxes.texts(), (QStringList { "Failed to tune!", "Failed to read PA firmware information!" }));
    // With a manager the boxes belong to the main window, as tuneResults checks. Without one they
    // must still appear, with no parent.
    QCOMPARE(boxes.parents(), (QList<QWidget*> { nullptr, nullptr }));
}

void TestTunerCommands::transmitSendsTunerState_data()
{
    QTest::addColumn<bool>("tune");
    QTest::addColumn<bool>("sequencerOpen");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("showPanel");
    QTest::addColumn<QByteArray>("payload"); // empty: no state sent
    // The bytes of the state the test stores: L 5, C 6 and D 1 as 16-bit words, low byte first.
    const QByteArray state("\x05\x00\x06\x00\x01\x00", 6);
    QTest::newRow("MOX, open, stored") << false << true << true << false << state;
    // An open sequencer sends a state even when the memory has none for the frequency; it is then
    // six zero bytes.
    QTest::newRow("MOX, open, nothing stored") << false << true << false << false << QByteArray(6, '\0');
    // Holds a stored state and a visible tuner panel, and still nothing may be sent: with the
    // sequencer closed, the panel counts for TUNE and not for MOX.
    QTest::newRow("MOX, closed") << false << false << true << true << QByteArray();
    QTest::newRow("TUNE, closed, tuner shown") << true << false << false << true << QByteArray(6, '\0');
    QTest::newRow("TUNE, closed, tuner hidden") << true << false << false << false << QByteArray();
}

void TestTunerCommands::transmitSendsTunerState()
{
    QFETCH(bool, tune);
    QFETCH(bool, sequencerOpen);
    QFETCH(bool, stored);
    QFETCH(bool, showPanel);
    QFETCH(QByteArray, payload);
    ControlRig rig;
    Boxes boxes;
    if (showPanel) {
        // The tuner's buttons sit on a page of their own: that page in front, the form shown.
        for (QWidget* w = rig.ui().pbAtuInfo; w->parentWidget(); w = w->parentWidget())
            if (auto* pages = qobject_cast<QStackedWidget*>(w->parentWidget()))
                pages->setCurrentWidget(w);
        rig.options.show();
    }
    // Checks the precondition itself, so that a change in the form's layout fails here and not in
    // the payload.
    QCOMPARE(rig.ui().pbAtuInfo->isVisible(), showPanel);
    QVERIFY(startTransmitReady(rig, *sim, 14100000));
    if (sequencerOpen)
        rig.c().setAtuEnable(true);
    if (stored) {
        tq::atu::AtuMemory& memory = A::atuMemory(rig.c());
        memory.setEnable(true);
        memory.setFrequency(14100000);
        ATU_STATE s;
        s.L = 5;
        s.C = 6;
        s.D = 1;
        memory.setParam(s);
    }
    // Lets the commands sent by the start and by the settings above arrive before the log is
    // cleared. A late one could otherwise be counted as the transmit switch's state.
    QTest::qWait(60);
    QVERIFY(sim->clearLog());
    if (tune)
        rig.trxControl.setTone_GUI(0, true);
    else
        rig.trxControl.setPtt_GUI(0, true);
    const QList<Sent> writes = ofCode(sent(*sim), 0x5F);
    if (payload.isEmpty()) {
        QVERIFY(writes.isEmpty());
    } else {
        QCOMPARE(writes.size(), 1);
        QCOMPARE(writes.first().payload, payload);
        QCOMPARE(writes.first().field, 0ull);
    }
    // Releases the same switch that was pressed before the device is stopped and the channel
    // closed.
    if (tune)
        rig.trxControl.setTone_GUI(0, false);
    else
        rig.trxControl.setPtt_GUI(0, false);
    QTest::qWait(50);
    rig.c().Start(false);
    rig.c().Open(false);
}

void TestTunerCommands::tuneThroughTheTransceiver()
{
    ControlRig rig;
    QVERIFY(sim->streamSide(0, 10, 10));
    QVERIFY(sim->streamSensors(0, 13));
    QVERIFY(sim->controller("tune-outcome success 300"));
    QVERIFY(startTransmitReady(rig, *sim, 14200000));
    // Set as 20.0 here, the tune drive appears as the fraction 0.2 when the sequencer restores it
    // at the end.
    rig.trxControl.setTuneDrive(0, 20.0f);
    rig.c().setAtuEnable(true);
    QTest::qWait(100);
    QVERIFY(sim->clearLog());

    // The transceiver's meter follows the drive the sequencer asks the host for: nothing at 0,
    // the tuning power from 0.1 on.
    fakehost::Recorder& calls = rig.manager.calls();
    QList<double> asked;
    QStringList trace;
    connect(&A::atu(rig.c()), &tq::atu::AtuContext::tuneDriveChanged, [&](unsigned int, float drive) {
        asked << double(drive);
        bool ok = true;
        // Between 0 and 0.1 the simulated meter keeps its last value, so in the ramp the power
        // stays at 0 for the first steps of 0.02.
        if (drive == 0.0f)
            ok = sim->streamSensors(0, 13);
        else if (drive >= 0.1f)
            ok = sim->streamSensors(120, 13);
        // The trace goes into the failure message if no box appears. An exclamation mark follows a
        // drive at which the simulator refused the new meter values.
        trace << QStringLiteral("%1%2").arg(double(drive)).arg(ok ? "" : "!");
    });
    std::optional<ATU_STATE> seenWhileOpen;
    const QString tuned = QStringLiteral("Tuning successfuly done. \nSWR: 1.3");
    Boxes boxes({ { tuned, QMessageBox::Ok } });
    boxes.setBeforeAnswer([&](const QString&) {
        // The tuner settled on its new state; it is read 100 ms after the result.
        sim->controller("tuner-state 7 8 1 0");
        // Keeps the box open well past the delayed read, so the memory is looked at before the box
        // is answered.
        QTest::qWait(400);
        seenWhileOpen = A::atuMemory(rig.c()).param();
    });
    // The fake host's whole list of calls, copied: the test's own work (tens of milliseconds
    // of a loaded machine while the device runs).
    const int callsBefore = [&] {
        const zvtest::GuiWatch::OwnWork own;
        return calls.all().size();
    }();
    rig.trxControl.setTone_GUI(0, true);
    const bool boxShown = waitFor([&] { return !boxes.texts().isEmpty(); }, 8000);
    QVERIFY2(boxShown, qPrintable(QStringLiteral("asked %1, power %2, SWR %3, state %4")
                                       .arg(trace.join(QLatin1Char(' ')))
                                       .arg(double(A::atu(rig.c()).lastPower()))
                                       .arg(double(A::atu(rig.c()).lastSwr()))
                                       .arg(QString::fromLatin1(typeid(*A::atu(rig.c()).currentStateObject()).name()))));
    QTest::qWait(100);
    QCOMPARE(boxes.texts(), QStringList { tuned });
    QCOMPARE(boxes.parents(), QList<QWidget*> { &rig.mainWindow });
    QVERIFY(seenWhileOpen);
    QCOMPARE(A::atuMemory(rig.c()).indexOfMemory(A::atuMemory(rig.c()).currentFrequency()), 284);
    QCOMPARE(seenWhileOpen->L, quint16(7));
    QCOMPARE(seenWhileOpen->C, quint16(8));

    // On the wire: the zero state, then the tune's begin and end.
    QList<Sent> tuner;
    for (const Sent& x : sent(*sim))
        if (x.code == 0x5F || x.code == 0x61)
            tuner << x;
    QVERIFY2(tuner.size() >= 3, qPrintable(codeList(tuner)));
    QCOMPARE(tuner[0].code, quint16(0x5F));
    // Nothing is stored for this frequency yet, so the tune starts from zeros and the state 7, 8,
    // 1 seen later must come from the read after it.
    QCOMPARE(tuner[0].payload, QByteArray(6, '\0'));
    QCOMPARE(tuner[1].code, quint16(0x61));
    QCOMPARE(le32(tuner[1].payload, 0), 1u);
    QCOMPARE(tuner[2].code, quint16(0x61));
    QCOMPARE(le32(tuner[2].payload, 0), 0u);

    // The sequencer: 0.3 to judge the SWR, 0, the ramp, the drive back.
    QVERIFY2(asked.size() >= 5, qPrintable(QString::number(asked.size())));
    QVERIFY(qAbs(asked[0] - 0.3) < 1e-6);
    QCOMPARE(asked[1], 0.0);
    // Starts at 2, so the first step is measured from the 0 in asked[1], and stops before the last
    // entry, which is the restored drive and not a step.
    for (int k = 2; k < asked.size() - 1; ++k)
        QVERIFY2(qAbs(asked[k] - asked[k - 1] - 0.02) < 1e-6, qPrintable(QString::number(k)));
    QVERIFY(qAbs(asked.last() - 0.2) < 1e-6);
    // The host got each of them in that order, with the tone switched off before the last.
    const QVector<fakehost::Call> all = [&] {
        const zvtest::GuiWatch::OwnWork own;
        return calls.all().mid(callsBefore);
    }();
    int next = 0;
    int toneOff = -1;
    // next counts the drives found so far in the expected order. Other calls between them are
    // passed over, but a missing or swapped drive leaves next short of asked.size().
    for (const fakehost::Call& c : all) {
        if (c.name == QLatin1String("setToneDrive") && next < asked.size()
            && qAbs(c.args.value(1).toDouble() - asked[next]) < 1e-6 && c.args.value(0).toUInt() == 0u)
            ++next;
        if (c.name == QLatin1String("setTone")) {
            // The host may be told to switch the tone off but not on. The value of next kept here
            // must be one less than the number of drives: the tone went off when just the final
            // drive was still to come.
            QCOMPARE(c.args, (QVariantList { 0u, false }));
            toneOff = next;
        }
    }
    QCOMPARE(next, asked.size());
    QCOMPARE(toneOff, asked.size() - 1);

    rig.trxControl.setTone_GUI(0, false);
    QTest::qWait(50);
    rig.c().Start(false);
    rig.c().Open(false);
}

namespace
{
// Tells whether the sequencer is in state S. The cast is made on a pointer, so another state gives
// false and no exception.
template <class S> bool atuIn(const tq::atu::AtuContext& atu)
{
    return dynamic_cast<const S*>(atu.currentStateObject()) != nullptr;
}
} // namespace

// The tuner may take its time to answer the end of tuning: the 200 ms it then has to raise its
// flag count from that answer, not from the state change that asked for the exchange.
void TestTunerCommands::confirmationWindowAfterTheEndExchange_data()
{
    QTest::addColumn<int>("clearFor"); // ms from the answer during which the flag stays clear
    QTest::addColumn<bool>("raised"); // the flag raised after that
    QTest::addColumn<QString>("text");
    // The limit is inclusive: at 200 ms the sequencer still waits and accepts the flag, at 201 ms
    // it reports failure. Counted from the request, the answer's 150 ms would make 350, and the
    // first row would fail.
    QTest::newRow("clear for 200 ms, then raised") << 200 << true << "Tuning successfuly done. \nSWR: 1.5";
    QTest::newRow("clear for 201 ms") << 201 << false << "Failed to tune!";
}

void TestTunerCommands::confirmationWindowAfterTheEndExchange()
{
    QFETCH(int, clearFor);
    QFETCH(bool, raised);
    QFETCH(QString, text);
    using Ctx = tq::atu::AtuContext;
    ControlRig rig;
    Boxes boxes({ { text, QMessageBox::Ok } });
    rig.c().Open(true);
    Ctx& atu = A::atu(rig.c());
    qint64 now = 0;
    // The sequencer's time now stands still until the test changes now, so real delays of the
    // machine do not use up its time limits.
    atu.setClock([&now] { return now; });
    // The tuner answers the end of tuning 150 ms after it was asked for.
    UdpCmd2& cmd = A::cmd(rig.c());
    qint64 answered = -1;
    // Recognises the end of tuning, code 0x61 with flag 0 in 22 bytes. The direct connection runs
    // this inside the sender's emit, so the clock has moved on by 150 ms before the sender
    // continues.
    const QMetaObject::Connection slowTuner = connect(
        &cmd, &UdpCmd2::sendDataramm, &cmd,
        [&](const QByteArray& d, const QHostAddress&, quint16) {
            if (d.size() == 22 && le16(d, 2) == 0x61 && le32(d, 18) == 0) {
                now += 150;
                answered = now;
            }
        },
        Qt::DirectConnection);

    atu.setDrive(0.2f);
    atu.open();
    atu.setSwr(1.5f);
    atu.setPower(0.0f);
    atu.start(0);
    // Moves the test clock on after start(), as the sequencer would otherwise see no time pass.
    // The waits that follow use real time, for its events to run.
    now = 300;
    QVERIFY(waitFor([&] { return atuIn<Ctx::PowerUpState>(atu); }, 2000));
    // The tune advances on what it is fed: measured power takes it from PowerUpState to
    // TunningState, and the cleared flag then leads to the end exchange.
    atu.setPower(12.0f);
    QVERIFY(waitFor([&] { return atuIn<Ctx::TunningState>(atu); }, 2000));
    atu.setAtuFlag(false);
    QVERIFY(waitFor([&] { return answered >= 0; }, 2000));
    // Real time passes here while the test clock stays at the answer, so the sequencer must still
    // be waiting for the flag.
    QTest::qWait(60);
    QVERIFY(atuIn<Ctx::WaitStatusState>(atu));
    now = answered + clearFor;
    // Gives the sequencer real time to act on the new clock value. In the first row it must not
    // have given up by then, which is checked before the flag is raised.
    QTest::qWait(100);
    if (raised) {
        QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join(' ')));
        atu.setAtuFlag(true);
    }
    QVERIFY(waitFor([&] { return !boxes.texts().isEmpty(); }, 2000));
    // The lambda refers to local variables and reacts to a cleared tune flag, so it is removed
    // before the sequencer is terminated and the channel closed.
    disconnect(slowTuner);
    QCOMPARE(boxes.texts(), QStringList { text });
    atu.terminate();
    rig.c().Open(false);
}

QTEST_MAIN(TestTunerCommands)
#include "test_tuner_commands.moc"
