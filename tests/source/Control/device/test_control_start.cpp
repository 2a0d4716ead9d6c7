// Open, start and stop of the transceiver on the wire: the simulator's log against the
// documented sequence, its variations, the stop, the failures, the states and the probes.
#include <QSignalSpy>
#include <QUdpSocket>
#include <QtTest>

#include "Control/device/ControlPayloads.h"
#include "ControlWire.h"
#include "support/MessageCapture.h"
#include "support/RerunLog.h"
#include "support/TimingCheck.h"

using namespace controltest;

class TestControlStart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void startOnTheWire();
    void startVariations_data();
    void startVariations();
    void stop();
    void stopWhileClosed();
    void firmwareChecks_data();
    void firmwareChecks();
    void tunerPresent();
    void streamPortHeld();
    void noSampleRate();
    void startUnanswered();
    void unexpectedBoxEndsTheTest_data();
    void unexpectedBoxEndsTheTest();
    void lateStartStartsAgain_data();
    void lateStartStartsAgain();
    void recordReads();
    void states();
    void openWithPortHeld();
    void streamFallsSilent();
    void receivers();
    void availability();
    void noWaitResend();
    void aPreampReplyInFlightIsNoBootLoader();
    void closedSendsNothing();

private:
    std::unique_ptr<zvsim::SimControl> m_sim;
};

void TestControlStart::initTestCase()
{
    QVERIFY2(zvsim::SimControl::fromEnvironment(), "runs only inside the namespace runner");
}

void TestControlStart::init()
{
    m_sim = freshSimulator();
    QVERIFY2(m_sim, "the simulator did not take the fresh state");
}

void TestControlStart::startOnTheWire()
{
    ControlRig rig;
    // Named so that the clock can judge the reply behind such a box below.
    Boxes boxes(zvtest::lateReplyBoxes());
    const int enablesBefore = rig.manager.fakeSensors().calls().count("setEnableI");
    const std::int64_t began = zvtest::steadyNowNs();
    rig.c().Open(true);
    QVERIFY(rig.c().isOpened());
    startDevice(rig);
    // A box for a reply that the simulator's clock shows left after the plug-in's wait for it
    // is the busy machine's; one for a reply that left inside the wait, or any other box, is
    // the plug-in's.
    const zvtest::ReplyVerdict v = zvtest::startReplyVerdict(
        { began, rig.c().isStarted(), boxes.texts() }, zvtest::commandLogOf(*m_sim));
    ZV_TIMING_VERIFY(!v.mayHaveComeLate(), qPrintable(v.text));
    QVERIFY2(rig.c().isStarted() && boxes.texts().isEmpty(),
        qPrintable(QStringLiteral("boxes [%1]; %2").arg(boxes.texts().join(QStringLiteral(" | ")), v.text)));

    const std::vector<Received> got = received(*m_sim);
    const QString expected = "5 1a 54 5a 5 1e 15 4 21 19 24 1b 1d e 10 1f 18 1 26 27 22 8 8 1b 20 9 7";
    QCOMPARE(codes(got), expected);

    // 1-4: the probe in the boot loader's form, unanswered for 20 ms; the gate; the controllers.
    QCOMPARE(int(got[0].signature), 0xFF00);
    QCOMPARE(got[0].size, 1218);
    // The probe's wait begins after this test's clock (before the open), the next request
    // reaches the simulator after it: no load brings that one sooner. (From the probe's own
    // arrival a loaded machine could, which held the sending thread between the wait's start
    // and the probe.)
    QVERIFY2(got[1].ns - began >= 20 * 1000000,
        qPrintable(
            QStringLiteral("the probe waits 20 ms for an answer: the next request came %1 ms after the open, "
                           "%2 ms after the probe")
                .arg(double(got[1].ns - began) / 1e6)
                .arg(double(got[1].ns - got[0].ns) / 1e6)));
    QCOMPARE(got[1].size, 1042);
    // 5-11: preamp 0, paths 0, switch code 1, audio on, microphone 0, monitor 0, PA off.
    const QList<quint32> frontEnd { 0, 0, 1, 0, 0, 0, 0 };
    for (int k = 0; k < frontEnd.size(); ++k)
        QCOMPARE(word(got[std::size_t(4 + k)]), frontEnd.at(k));
    // 12-16: wide filter (the form's default), internal reference, the records, the ADC mode read.
    QCOMPARE(word(got[11]), 1u);
    QCOMPARE(word(got[12]), 0u);
    QCOMPARE(got[13].payload.size(), 0);
    QCOMPARE(got[14].payload.size(), 0);
    QCOMPARE(got[15].payload.size(), 0);
    // 17-18: the monitor's start, then START for 39 kHz with one receiver.
    QCOMPARE(word(got[16]), 0u);
    QCOMPARE(got[17].payload.size(), 50);
    QCOMPARE(got[17].payload, controlpayload::start(0, 1));
    // 19-21: VOX off, its thresholds from the form, the band scope never asked for.
    QCOMPARE(word(got[18]), 0u);
    QCOMPARE(got[19].payload,
        controlpayload::voxThresholds(
            rig.ui().sbVoxThresholdMic1->value(), rig.ui().sbVoxThresholdMic2->value()));
    QCOMPARE(got[20].payload, zeros(12));
    // 22-23: both receivers at their first frequency.
    QCOMPARE(got[21].argument, 0u);
    QCOMPARE(got[22].argument, 1u);
    for (int k : { 21, 22 }) {
        QCOMPARE(le32(got[std::size_t(k)].payload, 0), 18000000u);
        QCOMPARE(le32(got[std::size_t(k)].payload, 4), 0u);
    }
    // 24-27: the forced filter update, the keyer state, the transmit frequency, the outputs off.
    QCOMPARE(word(got[23]), 1u);
    QCOMPARE(got[24].payload.size(), 52);
    QCOMPARE(le64(got[25].payload, 0), controlpayload::frequencyUnits(rig.trxControl.currentTxFreq()));
    QCOMPARE(got[26].payload, zeros(26));

    // The gate told the sensors: the model's top half is 0, so no current meter.
    const auto& sensors = rig.manager.fakeSensors().calls();
    QCOMPARE(sensors.count("setEnableI"), enablesBefore + 1);
    QCOMPARE(sensors.last("setEnableI").args.value(0).toBool(), false);
    QCOMPARE(sensors.last("setEnableU").args.value(0).toBool(), true);

    // Receive packets now come and are answered.
    QVERIFY(waitFor(
        [&] {
            zvsim::StreamCounters s;
            return m_sim->streamStats(s) && s.rxReplies > 20;
        },
        3000));
    rig.c().Start(false);
    rig.c().Open(false);
}

void TestControlStart::startVariations_data()
{
    QTest::addColumn<QString>("variation");
    QTest::newRow("second start") << "second";
    QTest::newRow("two receivers at 312 kHz") << "receivers";
    QTest::newRow("VOX ticked") << "vox";
    QTest::newRow("band scope stored") << "bandscope";
    QTest::newRow("preamp, microphone, monitor, PA") << "frontend";
    QTest::newRow("external reference") << "pll";
    QTest::newRow("no manager") << "nomanager";
    QTest::newRow("model with a current meter") << "model";
    // As the field's mask lets a user type it: decimal, where the general parser reads octal.
    QTest::newRow("zero-padded address") << "padded";
}

void TestControlStart::startVariations()
{
    QFETCH(QString, variation);
    ControlRig rig(variation != "nomanager");
    Boxes boxes;
    if (variation == "receivers") {
        rig.ui().cbSampleRate->setCurrentIndex(3);
        rig.c().receiverEnabled(1, true);
    } else if (variation == "vox") {
        rig.ui().chbVoxEnable->setChecked(true);
    } else if (variation == "bandscope") {
        ZV_NO_WAIT(rig.c().setBandScope(true, 7100000, 2, false));
    } else if (variation == "frontend") {
        ZV_NO_WAIT(rig.c().setPreamp(2, false));
        ZV_NO_WAIT(rig.c().setMicId(1, false));
        ZV_NO_WAIT(rig.c().setMonValue(50, false));
        ZV_NO_WAIT(rig.c().setPA(true, false));
    } else if (variation == "pll") {
        rig.ui().chbPll->setChecked(true);
    } else if (variation == "model") {
        QVERIFY(m_sim->setModelCode(0x00015A32u));
    } else if (variation == "padded") {
        rig.ui().leSdrAddr->setText(QStringLiteral("198.018.000.002"));
    }
    if (variation == "second") {
        rig.c().Open(true);
        startDevice(rig);
        rig.c().Start(false);
        QVERIFY(m_sim->clearLog());
        startDevice(rig);
        QVERIFY(rig.c().isStarted());
    } else {
        // A try that a busy machine's late reply ended is made again; the first request of
        // each code is what the rows look at.
        QVERIFY(openAndStart(rig, *m_sim));
    }
    const std::vector<Received> got = received(*m_sim);
    const QString all = codes(got);
    const auto one = [&](quint16 code) {
        const std::vector<Received> list = ofCode(got, code);
        return list.empty() ? Received() : list.front();
    };

    if (variation == "second") {
        QCOMPARE(all, QStringLiteral("5 1a 54 5a 5 1e 15 4 21 19 24 1d e 10 1f 18 1 26 27 22 8 8 1b 20 9 7"));
    } else if (variation == "receivers") {
        const QByteArray start = one(0x01).payload;
        for (int k = 0; k < 8; ++k)
            QCOMPARE(le32(start, 4 * k), 9u);
        QCOMPARE(le32(start, 32), 0u);
        QCOMPARE(le16(start, 36), quint16(2));
        QCOMPARE(le16(start, 38), quint16(3));
        QCOMPARE(le16(start, 40), quint16(3));
        QCOMPARE(int(quint8(start[46])), 0);
        QCOMPARE(int(quint8(start[47])), 0);
    } else if (variation == "vox") {
        QCOMPARE(word(one(0x26)), 1u);
    } else if (variation == "bandscope") {
        const QByteArray p = one(0x22).payload;
        QCOMPARE(int(quint8(p[0])), 1);
        QCOMPARE(int(quint8(p[1])), 2);
        QCOMPARE(le16(p, 2), quint16(0));
        QCOMPARE(le64(p, 4), quint64(71000000));
    } else if (variation == "frontend") {
        QCOMPARE(word(one(0x05)), 2u);
        QCOMPARE(word(one(0x21)), 1u);
        QCOMPARE(word(one(0x19)), 127u);
        QCOMPARE(word(one(0x24)), 1u);
    } else if (variation == "pll") {
        QCOMPARE(word(one(0x1D)), 1u);
    } else if (variation == "nomanager") {
        QVERIFY2(ofCode(got, 0x1E).empty() && ofCode(got, 0x15).empty(), qPrintable(all));
        QCOMPARE(rig.manager.fakeSensors().calls().count("setEnableI"), 0);
        QCOMPARE(rig.manager.fakeSensors().calls().count("setEnableU"), 0);
    } else if (variation == "model") {
        QCOMPARE(rig.manager.fakeSensors().calls().last("setEnableI").args.value(0).toBool(), true);
    }
    rig.c().Start(false);
    rig.c().Open(false);
}

void TestControlStart::stop()
{
    ControlRig rig;
    Boxes boxes;
    rig.c().Open(true);
    startDevice(rig);
    QVERIFY(A::stream(rig.c()).isOpen());
    QVERIFY(rig.hub->isStarted());
    rig.trxEnable.setGenTX(true);
    rig.trxEnable.setPaStatus(PaStatus(3));
    QSignalSpy permission(&rig.trxEnable, &TrxEnableControl::trxEnable);
    QVERIFY(m_sim->clearLog());
    // The transceiver answers late: the stop does not wait for it.
    QVERIFY(m_sim->setDelayMs(1500));
    QElapsedTimer t;
    t.start();
    rig.c().Start(false);
    ZV_TIMING_VERIFY(t.elapsed() < 1000, qPrintable(QString::number(t.elapsed())));
    QVERIFY(m_sim->setDelayMs(0));
    QVERIFY(!rig.c().isStarted());
    QVERIFY(rig.c().isOpened());
    QVERIFY(!A::stream(rig.c()).isOpen());
    QVERIFY(!rig.hub->isStarted());
    QVERIFY(A::cmd(rig.c()).isOpen());
    const std::vector<Received> got = received(*m_sim);
    QCOMPARE(codes(got), QStringLiteral("7 2"));
    QCOMPARE(got[0].payload, zeros(26));
    QCOMPARE(got[1].payload, zeros(4));
    // Permission to transmit again: the stop cleared the PA status first.
    QVERIFY(!permission.isEmpty());
    QCOMPARE(permission.first().at(1).toBool(), true);
    rig.c().Open(false);
}

void TestControlStart::stopWhileClosed()
{
    ControlRig rig;
    A::setStarted(rig.c(), true);
    zvtest::MessageCapture messages;
    rig.c().Start(false);
    QVERIFY(!rig.c().isStarted());
    QVERIFY(messages.contains(QStringLiteral("Zavrin2::stop(): device isn't opened!")));
    QVERIFY(received(*m_sim).empty());
}

void TestControlStart::firmwareChecks_data()
{
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("lastCode");
    QTest::newRow("boot loader") << "boot"
                                 << "5";
    QTest::newRow("PA in its boot loader") << "paboot"
                                           << "54";
    QTest::newRow("PA firmware 12") << "paold"
                                    << "54";
    QTest::newRow("PA silent") << "pasilent"
                               << "54";
    QTest::newRow("PA reply cut short") << "pashort"
                                        << "54";
    QTest::newRow("tuner in its boot loader") << "atuboot"
                                              << "5a";
    QTest::newRow("tuner firmware 0") << "atuold"
                                      << "5a";
}

void TestControlStart::firmwareChecks()
{
    QFETCH(QString, check);
    QFETCH(QString, lastCode);
    ControlRig rig;
    // A controller's update has no built-in image in this test (test_tuner_firmware runs the
    // whole transfer): it stops at its file with a box, once the start has handed over to it.
    // From the boot loader the main update runs, and its failed erases end it with its own box.
    const QString noImage = QStringLiteral("Failed to read firmware file!");
    Boxes boxes({ check == "boot" ? zvtest::BoxAnswer { QStringLiteral("Firmware update error!"), QMessageBox::Cancel }
                                  : zvtest::BoxAnswer { noImage, QMessageBox::Ok } });
    if (check == "boot") {
        QVERIFY(m_sim->setBootMode(true));
        // The update's erases fail, so its run ends early.
        QVERIFY(m_sim->failErases(10));
    } else if (check == "paboot")
        QVERIFY(m_sim->setPaBlock(1, 1, 13, 0, 1));
    else if (check == "paold")
        QVERIFY(m_sim->setPaBlock(1, 0, 12, 0, 1));
    else if (check == "pasilent")
        QVERIFY(m_sim->dropFirst(0x54, 100));
    else if (check == "pashort")
        QVERIFY(m_sim->setShortReply(0x54, 22));
    else if (check == "atuboot")
        QVERIFY(m_sim->setAtuBlock(3, 1, 5, 1, 77));
    else if (check == "atuold")
        QVERIFY(m_sim->setAtuBlock(3, 0, 0, 1, 77));
    QSignalSpy closed(&rig.c(), &ControlZavrin2::forceClose);
    rig.c().Open(true);
    startDevice(rig);
    QVERIFY(!rig.c().isStarted());
    QVERIFY(closed.count() >= 1);
    std::vector<Received> got = received(*m_sim);
    if (check != "boot") {
        QCOMPARE(boxes.texts(), QStringList { noImage });
        // The update reopened the channel the start had closed, and keeps it open after a failure.
        QVERIFY(rig.c().isOpened());
    } else
        QVERIFY(!rig.c().isOpened());
    if (check == "boot") {
        // The main firmware update starts from the boot loader: the whole image.
        QVERIFY(waitFor([&] { return A::updater(rig.c()).mask() != 0; }, 3000));
        QCOMPARE(A::updater(rig.c()).mask(), 3u);
        QVERIFY(A::updater(rig.c()).wait(20000));
        // The test held the GUI thread while it waited for the update's thread.
        rig.guiWatch.skipGap();
        QVERIFY(m_sim->setBootMode(false));
        return;
    }
    QVERIFY(!got.empty());
    QCOMPARE(QString::number(got.back().code, 16), lastCode);
    QVERIFY2(ofCode(got, 0x01).empty(), "nothing streams");
}

void TestControlStart::tunerPresent()
{
    for (bool present : { true, false }) {
        QVERIFY(m_sim->resetDevice());
        if (present)
            QVERIFY(m_sim->setAtuBlock(3, 0, 5, 1, 77));
        ControlRig rig;
        Boxes boxes;
        rig.ui().pbAtuUpdate->setVisible(!present);
        QSignalSpy avalible(&rig.c(), &ControlZavrin2::atuAvalibleChanged);
        rig.c().Open(true);
        startDevice(rig);
        QVERIFY(rig.c().isStarted());
        QCOMPARE(avalible.count(), 1);
        QCOMPARE(avalible.at(0).at(0).toBool(), present);
        QCOMPARE(!rig.ui().pbAtuUpdate->isHidden(), present);
        rig.c().Start(false);
        rig.c().Open(false);
    }
    // A silent tuner: no tuner, and the start goes on.
    QVERIFY(m_sim->resetDevice());
    QVERIFY(m_sim->dropFirst(0x5A, 100));
    ControlRig rig;
    Boxes boxes;
    QSignalSpy avalible(&rig.c(), &ControlZavrin2::atuAvalibleChanged);
    rig.c().Open(true);
    startDevice(rig);
    QVERIFY(rig.c().isStarted());
    QCOMPARE(avalible.count(), 1);
    QCOMPARE(avalible.at(0).at(0).toBool(), false);
    rig.c().Start(false);
    rig.c().Open(false);
}

void TestControlStart::streamPortHeld()
{
    ControlRig rig;
    QUdpSocket holder;
    QVERIFY(holder.bind(QHostAddress::AnyIPv4, kPort + 1, QAbstractSocket::DontShareAddress));
    const QString box = QStringLiteral("Can't open stream socket Zavrin2DX!");
    Boxes boxes({ { box, QMessageBox::Ok } });
    zvtest::MessageCapture messages;
    QSignalSpy closed(&rig.c(), &ControlZavrin2::forceClose);
    rig.c().Open(true);
    startDevice(rig);
    QVERIFY(messages.contains(QStringLiteral("Zavrin2::start(): Can't open DevStream: (")));
    QVERIFY(messages.contains(QStringLiteral("50002")));
    QCOMPARE(boxes.texts(), QStringList { box });
    QCOMPARE(boxes.parents().value(0), rig.manager.mainWindow());
    QCOMPARE(closed.count(), 1);
    QVERIFY(!rig.c().isOpened());
    QVERIFY2(rig.c().isStarted(), "a failed start stays started until the host's stop");
    QVERIFY(ofCode(received(*m_sim), 0x01).empty());
}

void TestControlStart::noSampleRate()
{
    ControlRig rig;
    Boxes boxes;
    rig.ui().cbSampleRate->setCurrentIndex(-1);
    zvtest::MessageCapture messages;
    QSignalSpy closed(&rig.c(), &ControlZavrin2::forceClose);
    rig.c().Open(true);
    startDevice(rig);
    QVERIFY(messages.contains(QStringLiteral("Zavrin2::start(): Wrong index sample rate: ")));
    QCOMPARE(closed.count(), 1);
    QVERIFY(!rig.c().isOpened());
    QVERIFY(ofCode(received(*m_sim), 0x01).empty());
}

void TestControlStart::startUnanswered()
{
    ControlRig rig;
    QVERIFY(m_sim->dropFirst(0x01, 100));
    Boxes boxes({ { zvtest::kCantStart, QMessageBox::Ok } });
    zvtest::MessageCapture messages;
    QSignalSpy closed(&rig.c(), &ControlZavrin2::forceClose);
    rig.c().Open(true);
    startDevice(rig);
    QVERIFY(messages.contains(QStringLiteral("Zavrin2::start(): Can't start!")));
    QCOMPARE(boxes.texts(), QStringList { zvtest::kCantStart });
    QCOMPARE(closed.count(), 1);
    QVERIFY(!rig.c().isOpened());
    QVERIFY(rig.c().isStarted());
    // The host's stop after devClosed finds the device closed and clears the start.
    rig.c().Start(false);
    QVERIFY(messages.contains(QStringLiteral("Zavrin2::stop(): device isn't opened!")));
    QVERIFY(!rig.c().isStarted());
}

// A test that meets a box it did not name (here a START lost on a loaded machine) fails with
// the box's text, whether an answerer lives or not: the rig's guard fails it at once and closes
// the box, or an answerer that saw it first closes it and fails the test at its end. The start
// returns within a few seconds instead of waiting in the box until Qt Test's time limit. A box
// named to an answerer is answered and fails nothing.
void TestControlStart::unexpectedBoxEndsTheTest_data()
{
    QTest::addColumn<QString>("named"); // the box a test's answerer is told of; empty: no answerer
    QTest::addColumn<bool>("fails");
    QTest::newRow("no answerer") << QString() << true;
    QTest::newRow("an answerer told of another box") << QString::fromLatin1(zvtest::kCantConnect) << true;
    QTest::newRow("an answerer told of this box") << QString::fromLatin1(zvtest::kCantStart) << false;
}

void TestControlStart::unexpectedBoxEndsTheTest()
{
    QFETCH(QString, named);
    QFETCH(bool, fails);
    ControlRig rig;
    QStringList failures;
    const auto record = [&](const QString& message) { failures << message; };
    rig.boxGuard.setFailure(record);
    std::unique_ptr<Boxes> answerer;
    if (!named.isEmpty()) {
        answerer = std::make_unique<Boxes>(std::vector<zvtest::BoxAnswer> { { named, QMessageBox::Ok } });
        answerer->setFailure(record);
    }
    QVERIFY(m_sim->dropFirst(0x01, 100));
    QSignalSpy closed(&rig.c(), &ControlZavrin2::forceClose);
    QElapsedTimer clock;
    clock.start();
    rig.c().Open(true);
    startDevice(rig);
    const qint64 ms = clock.elapsed();
    answerer.reset();
    QCOMPARE(failures.size(), fails ? 1 : 0);
    if (fails)
        QVERIFY2(failures[0].contains(QLatin1String(zvtest::kCantStart)), qPrintable(failures[0]));
    ZV_TIMING_VERIFY(ms < zvtest::scaledMs(5000), qPrintable(QStringLiteral("%1 ms").arg(ms)));
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(closed.count(), 1);
    QVERIFY(!rig.c().isOpened());
    rig.c().Start(false);
}

// A START the transceiver answered after the plug-in's 30 ms, as on a busy machine, shows
// "Can't start"; a test that needs a running device starts it again, at most twice, and says so.
// START answered too late every time fails the test with the box's text, and so does a START
// never answered, without a repeat and within seconds.
void TestControlStart::lateStartStartsAgain_data()
{
    QTest::addColumn<int>("code");   // the command whose replies come late
    QTest::addColumn<int>("heldMs"); // how long a late try's replies are held: past the request's wait and its resend's
    QTest::addColumn<int>("late");   // the first tries whose replies are held; -1: none answered
    QTest::addColumn<bool>("started");
    QTest::addColumn<int>("tries");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("ownBoxes"); // the test answers boxes of its own around the start
    const QString cantStart = QStringLiteral("\"Can't start Zavrin2DX!\"");
    QTest::newRow("START answered in time") << 0x01 << 80 << 0 << true << 1 << QString() << false;
    QTest::newRow("START late once") << 0x01 << 80 << 1 << true << 2 << QString() << false;
    QTest::newRow("START late twice") << 0x01 << 80 << 2 << true << 3 << QString() << false;
    QTest::newRow("START late every time")
        << 0x01 << 80 << 3 << false << 3 << cantStart + QStringLiteral(" (answered too late every time)") << false;
    QTest::newRow("START never answered") << 0x01 << 80 << -1 << false << 1 << cantStart << false;
    QTest::newRow("information late once") << 0x1A << 650 << 1 << true << 2 << QString() << false;
    QTest::newRow("PA information late once") << 0x54 << 250 << 1 << true << 2 << QString() << false;
    // The start's own answerer takes its box, not the test's made before it.
    QTest::newRow("START late once, inside the test's answerer") << 0x01 << 80 << 1 << true << 2 << QString() << true;
    // The update that a silent PA starts stops at its image, which this binary lacks.
    QTest::newRow("PA information never answered")
        << 0x54 << 250 << -1 << false << 1 << QStringLiteral("\"Failed to read firmware file!\"") << false;
}

void TestControlStart::lateStartStartsAgain()
{
    QFETCH(int, code);
    QFETCH(int, heldMs);
    QFETCH(int, late);
    QFETCH(bool, started);
    QFETCH(int, tries);
    QFETCH(QString, failure);
    QFETCH(bool, ownBoxes);
    const zvtest::TriesAgainOnPurpose onPurpose;
    ControlRig rig;
    std::unique_ptr<Boxes> own;
    // Named to both: the newer, the start's, answers it.
    if (ownBoxes)
        own = std::make_unique<Boxes>(std::vector<zvtest::BoxAnswer> { { zvtest::kCantStart, QMessageBox::Ok } });
    if (late < 0)
        QVERIFY(m_sim->dropFirst(code, 100));
    int tried = 0;
    bool delaysSet = true;
    QStringList failures;
    zvtest::MessageCapture messages;
    QElapsedTimer clock;
    clock.start();
    const bool ok = zvtest::startAgainAfterLateReply(
        [&] {
            rig.c().Open(true);
            // The busy machine holds every reply while this try waits; the row's request has
            // the shortest wait of those held longer than heldMs.
            delaysSet = m_sim->setDelayMs(tried++ < late ? heldMs : 0) && delaysSet;
            startDevice(rig);
            delaysSet = m_sim->setDelayMs(0) && delaysSet;
            return rig.c().isOpened() && rig.c().isStarted();
        },
        [&] {
            rig.c().Start(false);
            rig.c().Open(false);
        },
        zvtest::commandLogOf(*m_sim), [&](const QString& message) { failures << message; });
    const qint64 ms = clock.elapsed();
    QVERIFY(delaysSet);
    QCOMPARE(ok, started);
    QCOMPARE(rig.c().isOpened() && rig.c().isStarted(), started);
    // Each try asks; one that waits for a slow reply may ask twice.
    const int asked = int(ofCode(received(*m_sim, false), quint16(code)).size());
    QVERIFY2(asked >= tries && asked <= 2 * tries, qPrintable(QString::number(asked)));
    QCOMPARE(messages.count(QStringLiteral("closed and started again")), tries - 1);
    if (failure.isEmpty())
        QCOMPARE(failures, QStringList());
    else
        QCOMPARE(failures, QStringList { QStringLiteral("a box no answerer expected while starting: ") + failure });
    ZV_TIMING_VERIFY(ms < zvtest::scaledMs(10000), qPrintable(QStringLiteral("%1 ms").arg(ms)));
    if (own)
        QCOMPARE(own->texts(), QStringList());
    rig.c().Start(false);
}

void TestControlStart::recordReads()
{
    ControlRig rig;
    // Closed: the read opens the channel and closes it again.
    QMetaObject::invokeMethod(&rig.c(), "readAdminCoeff");
    QVERIFY(!rig.c().isOpened());
    QCOMPARE(codes(received(*m_sim)), QStringLiteral("e"));

    // The ADC mode unread: shown, and the read goes on.
    QVERIFY(m_sim->clearLog());
    QVERIFY(m_sim->dropFirst(0x1F, 100));
    {
        const QString box = QStringLiteral("Can not read ADC mode!");
        Boxes boxes({ { box, QMessageBox::Ok } });
        QMetaObject::invokeMethod(&rig.c(), "readUserCoeff");
        QCOMPARE(boxes.texts(), QStringList { box });
        QVERIFY(!rig.c().isOpened());
    }
    QVERIFY(m_sim->resetFaults());

    // Silence: logged, shown, the channel closed even when it was open.
    for (const QString& which : { QStringLiteral("admin"), QStringLiteral("user") }) {
        const bool user = which == "user";
        QVERIFY(m_sim->dropFirst(user ? 0x10 : 0x0E, 100));
        rig.c().Open(true);
        const QString box = user ? QStringLiteral("Can't read user calibration!") : QStringLiteral("Can't read calibration!");
        Boxes boxes({ { box, QMessageBox::Ok } });
        zvtest::MessageCapture messages;
        QMetaObject::invokeMethod(&rig.c(), user ? "readUserCoeff" : "readAdminCoeff");
        QVERIFY(!rig.c().isOpened());
        QCOMPARE(boxes.texts(), QStringList { box });
        QCOMPARE(boxes.icons().value(0), int(QMessageBox::Information));
        QVERIFY(
            messages.contains(user ? QStringLiteral("Zavrin2::readUserCoeff(): Can't readUserCoeff()!")
                                   : QStringLiteral("Zavrin2::readExperCoeff(): Can't readExpertCoeff()!")));
        QVERIFY(m_sim->resetFaults());
    }

    // The ADC mode read sets the four boxes from the transceiver's word.
    QVERIFY(m_sim->clearLog());
    rig.c().Open(true);
    QByteArray set = devcmd::request32(DevCmdCode::AdcMode, 0x5);
    QVERIFY(A::cmd(rig.c()).Write(set, true, 200));
    QMetaObject::invokeMethod(&rig.c(), "readUserCoeff");
    QVERIFY(rig.c().isOpened());
    QVERIFY(rig.ui().chbDITH->isChecked());
    QVERIFY(!rig.ui().chbRand->isChecked());
    QVERIFY(rig.ui().chbPga->isChecked());
    QVERIFY(!rig.ui().chbBps->isChecked());
    rig.c().Open(false);
}

void TestControlStart::states()
{
    ControlRig rig;
    Boxes boxes;
    QVERIFY(!rig.c().isOpened() && !rig.c().isStarted());
    rig.c().Open(true);
    rig.c().Open(true);
    QVERIFY(rig.c().isOpened() && !rig.c().isStarted());
    startDevice(rig);
    QVERIFY(rig.c().isOpened() && rig.c().isStarted());
    QVERIFY(m_sim->clearLog());
    startDevice(rig);
    rig.c().Open(true);
    QVERIFY2(received(*m_sim).empty(), "repeating Open and Start sends nothing");
    rig.c().Start(false);
    rig.c().Start(false);
    QVERIFY(rig.c().isOpened() && !rig.c().isStarted());
    rig.c().Open(false);
    QVERIFY(!rig.c().isOpened() && !rig.c().isStarted());
    QVERIFY(!A::cmd(rig.c()).isOpen());
    QVERIFY(!A::paDefender(rig.c()).isOpen());
}

void TestControlStart::openWithPortHeld()
{
    ControlRig rig;
    QUdpSocket holder;
    QVERIFY(holder.bind(QHostAddress::AnyIPv4, kPort, QAbstractSocket::DontShareAddress));
    zvtest::MessageCapture messages;
    QSignalSpy closed(&rig.c(), &ControlZavrin2::forceClose);
    rig.c().Open(true);
    QVERIFY(!rig.c().isOpened());
    QCOMPARE(closed.count(), 1);
    const QString expected
        = QStringLiteral("ControlZavrin2::Open(  true ): Can't open DevCmd: ( 50001 , 198.18.0.2 )!");
    QVERIFY2(messages.containsIgnoringBlanks(expected), qPrintable(messages.warnings().join('\n')));
    QVERIFY(!A::paDefender(rig.c()).isOpen());
}

void TestControlStart::streamFallsSilent()
{
    ControlRig rig;
    Boxes boxes;
    rig.c().Open(true);
    startDevice(rig);
    QVERIFY(rig.c().isStarted());
    QSignalSpy closed(&rig.c(), &ControlZavrin2::forceClose);
    QVERIFY(m_sim->streamStop());
    QVERIFY(waitFor([&] { return closed.count() > 0; }, 3000));
    QTest::qWait(600);
    QCOMPARE(closed.count(), 1);
    QVERIFY(!rig.c().isOpened());
    QVERIFY(rig.c().isStarted());
    QVERIFY(!A::stream(rig.c()).isOpen());
}

void TestControlStart::receivers()
{
    ControlRig rig;
    Boxes boxes;
    // The first receiver is always there.
    rig.c().receiverEnabled(0, true);
    QCOMPARE(A::receivers(rig.c()), 1u);

    // Closed: stored; the channel is opened and closed again.
    rig.c().receiverEnabled(1, true);
    QCOMPARE(A::receivers(rig.c()), 2u);
    QVERIFY(!rig.c().isOpened());

    // Open but not streaming: stored only, no streaming behind the host's back (mended).
    rig.c().receiverEnabled(1, false);
    rig.c().Open(true);
    QVERIFY(m_sim->clearLog());
    rig.c().receiverEnabled(1, true);
    QVERIFY(!rig.c().isStarted());
    QVERIFY(received(*m_sim).empty());
    startDevice(rig);
    QCOMPARE(le16(ofCode(received(*m_sim), 0x01).front().payload, 36), quint16(2));

    // Streaming: a whole stop and start carrying the new count.
    QVERIFY(m_sim->clearLog());
    {
        // A start, judged as one.
        const zvtest::GuiWatch::Starting restart;
        rig.c().receiverEnabled(1, false);
    }
    QVERIFY(rig.c().isStarted());
    const std::vector<Received> got = received(*m_sim);
    QVERIFY2(!ofCode(got, 0x02).empty(), qPrintable(codes(got)));
    QCOMPARE(le16(ofCode(got, 0x01).front().payload, 36), quint16(1));

    // After the restarts the stream's close report still arrives once.
    QSignalSpy closed(&rig.c(), &ControlZavrin2::forceClose);
    QMetaObject::invokeMethod(&A::stream(rig.c()), "sClose");
    QCOMPARE(closed.count(), 1);
}

void TestControlStart::availability()
{
    {
        ControlRig rig;
        QVERIFY(rig.c().transceiverAvalible());
        QVERIFY2(!rig.c().isOpened(), "a channel opened for the probe is closed again");
    }
    {
        ControlRig rig;
        QVERIFY(openAndStart(rig, *m_sim));
        QVERIFY(m_sim->dropFirst(0x1A, 100));
        QVERIFY(!rig.c().transceiverAvalible());
        QVERIFY(!rig.c().isOpened());
        QVERIFY(m_sim->resetFaults());
        QVERIFY(m_sim->setBootMode(true));
        rig.c().Open(true);
        QVERIFY2(rig.c().transceiverAvalible(), "a transceiver in its boot loader is there");
        QVERIFY(!rig.c().isOpened());
        QVERIFY(m_sim->setBootMode(false));
    }
}

void TestControlStart::noWaitResend()
{
    ControlRig rig;
    rig.c().Open(true);
    QVERIFY(m_sim->clearLog());
    QVERIFY(m_sim->dropFirst(0x05, 1));
    const std::int64_t before = zvtest::steadyNowNs();
    ZV_NO_WAIT(rig.c().setPreamp(3, false));
    QTest::qWait(150);
    std::vector<zvsim::Record> preamps;
    for (const zvsim::Record& r : m_sim->records())
        if (zvsim::isRequest(r, 0xFF32, 0x05))
            preamps.push_back(r);
    QCOMPARE(preamps.size(), std::size_t(2));
    // 40 ms on the plug-in's clock, which starts once the first copy has left, after this
    // test's clock: no load brings the resend sooner. The two arrivals may lie closer than that,
    // where the first copy left late.
    const double sinceCallMs = double(preamps[1].steadyNs - before) / 1e6;
    const double gapMs = double(preamps[1].steadyNs - preamps[0].steadyNs) / 1e6;
    const QString said = QStringLiteral("the resend came %1 ms after the call, %2 ms after the first copy")
                             .arg(sinceCallMs)
                             .arg(gapMs);
    QVERIFY2(sinceCallMs >= 40.0, qPrintable(said));
    ZV_TIMING_VERIFY(gapMs < 90.0, qPrintable(said));
    rig.c().Open(false);
}

// The start's boot-loader probe shares its code with the preamp setting. A restart (here a new
// frequency reference) right behind a preamp setting whose reply is still on its way: the reply
// is the preamp's, the probe stays unanswered as a running firmware leaves it, and the start goes
// on, with no firmware update and no box.
void TestControlStart::aPreampReplyInFlightIsNoBootLoader()
{
    ControlRig rig;
    QVERIFY(openAndStart(rig, *m_sim));
    QVERIFY(m_sim->clearLog());
    // Held so that it comes inside the probe's 20 ms.
    QVERIFY(m_sim->delayFirst(0x05, 1, 12));
    QSignalSpy closed(&rig.c(), &ControlZavrin2::forceClose);
    ZV_NO_WAIT(rig.c().setPreamp(2, false));
    {
        // A new reference restarts the device: a start, judged as one.
        const zvtest::GuiWatch::Starting restart;
        rig.ui().chbPll->toggle();
    }
    QVERIFY2(rig.c().isOpened() && rig.c().isStarted(), "the start did not go on");
    QCOMPARE(closed.count(), 0);
    QCOMPARE(A::updater(rig.c()).mask(), 0u);
    // The preamp's reply left inside the probe's wait, or the row showed nothing.
    std::int64_t probeNs = 0;
    std::int64_t replyNs = 0;
    for (const zvtest::Logged& l : zvtest::commandLog(*m_sim)) {
        if (l.request && l.signature == 0xFF00 && l.code == 0x05 && probeNs == 0)
            probeNs = l.ns;
        if (!l.request && l.code == 0x05 && replyNs == 0)
            replyNs = l.ns;
    }
    QVERIFY(probeNs > 0 && replyNs > 0);
    const double afterProbeMs = double(replyNs - probeNs) / 1e6;
    ZV_TIMING_VERIFY(afterProbeMs > 0 && afterProbeMs < 20,
        qPrintable(QStringLiteral("the preamp's reply left %1 ms after the probe").arg(afterProbeMs)));
    rig.c().Start(false);
    rig.c().Open(false);
}

void TestControlStart::closedSendsNothing()
{
    ControlRig rig;
    zvtest::MessageCapture messages;
    ZV_NO_WAIT(rig.c().setPreamp(2, true));
    ZV_NO_WAIT(rig.c().setDisableAudio(true));
    QMetaObject::invokeMethod(&rig.c(), "setPllforStart", Q_ARG(bool, true));
    QVERIFY(!rig.c().isBoot());
    QCOMPARE(rig.c().avalibleVersuion(), -2);
    ZV_NO_WAIT(rig.c().setRxDdsFreq(0, 7100000.0, true));
    ZV_NO_WAIT(rig.c().setMicId(1, true));
    ZV_NO_WAIT(rig.c().setMonValue(10, true));
    ZV_NO_WAIT(rig.c().setPA(true, true));
    ZV_NO_WAIT(rig.c().setBandScope(true, 7000000, 1, true));
    QVERIFY(received(*m_sim).empty());
    QVERIFY(!rig.c().isOpened());
    QVERIFY(messages.contains(QStringLiteral("Zavrin2::setPreamp(): device isn't opened!")));
    QVERIFY(messages.containsIgnoringBlanks(QStringLiteral("ControlZavrin2::setPll(true): Can't set ref!")));
}

QTEST_MAIN(TestControlStart)
#include "test_control_start.moc"
