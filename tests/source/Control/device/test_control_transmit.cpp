// Transmit on the wire: MOX and TUNE in their order, the return to receive, the status word
// from the simulated transceiver keying it, the panel after a stop, and the whole transmit side
// taken back to receive when the channel closes while it transmits.
#include <QCheckBox>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include "Control/PaDefender/PaDefender.h"
#include "ControlWire.h"
#include "source/Dsp/hub/HubAccess.h"
#include "support/MessageCapture.h"

using namespace controltest;

namespace
{
// The commands device control sends from the GUI thread, in order, each after the switches
// that changed since the command before it (+name on, -name off): the hub's transmit and tune
// modes, the stream's transmit mode and the PA protection's watch. The tuner sequencer's start
// shows as "atu". The CW state transmit/receive control sends beside these is left out.
class Timeline
{
public:
    explicit Timeline(ControlRig& rig)
        : m_rig(rig)
        , m_last(switched())
    {
        UdpCmd2& cmd = A::cmd(rig.c());
        m_sent = QObject::connect(
            &cmd, &UdpCmd2::sendDataramm, &cmd,
            [this](const QByteArray& d, const QHostAddress&, quint16) {
                // Resends come from the channel's own thread.
                if (QThread::currentThread() != qApp->thread() || le16(d, 2) == 0x20)
                    return;
                note();
                QString e = QString::number(le16(d, 2), 16);
                if (le16(d, 2) == 0x06)
                    e += QLatin1Char('=') + QString::number(le32(d, 18));
                m_events << e;
            },
            Qt::DirectConnection);
        m_atu = QObject::connect(&A::atu(rig.c()), &tq::atu::AtuContext::lock, [this] {
            note();
            m_events << QStringLiteral("atu");
        });
    }
    ~Timeline()
    {
        QObject::disconnect(m_sent);
        QObject::disconnect(m_atu);
    }
    QString text()
    {
        note();
        return m_events.join(QLatin1Char(' '));
    }

private:
    QStringList switched() const
    {
        QStringList s;
        if (DspTestAccess::rxTxMode(*m_rig.hub))
            s << QStringLiteral("hub");
        if (DspTestAccess::toneMode(*m_rig.hub))
            s << QStringLiteral("tone");
        if (A::stream(m_rig.c()).isTransmitting())
            s << QStringLiteral("stream");
        const PaDefenderContext& paDefender = A::paDefender(m_rig.c());
        const PaDefenderContext::State* pa = paDefender.currentStateObject();
        const QString at = QStringLiteral("@") + QString::number(paDefender.currentTransceiver());
        if (dynamic_cast<const PaDefenderContext::ObservationState*>(pa))
            s << QStringLiteral("pa=mox") + at;
        if (dynamic_cast<const PaDefenderContext::ObservationTuneState*>(pa))
            s << QStringLiteral("pa=tune") + at;
        return s;
    }
    void note()
    {
        const QStringList now = switched();
        for (const QString& x : m_last)
            if (!now.contains(x))
                m_events << QLatin1Char('-') + x;
        for (const QString& x : now)
            if (!m_last.contains(x))
                m_events << QLatin1Char('+') + x;
        m_last = now;
    }

    ControlRig& m_rig;
    QStringList m_last;
    QStringList m_events;
    QMetaObject::Connection m_sent;
    QMetaObject::Connection m_atu;
};
} // namespace

class TestControlTransmit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void mox();
    void tune();
    void switchingOrder_data();
    void switchingOrder();
    void tuneProtectsItsTransceiver_data();
    void tuneProtectsItsTransceiver();
    void routingFollowsTransmit_data();
    void routingFollowsTransmit();
    void statusWordKeys();
    void packetAfterClose();
    void stopInMox();
    void closeInTransmit_data();
    void closeInTransmit();

private:
    // Open, started, transmitting allowed at an in-band frequency on transceiver 0 (and 1 when
    // it is the one asked for, with two in use), the log cleared.
    void startTransmitReady(ControlRig& rig, unsigned int channel = 0)
    {
        if (channel == 1) {
            ZV_NO_WAIT(rig.trxControl.setReceivers(2));
            rig.trxEnable.setDdsFreq(1, 0, 14100000);
        }
        QVERIFY(controltest::startTransmitReady(rig, *m_sim, 14100000));
        if (channel == 1)
            ZV_NO_WAIT(rig.trxControl.setTxFrequency2(14100000));
        QTest::qWait(60);
        QVERIFY(m_sim->clearLog());
    }
    // MOX or TUNE of a transceiver switched, until transmit/receive control reports it.
    static bool press(ControlRig& rig, bool tune, unsigned int channel, bool on)
    {
        if (tune)
            ZV_NO_WAIT(rig.trxControl.setTone_GUI(channel, on));
        else
            ZV_NO_WAIT(rig.trxControl.setPtt_GUI(channel, on));
        return waitFor([&] { return (tune ? rig.trxControl.isTone() : rig.trxControl.isMox()) == on; }, 1000);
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
    ZV_NO_WAIT(rig.trxControl.setDrive(0, 60.0f));
    ZV_NO_WAIT(rig.c().setPA(true, false));
    take();
    ZV_NO_WAIT(rig.trxControl.setPtt_GUI(0, true));
    QVERIFY(rig.trxControl.isMox());
    std::vector<Received> got = take();
    QCOMPARE(codes(got), QStringLiteral("1e 15 17 24 6 9"));
    QCOMPARE(word(got[2]), 153u);
    QCOMPARE(word(got[3]), 1u);
    QCOMPARE(word(got[4]), 1u);
    QCOMPARE(le64(got[5].payload, 0), quint64(141000000));
    QVERIFY(A::stream(rig.c()).isTransmitting());
    QCOMPARE(A::atuMemory(rig.c()).currentFrequency(), 14100000LL);

    ZV_NO_WAIT(rig.trxControl.setPtt_GUI(0, false));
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
    ZV_NO_WAIT(rig.trxControl.setTuneDrive(0, 20.0f));
    ZV_NO_WAIT(rig.c().setPA(true, false));
    take();
    ZV_NO_WAIT(rig.trxControl.setTone_GUI(0, true));
    QVERIFY(rig.trxControl.isTone());
    std::vector<Received> got = take();
    QCOMPARE(codes(got), QStringLiteral("1e 15 17 24 6 9"));
    QCOMPARE(word(got[2]), 51u);
    QCOMPARE(word(got[3]), 0u); // the PA stays off in TUNE unless the box allows it
    QCOMPARE(word(got[4]), 1u);
    QCOMPARE(le64(got[5].payload, 0), quint64(141007000));
    QVERIFY(A::stream(rig.c()).isTransmitting());

    ZV_NO_WAIT(rig.c().setDrive(70, false));
    ZV_NO_WAIT(rig.trxControl.setTone_GUI(0, false));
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

void TestControlTransmit::switchingOrder_data()
{
    QTest::addColumn<bool>("tune");
    QTest::addColumn<unsigned int>("channel");
    QTest::addColumn<bool>("tuner"); // the tuner sequencer open
    QTest::addColumn<bool>("release"); // the switch back to receive, not the switch to transmit
    QTest::addColumn<QString>("timeline");
    // 0x18 is monitor switching's own command: it shows where device control switched it.
    QTest::newRow("MOX on") << false << 0u << false << false << "1e 15 17 24 +hub +stream 18 +pa=mox@0 6=1 9";
    QTest::newRow("MOX on, transceiver 1")
        << false << 1u << false << false << "1e 15 17 24 +hub +stream 18 +pa=mox@1 6=1 9";
    QTest::newRow("MOX off") << false << 0u << false << true << "-hub -stream 18 -pa=mox@0 6=0 1e 15";
    QTest::newRow("TUNE on") << true << 0u << false << false
                             << "1e 15 17 24 +hub +tone +pa=tune@0 6=1 +stream 9";
    QTest::newRow("TUNE off") << true << 0u << false << true
                              << "-hub -tone -pa=tune@0 6=0 -stream 24 17 1e 15 9";
    // The protection watches the tune transceiver, not the last MOX one.
    QTest::newRow("TUNE on, transceiver 1")
        << true << 1u << false << false << "1e 15 17 24 +hub +tone +pa=tune@1 6=1 +stream 9";
    QTest::newRow("TUNE off, transceiver 1")
        << true << 1u << false << true << "-hub -tone -pa=tune@1 6=0 -stream 24 17 1e 15 9";
    QTest::newRow("TUNE on, tuner open")
        << true << 0u << true << false << "1e 15 17 24 +hub +tone 6=1 +stream 9 atu";
}

void TestControlTransmit::switchingOrder()
{
    QFETCH(bool, tune);
    QFETCH(unsigned int, channel);
    QFETCH(bool, tuner);
    QFETCH(bool, release);
    QFETCH(QString, timeline);
    ControlRig rig;
    Boxes boxes;
    startTransmitReady(rig, channel);
    if (tuner)
        A::atu(rig.c()).open();
    // Transmit/receive control switches on its own here, and device control is told apart:
    // what monitor switching and the key send for transmit/receive control stays outside.
    const char* const slot = tune ? "setTone" : "setMox";
    QVERIFY(tune ? disconnect(&rig.trxControl, SIGNAL(tone(bool)), &rig.c(), SLOT(setTone(bool)))
                 : disconnect(&rig.trxControl, SIGNAL(mox(bool)), &rig.c(), SLOT(setMox(bool))));
    QVERIFY(press(rig, tune, channel, true));
    if (release)
        QMetaObject::invokeMethod(&rig.c(), slot, Q_ARG(bool, true));
    {
        Timeline seen(rig);
        QMetaObject::invokeMethod(&rig.c(), slot, Q_ARG(bool, !release));
        QCOMPARE(seen.text(), timeline);
    }
    if (!release)
        QMetaObject::invokeMethod(&rig.c(), slot, Q_ARG(bool, false));
    QVERIFY(press(rig, tune, channel, false));
    A::atu(rig.c()).close();
    rig.c().Start(false);
    rig.c().Open(false);
}

// TUNE into a bad antenna on one transceiver after the other one transmitted: the host is
// asked to lower, and then to give back, the tune drive of the transceiver that tunes.
void TestControlTransmit::tuneProtectsItsTransceiver_data()
{
    QTest::addColumn<unsigned int>("tuning");
    QTest::addColumn<unsigned int>("transmittedBefore");
    QTest::newRow("TUNE on 1 after MOX on 0") << 1u << 0u;
    QTest::newRow("TUNE on 0 after MOX on 1") << 0u << 1u;
}

void TestControlTransmit::tuneProtectsItsTransceiver()
{
    QFETCH(unsigned int, tuning);
    QFETCH(unsigned int, transmittedBefore);
    ControlRig rig;
    Boxes boxes;
    QVERIFY(m_sim->streamSide(0, 10, 10));
    QVERIFY(m_sim->streamSensors(0, 10));
    startTransmitReady(rig, 1);
    QVERIFY(press(rig, false, transmittedBefore, true));
    QVERIFY(press(rig, false, transmittedBefore, false));
    ZV_NO_WAIT(rig.trxControl.setTuneDrive(tuning, 40.0f));
    fakehost::Recorder& calls = rig.manager.calls();
    QVERIFY(press(rig, true, tuning, true));
    calls.clear();
    // 30 W at an SWR of 4: above the tune floor of 20 W and the threshold of 3.5.
    QVERIFY(m_sim->streamSensors(300, 40));
    QVERIFY(waitFor([&] { return calls.count(QStringLiteral("setToneDrive")) >= 2; }, 3000));
    QVERIFY(m_sim->streamSensors(0, 10));
    QVERIFY(press(rig, true, tuning, false));
    QTest::qWait(60);
    const QVector<fakehost::Call> drives = calls.calls(QStringLiteral("setToneDrive"));
    QVERIFY(drives.size() >= 3);
    for (const fakehost::Call& c : drives)
        QCOMPARE(c.args.value(0).toUInt(), tuning);
    QVERIFY(drives.first().args.value(1).toDouble() < 0.4);
    // The drive from before the protection: 40 % as the PA protection holds it, 102 / 255.
    QVERIFY2(std::fabs(drives.last().args.value(1).toDouble() - 0.4) < 1e-6,
        qPrintable(drives.last().args.value(1).toString()));
    QVERIFY(calls.calls(QStringLiteral("setDrive")).isEmpty());
    rig.c().Start(false);
    rig.c().Open(false);
}

void TestControlTransmit::routingFollowsTransmit_data()
{
    QTest::addColumn<bool>("transmit");
    QTest::addColumn<bool>("tune");
    QTest::addColumn<unsigned int>("channel");
    QTest::addColumn<QString>("asked"); // the switcher's switchState arguments, in turn
    // For transmitting the switcher is asked twice: once more for the transmit path.
    QTest::newRow("receive") << false << false << 0u << "0";
    QTest::newRow("MOX, transceiver 0") << true << false << 0u << "0 0";
    QTest::newRow("MOX, transceiver 1") << true << false << 1u << "1 1";
    QTest::newRow("TUNE, transceiver 1") << true << true << 1u << "1 1";
}

void TestControlTransmit::routingFollowsTransmit()
{
    QFETCH(bool, transmit);
    QFETCH(bool, tune);
    QFETCH(unsigned int, channel);
    QFETCH(QString, asked);
    ControlRig rig;
    Boxes boxes;
    startTransmitReady(rig, channel);
    if (transmit)
        QVERIFY(press(rig, tune, channel, true));
    take();
    fakehost::Recorder& switcher = rig.manager.fakeAntennaSwitcher().calls();
    switcher.clear();
    rig.ui().cbRxHfAntSw->setCurrentIndex(rig.ui().cbRxHfAntSw->currentIndex() == 1 ? 2 : 1);
    QStringList args;
    for (const fakehost::Call& c : switcher.calls(QStringLiteral("switchState")))
        args << c.args.value(0).toString();
    QCOMPARE(args.join(QLatin1Char(' ')), asked);
    QCOMPARE(codes(take()), QStringLiteral("1e 15"));
    if (transmit)
        QVERIFY(press(rig, tune, channel, false));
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
    // Each transmit mode once: a copy the channel sent again because a busy machine held the
    // reply is the same command.
    const std::vector<Received> modes = ofCode(received(*m_sim), 0x06);
    QCOMPARE(int(modes.size()), 2);
    QCOMPARE(word(modes[0]), 1u);
    QCOMPARE(word(modes[1]), 0u);
    // After the return: the receive routing, the CW state, then the key up twice (every
    // datagram, since the two key-ups are alike).
    const std::vector<Received> got = received(*m_sim, false);
    QString after;
    bool past = false;
    for (const Received& r : got) {
        if (past && r.code != 0x06)
            after += QString::number(r.code, 16) + QLatin1Char(' ');
        past = past || (r.code == 0x06 && word(r) == 0);
    }
    QVERIFY2(QRegularExpression(QStringLiteral("^1e 15 (.* )?20 23 23 ")).match(after).hasMatch(),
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
    QVERIFY(waitFor(
        [&] { return panel->chbZavrin2IN0->isChecked() || panel->chbZavrin2IN1->isChecked(); }, 3000));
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
    ZV_NO_WAIT(rig.trxControl.setPtt_GUI(0, true));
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
            after += QString::number(r.code, 16) + QLatin1Char('=') + QString::number(word(r))
                + QLatin1Char(' ');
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
        ZV_NO_WAIT(rig.trxControl.setTone_GUI(0, true));
    else
        ZV_NO_WAIT(rig.trxControl.setPtt_GUI(0, true));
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
