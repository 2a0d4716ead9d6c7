// The transmitter always returns to receive: every PTT source below the root, cut short in
// every way that needs no root. Each row ends with transmit/receive control, the hub and the
// stream channel in receive, mox(false) or tone(false) emitted, the transmit switch's 0 seen at
// the transceiver after the cut, and a new key press that transmits again (after the host's
// reconnect where the link went).
#include <QSignalSpy>
#include <QtTest>

#include "LinkRig.h"

using namespace controltest;
using Link = zvsim::SimControl::Link;

namespace
{
using Source = PttSource;
enum class Cut { Release, Delay, StreamSilent, CommandSilent, Stop, Close, PaTrip, BandPlan };

// PA status code 3 in the status word's top byte: "SWR exceeds allowed value!".
constexpr std::uint32_t kPaTrip = 3u << 24;
constexpr double kOutOfBandHz = 16000000.0;
constexpr int kDelayMs = 300;
} // namespace
Q_DECLARE_METATYPE(controltest::PttSource)
Q_DECLARE_METATYPE(Cut)

class TestControlReturn : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(zvsim::SimControl::fromEnvironment(), "runs only inside the namespace runner"); }
    void init()
    {
        m_sim = freshSimulator();
        QVERIFY2(m_sim, "the simulator did not take the fresh state");
    }
    // A row that failed may leave the rig keyed or half open: the next row builds its own.
    void cleanup()
    {
        if (QTest::currentTestFailed())
            m_rig.reset();
    }
    void cleanupTestCase() { m_rig.reset(); }
    void returnsToReceive_data();
    void returnsToReceive();

private:
    void press(LinkRig& rig, Source s, bool on);
    LinkRig& rigFor(Source s);
    std::unique_ptr<zvsim::SimControl> m_sim;
    // Building and tearing down the hub costs more than a whole row: the rows of one source
    // share a rig, stopped and closed at each row's end as the host leaves it. A source's
    // first row still meets a new one.
    std::unique_ptr<LinkRig> m_rig;
    Source m_rigSource = Source::Mox;
};

void TestControlReturn::press(LinkRig& rig, Source s, bool on)
{
    QVERIFY(controltest::press(rig.trx(), *m_sim, s, on));
}

LinkRig& TestControlReturn::rigFor(Source s)
{
    if (!m_rig || m_rigSource != s) {
        m_rig.reset();
        m_rig = std::make_unique<LinkRig>();
        m_rigSource = s;
    }
    return *m_rig;
}

void TestControlReturn::returnsToReceive_data()
{
    QTest::addColumn<Source>("source");
    QTest::addColumn<Cut>("cut");
    const std::pair<Source, const char*> sources[] = { { Source::Mox, "MOX" },
        { Source::StatusPtt, "status-word PTT" }, { Source::Vox, "VOX" }, { Source::SerialPtt, "serial PTT" },
        { Source::SerialPtt2, "second serial PTT" }, { Source::CwKey, "CW key" }, { Source::Tune, "tune" } };
    const std::pair<Cut, const char*> cuts[] = { { Cut::Release, "release" },
        { Cut::Delay, "release and transmit-to-receive delay" }, { Cut::StreamSilent, "stream silent" },
        { Cut::CommandSilent, "command channel silent" }, { Cut::Stop, "stop" }, { Cut::Close, "close" },
        { Cut::PaTrip, "PA status forbids transmit" }, { Cut::BandPlan, "band plan forbids the frequency" } };
    for (const auto& [source, sourceName] : sources)
        for (const auto& [cut, cutName] : cuts)
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(sourceName), QLatin1String(cutName))))
                << source << cut;
}

void TestControlReturn::returnsToReceive()
{
    QFETCH(Source, source);
    QFETCH(Cut, cut);
    LinkRig& rig = rigFor(source);
    Boxes boxes;
    TrxControl& t = rig.trx();
    QVERIFY(rig.startReady(*m_sim));
    // After the start, which sends its own VOX and CW state.
    if (source == Source::Vox)
        t.setVoxAvalible(0u, true);
    if (source == Source::CwKey) {
        SDR::CwParam cw;
        cw.breakIn = true;
        t.setCw(cw);
        t.setModulation(0, DeviceFunctionsAbstract::CW);
    }
    QSignalSpy moxSpy(&t, &TrxControl::mox);
    QSignalSpy toneSpy(&t, &TrxControl::tone);
    QSignalSpy closed(&rig.c(), &ControlZavrin2::forceClose);

    press(rig, source, true);
    QVERIFY2(waitFor([&] { return rig.keyed(); }, 2000), "the source did not key the transmitter");
    QVERIFY(rig.hubTransmits());
    if (source != Source::CwKey) {
        QVERIFY(ControlTestAccess::stream(rig.c()).isTransmitting());
        // The transceiver transmits before the cut. How soon is not what this test judges: a
        // loaded machine has taken over a second.
        QVERIFY(waitFor([&] { return trxModesSince(*m_sim, 0).contains(1u); }, 3000));
    }
    const std::int64_t cutAt = steadyNow();
    bool linkWent = false;
    QElapsedTimer sinceRelease;
    switch (cut) {
    case Cut::Release:
        press(rig, source, false);
        break;
    case Cut::Delay:
        t.setTimeoutTxToRx(kDelayMs);
        sinceRelease.start();
        press(rig, source, false);
        break;
    case Cut::StreamSilent:
        QVERIFY(m_sim->silence(Link::Out, 2000));
        QVERIFY2(waitFor([&] { return !rig.c().isOpened(); }, 2000), "the watchdog did not close the device");
        QCOMPARE(closed.count(), 1);
        linkWent = true;
        break;
    case Cut::CommandSilent:
        // The release happens while the transceiver hears nothing and answers nothing.
        QVERIFY(m_sim->silence(Link::In, 1000, "command"));
        QVERIFY(m_sim->silence(Link::Out, 1000, "command"));
        press(rig, source, false);
        break;
    case Cut::Stop:
        // The root's order: device control stops, then transmit/receive control.
        rig.c().Start(false);
        t.setStart(false);
        linkWent = true;
        break;
    case Cut::Close:
        // The host's close without a stop.
        rig.c().Open(false);
        linkWent = true;
        break;
    case Cut::PaTrip:
        QVERIFY(m_sim->streamButtons(kButtonPaceMs, held(kPaTrip | (source == Source::StatusPtt ? kPttBit : 0u))));
        break;
    case Cut::BandPlan:
        rig.trxEnable.setDdsFreq(0, 0, kOutOfBandHz);
        break;
    }

    // Receive everywhere: transmit/receive control, the hub, the stream channel, the host told.
    QVERIFY2(waitFor([&] { return !rig.keyed(); }, 3000), "the transmitter stayed keyed");
    // The clock started before the release: no load ends the delay sooner.
    if (cut == Cut::Delay && source != Source::CwKey)
        QVERIFY2(
            sinceRelease.elapsed() >= kDelayMs - 20, qPrintable(QString::number(sinceRelease.elapsed())));
    QVERIFY(!rig.hubTransmits());
    QVERIFY(!ControlTestAccess::stream(rig.c()).isTransmitting());
    QSignalSpy& ended = source == Source::Tune ? toneSpy : moxSpy;
    QVERIFY(!ended.isEmpty());
    QCOMPARE(ended.last().value(0).toBool(), false);
    // The transceiver heard the return to receive after the cut (resent after a silent
    // command channel until it answered).
    QVERIFY2(waitFor([&] { return trxModesSince(*m_sim, cutAt).contains(0u); }, 3000),
        "the transceiver never heard the return to receive");
    QVERIFY(!trxModesSince(*m_sim, cutAt).contains(1u));
    if (cut == Cut::CommandSilent)
        QVERIFY(waitFor([&] { return ControlTestAccess::cmd(rig.c()).queuedCount() == 0; }, 1000));

    // Undo what forbids transmitting, then the next press transmits.
    if (cut == Cut::PaTrip)
        QVERIFY(m_sim->streamButtons(kButtonPaceMs, { 0u }));
    if (cut == Cut::BandPlan)
        rig.trxEnable.setDdsFreq(0, 0, kInBandHz);
    // The PA's clean status comes with the stream, later on a loaded machine.
    QVERIFY2(waitFor([&] { return rig.trxEnable.isTxEnabled(0); }, 2000), "transmitting stayed forbidden");
    if (source == Source::StatusPtt)
        QVERIFY(m_sim->streamButtons(kButtonPaceMs, { 0u }));
    if (cut == Cut::StreamSilent)
        QVERIFY(m_sim->silence(Link::Out, 0));
    QTest::qWait(100);
    if (linkWent)
        QVERIFY(rig.reconnect(*m_sim));
    const std::int64_t againAt = steadyNow();
    t.setPtt_GUI(0, true);
    QVERIFY2(t.isMox(), "the next key press did not transmit");
    QVERIFY(rig.hubTransmits());
    QVERIFY(ControlTestAccess::stream(rig.c()).isTransmitting());
    QVERIFY(waitFor([&] { return trxModesSince(*m_sim, againAt).contains(1u); }, 1000));
    t.setPtt_GUI(0, false);
    QVERIFY(waitFor([&] { return trxModesSince(*m_sim, againAt).endsWith(0u); }, 1000));
    rig.c().Start(false);
    rig.c().Open(false);
}

QTEST_MAIN(TestControlReturn)
#include "test_control_return.moc"
