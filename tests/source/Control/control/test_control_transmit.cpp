// Transmit on the wire: MOX and TUNE in their order, the return to receive, the status word
// from the simulated transceiver keying it, the panel after a stop, and the whole transmit side
// taken back to receive when the channel closes while it transmits.
#include <QCheckBox>
#include <QSignalSpy>
#include <QtTest>

#include "ControlWire.h"
#include "support/MessageCapture.h"

using namespace controltest;

class TestControlTransmit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void mox();
    void tune();
    void statusWordKeys();
    void packetAfterClose();
    void stopInMox();
    void closeInTransmit_data();
    void closeInTransmit();

private:
    // Open, started, transmitting allowed at an in-band frequency, the log cleared.
    void startTransmitReady(ControlRig& rig)
    {
        rig.trxControl.setTimeoutTxToRx(0);
        rig.trxEnable.setDdsFreq(0, 0, 14100000);
        rig.c().setRxDdsFreq(0, 14100000, false);
        rig.c().Open(true);
        rig.c().Start(true);
        QVERIFY(rig.c().isStarted());
        rig.trxControl.setTxFrequency(14100000);
        QTest::qWait(60);
        QVERIFY(m_sim->clearLog());
    }
    // Every datagram: the key goes up twice on purpose. The monitor's and the CW state's own
    // commands, which transmit/receive control and monitor switching send beside these, are
    // left out where a sequence is compared.
    std::vector<Received> take(bool all = false)
    {
        std::vector<Received> got;
        for (const Received& r : received(*m_sim, false))
            if (all || (r.code != 0x18 && r.code != 0x20))
                got.push_back(r);
        m_sim->clearLog();
        return got;
    }
    std::unique_ptr<zvsim::SimControl> m_sim;
};

void TestControlTransmit::initTestCase()
{
    QVERIFY2(zvsim::SimControl::fromEnvironment(), "runs only inside the namespace runner");
}

void TestControlTransmit::init()
{
    m_sim = freshSimulator();
    QVERIFY2(m_sim, "the simulator did not take the fresh state");
}

void TestControlTransmit::mox()
{
    ControlRig rig;
    Boxes boxes;
    startTransmitReady(rig);
    rig.trxControl.setDrive(0, 60.0f);
    rig.c().setPA(true, false);
    take();
    rig.trxControl.setPtt_GUI(0, true);
    QVERIFY(rig.trxControl.isMox());
    std::vector<Received> got = take();
    QCOMPARE(codes(got), QStringLiteral("1e 15 17 24 6 9"));
    QCOMPARE(word(got[2]), 153u);
    QCOMPARE(word(got[3]), 1u);
    QCOMPARE(word(got[4]), 1u);
    QCOMPARE(le64(got[5].payload, 0), quint64(141000000));
    QVERIFY(A::stream(rig.c()).isTransmitting());
    QCOMPARE(A::atuMemory(rig.c()).currentFrequency(), 14100000LL);

    rig.trxControl.setPtt_GUI(0, false);
    QVERIFY(waitFor([&] { return !rig.trxControl.isMox(); }, 1000));
    got = take();
    const QString all = codes(got);
    QVERIFY2(all.startsWith(QStringLiteral("6 1e 15")), qPrintable(all));
    QCOMPARE(word(got[0]), 0u);
    QVERIFY(!A::stream(rig.c()).isTransmitting());
    rig.c().Start(false);
    rig.c().Open(false);
}

void TestControlTransmit::tune()
{
    ControlRig rig;
    Boxes boxes;
    rig.ui().chbEnablePaInTone->setChecked(false);
    startTransmitReady(rig);
    rig.trxControl.setTuneDrive(0, 20.0f);
    rig.c().setPA(true, false);
    take();
    rig.trxControl.setTone_GUI(0, true);
    QVERIFY(rig.trxControl.isTone());
    std::vector<Received> got = take();
    QCOMPARE(codes(got), QStringLiteral("1e 15 17 24 6 9"));
    QCOMPARE(word(got[2]), 51u);
    QCOMPARE(word(got[3]), 0u); // the PA stays off in TUNE unless the box allows it
    QCOMPARE(word(got[4]), 1u);
    QCOMPARE(le64(got[5].payload, 0), quint64(141007000));
    QVERIFY(A::stream(rig.c()).isTransmitting());

    rig.c().setDrive(70, false);
    rig.trxControl.setTone_GUI(0, false);
    QVERIFY(waitFor([&] { return !rig.trxControl.isTone(); }, 1000));
    got = take();
    const QString all = codes(got);
    QVERIFY2(all.startsWith(QStringLiteral("6 24 17 1e 15 9")), qPrintable(all));
    QCOMPARE(word(got[0]), 0u);
    QCOMPARE(word(got[1]), 1u);
    QCOMPARE(word(got[2]), 178u);
    QCOMPARE(le64(got[5].payload, 0), quint64(141000000));
    rig.c().Start(false);
    rig.c().Open(false);
}

void TestControlTransmit::statusWordKeys()
{
    ControlRig rig;
    Boxes boxes;
    startTransmitReady(rig);
    QVERIFY(m_sim->streamButtons(100, { 0x1u, 0x1u, 0x0u }));
    QVERIFY(waitFor([&] { return ofCode(received(*m_sim), 0x06).size() >= 2; }, 3000));
    QTest::qWait(100);
    const std::vector<Received> got = received(*m_sim, false);
    const std::vector<Received> modes = ofCode(got, 0x06);
    QCOMPARE(int(modes.size()), 2);
    QCOMPARE(word(modes[0]), 1u);
    QCOMPARE(word(modes[1]), 0u);
    // After the return: the receive routing, the CW state, then the key up twice.
    QString after;
    bool past = false;
    for (const Received& r : got) {
        if (past)
            after += QString::number(r.code, 16) + QLatin1Char(' ');
        past = past || (r.code == 0x06 && word(r) == 0);
    }
    QVERIFY2(after.contains(QStringLiteral("1e 15 ")) && after.contains(QStringLiteral("20 23 23")),
        qPrintable(after));
    for (const Received& r : ofCode(got, 0x23))
        QCOMPARE(word(r), 0u);
    rig.c().Start(false);
    rig.c().Open(false);
}

void TestControlTransmit::packetAfterClose()
{
    ControlRig rig;
    Boxes boxes;
    startTransmitReady(rig);
    ButtonPanel* panel = A::buttonPanel(rig.c());
    std::vector<std::uint32_t> words;
    for (int k = 0; k < 400; ++k)
        words.push_back(k % 2 ? 0x200u : 0x400u);
    QVERIFY(m_sim->streamButtons(1, words));
    QVERIFY(waitFor([&] { return panel->chbZavrin2IN0->isChecked() || panel->chbZavrin2IN1->isChecked(); }, 3000));
    rig.c().Start(false);
    rig.c().Open(false);
    const bool in0 = panel->chbZavrin2IN0->isChecked();
    const bool in1 = panel->chbZavrin2IN1->isChecked();
    rig.c().Open(true);
    QTest::qWait(200);
    QCOMPARE(panel->chbZavrin2IN0->isChecked(), in0);
    QCOMPARE(panel->chbZavrin2IN1->isChecked(), in1);
    rig.c().Open(false);
}

void TestControlTransmit::stopInMox()
{
    ControlRig rig;
    Boxes boxes;
    startTransmitReady(rig);
    rig.trxControl.setPtt_GUI(0, true);
    QVERIFY(rig.trxControl.isMox());
    take();
    // The root's order: device control stops, then transmit/receive control.
    rig.c().Start(false);
    rig.trxControl.setStart(false);
    QTest::qWait(50);
    const std::vector<Received> got = take(true);
    QString after;
    bool past = false;
    for (const Received& r : got) {
        past = past || r.code == 0x02;
        if (past && (r.code == 0x06 || r.code == 0x23))
            after += QString::number(r.code, 16) + QLatin1Char('=') + QString::number(word(r)) + QLatin1Char(' ');
    }
    QCOMPARE(after, QStringLiteral("6=0 23=0 23=0 "));
    rig.c().Open(false);
}

void TestControlTransmit::closeInTransmit_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("MOX, host close") << "mox";
    QTest::newRow("TUNE, host close") << "tune";
    QTest::newRow("MOX, stream falls silent") << "watchdog";
}

void TestControlTransmit::closeInTransmit()
{
    QFETCH(QString, how);
    ControlRig rig;
    Boxes boxes;
    startTransmitReady(rig);
    if (how == "tune")
        rig.trxControl.setTone_GUI(0, true);
    else
        rig.trxControl.setPtt_GUI(0, true);
    take();
    QSignalSpy closed(&rig.c(), &ControlZavrin2::forceClose);
    if (how == "watchdog") {
        QVERIFY(m_sim->streamStop());
        QVERIFY(waitFor([&] { return !rig.c().isOpened(); }, 3000));
        QCOMPARE(closed.count(), 1);
    } else {
        rig.c().Open(false);
    }
    // The transmit switch goes to 0 first, the key goes up, nothing keys again, and transmit/
    // receive control is back in receive with the channels closed.
    const std::vector<Received> got = take();
    QVERIFY(got.size() >= 2);
    QCOMPARE(got[0].code, quint16(0x06));
    QCOMPARE(word(got[0]), 0u);
    QCOMPARE(int(ofCode(got, 0x06).size()), 1);
    const std::vector<Received> keys = ofCode(got, 0x23);
    QVERIFY(!keys.empty());
    for (const Received& k : keys)
        QCOMPARE(word(k), 0u);
    QVERIFY(!rig.trxControl.isMox());
    QVERIFY(!rig.trxControl.isTone());
    // A close in receive sends nothing of the kind.
    ControlRig quiet;
    quiet.c().Open(true);
    m_sim->clearLog();
    quiet.c().Open(false);
    QCOMPARE(codes(take()), QString());
}

QTEST_MAIN(TestControlTransmit)
#include "test_control_transmit.moc"
