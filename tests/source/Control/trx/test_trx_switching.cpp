#include <QtTest>

#include "TrxFixture.h"
#include "support/MessageCapture.h"

using namespace trxtest;


namespace
{
// The events of a take on channel ch by a source that leaves the VAC decision at vac, with
// the hub answering NFM for ch while the host set USB, the monitor switch on and the monitor
// already in TUNE mode: so each monitor step shows in the log, and the last one differently.
QStringList takeEvents(unsigned ch, unsigned receivers, bool hostNotice, bool vac)
{
    QStringList e;
    for (unsigned i = 0; i < receivers; ++i) {
        if (i != ch)
            e << QStringLiteral("trxLock(%1,1)").arg(i);
    }
    e << "hub.setMonitorEnable(1)" << "monChanged(1)"; // monitor mode: the hub's NFM, in TUNE mode
    if (hostNotice)
        e << QStringLiteral("moxChacked(%1,1)").arg(ch) << QStringLiteral("moxEnable(%1,0)").arg(ch);
    e << QStringLiteral("hub.setVacPtt(%1)").arg(b(vac));
    if (vac)
        e << "hub.setMonitorEnable(1)" << "monChanged(1)"; // the monitor's VAC input changed
    e << "cwState(0,0)" << "hub.setTxCwInSsb(0)" << "txFreq(14100000.0)";
    e << QStringLiteral("hub.setActiveTransmitter(%1,1)").arg(ch) << "hub.setRxTxMode(1,0)";
    e << "hub.setMonitorEnable(1)" << "monChanged(0)"; // out of TUNE mode: NFM keeps the device off
    e << "mox(1)";
    return e;
}
} // namespace

class TestTrxSwitching : public QObject
{
    Q_OBJECT
private slots:
    // Each source alone takes its channel: the other channels locked, the monitor told the
    // hub's mode, the host told unless it was its own button, the three states updated, the
    // hub switched, the monitor out of TUNE mode, and last device control.
    void takeAlone_data()
    {
        QTest::addColumn<Source>("source");
        QTest::addColumn<unsigned>("ch");
        QTest::addColumn<unsigned>("receivers");
        QTest::addColumn<bool>("hostNotice");
        QTest::addColumn<bool>("vac");
        for (unsigned ch = 0; ch < 2; ++ch) {
            QTest::addRow("GUI on %u", ch) << Source::GUI << ch << 2u << false << false;
            QTest::addRow("ECoder on %u", ch) << Source::ECoder << ch << 2u << true << false;
            QTest::addRow("COM on %u", ch) << Source::COM << ch << 2u << true << true;
            QTest::addRow("COM2 on %u", ch) << Source::COM2 << ch << 2u << true << true;
            QTest::addRow("FootSw on %u", ch) << Source::FootSw << ch << 2u << true << false;
            QTest::addRow("serial PTT 2 on %u", ch) << Source::Serial2 << ch << 2u << true << true;
        }
        QTest::newRow("PB") << Source::PB << 0u << 2u << true << false;
        QTest::newRow("MH31") << Source::MH31 << 0u << 2u << true << false;
        QTest::newRow("serial PTT 1") << Source::Serial1 << 0u << 2u << true << true;
        QTest::newRow("VOX") << Source::VOX << 0u << 2u << true << false;
        QTest::newRow("COM, one channel") << Source::COM << 0u << 1u << true << true;
        QTest::newRow("GUI, one channel") << Source::GUI << 0u << 1u << false << false;
    }
    void takeAlone()
    {
        QFETCH(Source, source);
        QFETCH(unsigned, ch);
        QFETCH(unsigned, receivers);
        QFETCH(bool, hostNotice);
        QFETCH(bool, vac);
        TrxRig rig(receivers);
        prepareFor(rig, source, ch);
        rig.dsp.modes[ch] = DeviceFunctionsAbstract::NFM;
        rig.mon.setMonEnable(true);
        rig.mon.setToneMode(true);
        rig.log.clear();
        press(rig, source, ch, true);
        QCOMPARE(rig.log.all(), takeEvents(ch, receivers, hostNotice, vac));
        QVERIFY(rig.trx.isTX(ch));
        QCOMPARE(rig.trx.txTranceiver(), int(ch));
        QCOMPARE(rig.trx.currentTranceiver(), int(ch));
        QVERIFY(!rig.trx.isTone());
    }

    // A press on one channel while the other transmits is dropped and not stored: once the
    // first returns, the same press takes its channel.
    void pressOnTheOtherChannelIsDropped_data()
    {
        QTest::addColumn<Source>("source");
        for (Source s : hostSources())
            QTest::newRow(qPrintable(sourceName(s))) << s;
        QTest::newRow("serial PTT 2") << Source::Serial2;
        QTest::newRow("TUNE") << Source::Tune;
    }
    void pressOnTheOtherChannelIsDropped()
    {
        QFETCH(Source, source);
        TrxRig rig;
        rig.trx.setPtt_COM(0, true);
        rig.log.clear();
        press(rig, source, 1, true);
        QVERIFY2(rig.log.all().isEmpty(), qPrintable(rig.log.all().join(' ')));
        QVERIFY(rig.trx.isTX(0));
        QVERIFY(!rig.trx.isTX(1));
        rig.trx.setPtt_COM(0, false);
        QVERIFY(!rig.trx.isMox());
        press(rig, source, 1, true);
        QVERIFY(source == Source::Tune ? rig.trx.isTone(1) : rig.trx.isTX(1));
    }

    // The device's inputs act on channel 0: while channel 1 transmits they are dropped.
    void deviceInputsWhileChannel1Transmits_data()
    {
        QTest::addColumn<Source>("source");
        QTest::newRow("PB") << Source::PB;
        QTest::newRow("MH31") << Source::MH31;
        QTest::newRow("CW key") << Source::CWKey;
        QTest::newRow("VOX") << Source::VOX;
        QTest::newRow("serial PTT 1") << Source::Serial1;
    }
    void deviceInputsWhileChannel1Transmits()
    {
        QFETCH(Source, source);
        TrxRig rig;
        prepareFor(rig, source, 0);
        rig.trx.setPtt_COM(1, true);
        rig.log.clear();
        press(rig, source, 0, true);
        QVERIFY2(rig.log.all().isEmpty(), qPrintable(rig.log.all().join(' ')));
        QVERIFY(!rig.trx.isTX(0));
        rig.trx.setPtt_COM(1, false);
        QVERIFY(!rig.trx.isMox());
        press(rig, source, 0, true);
        QVERIFY(rig.trx.isTX(0));
    }

    // GUI holds, COM joins (USB, no break-in): the host is told, device control is not asked
    // again. COM lets go: faded, and after the delay still MOX with the host's button usable
    // again. GUI lets go: receive after the delay.
    void guiAndComTogether_data()
    {
        QTest::addColumn<int>("delay");
        QTest::newRow("no delay") << 0;
        QTest::newRow("30 ms") << 30;
    }
    void guiAndComTogether()
    {
        QFETCH(int, delay);
        TrxRig rig;
        rig.trx.setTimeoutTxToRx(delay);
        rig.trx.setPtt_GUI(0, true);
        rig.log.clear();
        rig.trx.setPtt_COM(0, true);
        QCOMPARE(rig.log.all(), (QStringList { "moxChacked(0,1)", "moxEnable(0,0)" }));
        rig.log.clear();
        rig.trx.setPtt_COM(0, false);
        QCOMPARE(rig.log.all().value(0), QStringLiteral("hub.setTxMute"));
        QTRY_VERIFY_WITH_TIMEOUT(rig.log.contains("moxEnable(0,1)"), 5000);
        QVERIFY(rig.trx.isTX(0));
        QCOMPARE(rig.log.only({ "hub.setTxMute", "moxEnable", "mox(", "moxChacked", "hub.setRxTxMode" }),
            (QStringList { "hub.setTxMute", "moxEnable(0,1)" }));
        rig.log.clear();
        rig.trx.setPtt_GUI(0, false);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.trx.isMox(), 5000);
        QCOMPARE(rig.log.only({ "hub.setTxMute", "moxEnable", "mox(", "moxChacked", "hub.setRxTxMode" }),
            (QStringList { "hub.setTxMute", "moxChacked(0,0)", "moxEnable(0,1)", "hub.setRxTxMode(0,0)", "mox(0)" }));
    }

    // Joins by the host's keying sources and the device's inputs while the host's button holds;
    // the joined source then holds the channel past the button's release. VOX joins on the
    // channel it may key, also when that is not the one the device's inputs act on.
    void joinTheHostButton_data()
    {
        QTest::addColumn<Source>("source");
        QTest::addColumn<unsigned>("ch");
        QTest::newRow("ECoder") << Source::ECoder << 0u;
        QTest::newRow("COM2") << Source::COM2 << 0u;
        QTest::newRow("FootSw") << Source::FootSw << 0u;
        QTest::newRow("COM2 on channel 1") << Source::COM2 << 1u;
        QTest::newRow("PB") << Source::PB << 0u;
        QTest::newRow("MH31") << Source::MH31 << 0u;
        QTest::newRow("serial PTT 1") << Source::Serial1 << 0u;
        QTest::newRow("VOX") << Source::VOX << 0u;
        QTest::newRow("VOX allowed on channel 1 alone") << Source::VOX << 1u;
    }
    void joinTheHostButton()
    {
        QFETCH(Source, source);
        QFETCH(unsigned, ch);
        TrxRig rig;
        prepareFor(rig, source, ch);
        rig.trx.setPtt_GUI(ch, true);
        rig.log.clear();
        press(rig, source, ch, true);
        QCOMPARE(rig.log.all(), (QStringList { QStringLiteral("moxChacked(%1,1)").arg(ch),
                                    QStringLiteral("moxEnable(%1,0)").arg(ch) }));
        // A third holder: no further notice.
        rig.log.clear();
        rig.trx.setPtt_COM(ch, true);
        QVERIFY(rig.log.all().isEmpty());
        rig.trx.setPtt_COM(ch, false);
        // The button lets go: the joined source keeps the channel transmitting.
        rig.trx.setPtt_GUI(ch, false);
        TrxRig::settle(kShortHangMs + 20);
        QVERIFY(rig.trx.isTX(ch));
        press(rig, source, ch, false);
        QVERIFY(TrxRig::waitFor([&] { return !rig.trx.isMox(); }));
    }

    // The host's button joins nothing: beside another holder it is stored and does nothing.
    void guiPressBesideAnotherHolderIsOnlyStored()
    {
        TrxRig rig;
        rig.trx.setPtt_COM(0, true);
        rig.log.clear();
        rig.trx.setPtt_GUI(0, true);
        QVERIFY(rig.log.all().isEmpty());
        // Stored: COM's release leaves the channel held by the button.
        rig.trx.setPtt_COM(0, false);
        QVERIFY(rig.trx.isTX(0));
        QVERIFY(rig.log.contains("moxEnable(0,1)"));
        rig.trx.setPtt_GUI(0, false);
        QVERIFY(!rig.trx.isMox());
    }

    // The host's button beside the device's CW key alone on a break-in channel: the two
    // disagree; a warning, no change.
    void guiBesideTheCwKeyIsALogicError()
    {
        TrxRig rig;
        rig.setBreakIn(true);
        rig.trx.setPtt_CW(true);
        QVERIFY(rig.trx.isTX(0));
        rig.log.clear();
        zvtest::MessageCapture capture;
        rig.trx.setPtt_GUI(0, true);
        QVERIFY(rig.log.all().isEmpty());
        QVERIFY2(capture.containsIgnoringBlanks("void TrxControl::setTxFromGUI(quint32) : logic error!"),
            qPrintable(capture.messages().join('\n')));
    }

    // ANY only blocks: a COM press stores its flag and takes nothing.
    void anyBlocksTheTake()
    {
        TrxRig rig;
        rig.trx.setPtt_ANY(0, true);
        rig.trx.setPtt_COM(0, true);
        QVERIFY(!rig.trx.isMox());
        QVERIFY(rig.log.all().isEmpty());
        rig.trx.setPtt_ANY(0, false);
        QVERIFY(!rig.trx.isMox());
        // COM's flag was stored: the same press again is dropped, its release is a release.
        rig.trx.setPtt_COM(0, true);
        QVERIFY(rig.log.all().isEmpty());
        rig.trx.setPtt_COM(0, false);
        QCOMPARE(rig.log.all().value(0), QStringLiteral("hub.setTxMute"));
        rig.trx.setPtt_COM(0, true);
        QVERIFY(rig.trx.isTX(0));
    }

    // The second serial port's PTT stores the straight-key hold of its transceiver and acts as
    // that transceiver's COM source.
    void secondSerialPortActsAsCom()
    {
        TrxRig rig;
        rig.trx.setPtt_SecondaryKey2(1, true);
        QVERIFY(rig.trx.isTX(1));
        QVERIFY(rig.log.contains("moxChacked(1,1)"));
        QCOMPARE(rig.log.last("hub.setVacPtt"), QStringLiteral("hub.setVacPtt(1)"));
        // As COM of 1: the host's COM on 1 is the same flag.
        rig.trx.setPtt_COM(1, false);
        QVERIFY(!rig.trx.isMox());
        rig.trx.setPtt_SecondaryKey2(1, false);
        // On transceiver 0 its hold keeps the device's CW key out.
        rig.setBreakIn(true);
        rig.trx.setPtt_SecondaryKey2(0, true);
        rig.trx.setPtt_COM(0, false);
        QVERIFY(!rig.trx.isMox());
        rig.trx.setPtt_CW(true);
        QVERIFY(!rig.trx.isMox());
        rig.trx.setPtt_SecondaryKey2(0, false);
        rig.trx.setPtt_CW(true);
        QVERIFY(rig.trx.isTX(0));
        // Not permitted: refused, nothing stored.
        rig.trx.setPtt_CW(false);
        rig.setFreq(1, 7100000.0);
        rig.log.clear();
        rig.trx.setPtt_SecondaryKey2(1, true);
        QVERIFY(rig.log.all().isEmpty());
        QVERIFY(!rig.trx.isMox());
    }

    void receiverCount()
    {
        TrxRig rig(1);
        rig.trx.setReceivers(3);
        rig.trx.setPtt_COM(1, true);
        QVERIFY(!rig.trx.isMox());
        rig.trx.setReceivers(2);
        rig.trx.setReceivers(3);
        rig.trx.setPtt_COM(1, true);
        QVERIFY(rig.trx.isTX(1));
    }

    // The second channel leaves use while the first transmits: the host's lock on it is lifted
    // at once (the return will unlock only the channels still in use); the first transmits on.
    void channelLeavingUseIsUnlocked()
    {
        TrxRig rig;
        rig.trx.setPtt_COM(0, true);
        QCOMPARE(rig.log.last("trxLock(1,"), QStringLiteral("trxLock(1,1)"));
        rig.log.clear();
        rig.trx.setReceivers(1);
        QCOMPARE(rig.log.all(), (QStringList { "trxLock(1,0)" }));
        QVERIFY(rig.trx.isTX(0));
        rig.trx.setPtt_COM(0, false);
        QCOMPARE(rig.log.only({ "trxLock", "mox(" }), (QStringList { "trxLock(1,0)", "trxLock(0,0)", "mox(0)" }));
        // Nothing transmitting: nothing to unlock.
        rig.trx.setReceivers(2);
        rig.log.clear();
        rig.trx.setReceivers(1);
        QVERIFY(rig.log.all().isEmpty());
    }

    // A channel in MOX or TUNE that leaves use returns to receive first, once, with the host
    // told for every channel that was in use.
    void transmittingChannelLeavingUseReturns_data()
    {
        QTest::addColumn<bool>("tune");
        QTest::newRow("MOX") << false;
        QTest::newRow("TUNE") << true;
    }
    void transmittingChannelLeavingUseReturns()
    {
        QFETCH(bool, tune);
        TrxRig rig;
        if (tune)
            rig.trx.setTone_GUI(1, true);
        else
            rig.trx.setPtt_COM(1, true);
        rig.log.clear();
        rig.trx.setReceivers(1);
        const QString off = tune ? "tone(0)" : "mox(0)";
        QCOMPARE(rig.log.count(off), 1);
        QCOMPARE(rig.log.only({ "trxLock" }), (QStringList { "trxLock(0,0)", "trxLock(1,0)" }));
        QCOMPARE(rig.log.last("hub.setRxTxMode"), QStringLiteral("hub.setRxTxMode(0,0)"));
        QCOMPARE(rig.keyer.calls().size(), 2);
        rig.trx.setReceivers(2);
        QVERIFY(!rig.trx.isTX(1));
        QVERIFY(!rig.trx.isTone(1));
    }

    // With no channel in use every source refuses.
    void noChannelsRefuseEverything_data()
    {
        QTest::addColumn<Source>("source");
        for (int s = 0; s <= int(Source::Tune); ++s)
            QTest::newRow(qPrintable(sourceName(Source(s)))) << Source(s);
    }
    void noChannelsRefuseEverything()
    {
        QFETCH(Source, source);
        TrxRig rig;
        prepareFor(rig, source, 0);
        rig.trx.setReceivers(0);
        rig.log.clear();
        press(rig, source, 0, true);
        QVERIFY2(rig.log.all().isEmpty(), qPrintable(rig.log.all().join(' ')));
        QVERIFY(!rig.trx.isTX(0));
        QVERIFY(!rig.trx.isTone(0));
        // Nothing was stored: with the channel back in use the same press takes it.
        rig.trx.setReceivers(1);
        press(rig, source, 0, true);
        if (source == Source::ANY)
            QVERIFY(!rig.trx.isMox());
        else
            QVERIFY(source == Source::Tune ? rig.trx.isTone(0) : rig.trx.isTX(0));
    }

    // Permission withdrawn: every source refuses its press.
    void noPermissionRefusesEverything_data() { noChannelsRefuseEverything_data(); }
    void noPermissionRefusesEverything()
    {
        QFETCH(Source, source);
        TrxRig rig;
        prepareFor(rig, source, 0);
        rig.setFreq(0, 7100000.0);
        QVERIFY(!rig.enable.isTxEnabled(0));
        rig.log.clear();
        press(rig, source, 0, true);
        QVERIFY(!rig.trx.isTX(0));
        QVERIFY(!rig.trx.isTone(0));
        QVERIFY(rig.log.only({ "mox(", "tone(", "moxChacked", "hub." }).isEmpty());
        rig.setFreq(0, kInBand);
        press(rig, source, 0, true);
        if (source != Source::ANY)
            QVERIFY(source == Source::Tune ? rig.trx.isTone(0) : rig.trx.isTX(0));
    }

    void indicesAboveOneAreRefused()
    {
        TrxRig rig;
        for (Source s : { Source::GUI, Source::ECoder, Source::COM, Source::COM2, Source::FootSw, Source::ANY,
                 Source::Serial2, Source::Tune }) {
            press(rig, s, 2, true);
            press(rig, s, 2, false);
        }
        rig.trx.setPtt_SecondaryKey(2, true);
        rig.trx.setModulation(2, DeviceFunctionsAbstract::CW);
        rig.trx.setVoxAvalible(2, true);
        rig.trx.setDrive(2, 1.0f);
        QVERIFY(rig.log.all().isEmpty());
        QVERIFY(!rig.trx.isMox());
        QVERIFY(!rig.trx.isTX(2));
        QVERIFY(!rig.trx.isTone(2));
        QVERIFY(!rig.trx.txAvalible(2));
        QVERIFY(!rig.trx.voxAvalible(2));
        QCOMPARE(rig.trx.drive(2), 0.0f);
        QCOMPARE(rig.trx.tuneDrive(2), 0.0f);
    }

    void queries()
    {
        TrxRig rig;
        QCOMPARE(rig.trx.txTranceiver(), -1);
        QCOMPARE(rig.trx.txToneTranceiver(), -1);
        QCOMPARE(rig.trx.currentTranceiver(), -1);
        QVERIFY(rig.trx.txAvalible(0));
        QVERIFY(rig.trx.txAvalible(1));
        rig.setFreq(1, 7100000.0);
        QVERIFY(!rig.trx.txAvalible(1));
        rig.trx.setReceivers(1);
        rig.setFreq(1, kInBand);
        QVERIFY(!rig.trx.txAvalible(1));
        rig.trx.setTone_GUI(0, true);
        QCOMPARE(rig.trx.txToneTranceiver(), 0);
        QCOMPARE(rig.trx.currentTranceiver(), 0);
        QVERIFY(rig.trx.isTone());
        QVERIFY(!rig.trx.isMox());
        rig.trx.setDrive(1, 0.25f);
        rig.trx.setTuneDrive(0, 0.5f);
        QCOMPARE(rig.trx.drive(1), 0.25f);
        QCOMPARE(rig.trx.drive(0), 0.0f);
        QCOMPARE(rig.trx.tuneDrive(0), 0.5f);
    }

    // The return to receive, in order; then, always, the three states and the key-up. Here
    // the hub's mode of channel 0 changed to NFM during the hold and the monitor was put in
    // TUNE mode with its switch on, so both monitor steps show.
    void returnEmitsExactly()
    {
        TrxRig rig;
        rig.trx.setPtt_COM(0, true);
        rig.dsp.modes[0] = DeviceFunctionsAbstract::NFM;
        rig.mon.setMonEnable(true);
        rig.mon.setToneMode(true);
        rig.log.clear();
        rig.trx.setPtt_COM(0, false);
        const QStringList expected { "hub.setTxMute", "moxChacked(0,0)", "moxEnable(0,1)", "trxLock(0,0)",
            "trxLock(1,0)", "hub.setRxTxMode(0,0)",
            "hub.setMonitorEnable(1)", "monChanged(1)", // monitor mode: NFM, still in TUNE mode
            "hub.setMonitorEnable(1)", "monChanged(0)", // out of TUNE mode
            "mox(0)",
            "hub.setVacPtt(0)", "hub.setMonitorEnable(1)", "monChanged(0)", // VAC off
            "cwState(1,0)", "hub.setTxCwInSsb(0)", "key(0)", "paddle(0,0)" };
        QCOMPARE(rig.log.all(), expected);
        QCOMPARE(rig.keyer.calls().size(), 2);
    }

    // With the hub's mode CW on the transmitting channel the return is immediate and nothing is
    // faded, whatever the delay.
    void cwReturnsAtOnce()
    {
        TrxRig rig;
        rig.setMode(0, DeviceFunctionsAbstract::CW);
        rig.trx.setTimeoutTxToRx(500);
        rig.trx.setPtt_COM(0, true);
        rig.log.clear();
        rig.trx.setPtt_COM(0, false);
        QVERIFY(!rig.trx.isMox());
        QVERIFY(!rig.log.contains("hub.setTxMute"));
        QCOMPARE(rig.log.count("mox(0)"), 1);
        // It is the hub's mode that counts, on the transmitting channel: channel 1 in CW on
        // the hub with channel 0 transmitting still fades.
        rig.setMode(0, DeviceFunctionsAbstract::USB);
        rig.dsp.modes[1] = DeviceFunctionsAbstract::CW;
        rig.trx.setTimeoutTxToRx(0);
        rig.trx.setPtt_COM(0, true);
        rig.log.clear();
        rig.trx.setPtt_COM(0, false);
        QCOMPARE(rig.log.all().value(0), QStringLiteral("hub.setTxMute"));
        rig.trx.setPtt_COM(1, true);
        rig.log.clear();
        rig.trx.setPtt_COM(1, false);
        QVERIFY(!rig.log.contains("hub.setTxMute"));
        QVERIFY(!rig.trx.isMox());
    }

    // With a delay the return goes through the queued startTimeout(): nothing happens until
    // the event loop runs.
    void delayedReturnIsQueued()
    {
        TrxRig rig;
        rig.trx.setTimeoutTxToRx(20);
        QSignalSpy startTimeout(&rig.trx, &TrxControl::startTimeout);
        rig.trx.setPtt_COM(0, true);
        rig.log.clear();
        rig.trx.setPtt_COM(0, false);
        QCOMPARE(startTimeout.count(), 1);
        QCOMPARE(rig.log.all(), (QStringList { "hub.setTxMute" }));
        QVERIFY(rig.trx.isTX(0));
        QTRY_VERIFY_WITH_TIMEOUT(!rig.trx.isMox(), 5000);
        QCOMPARE(rig.log.count("mox(0)"), 1);
    }

    void delayIsCapped()
    {
        // The stored delay shows in how long the return waits: see the timing test. Here only
        // that negative values mean none.
        TrxRig rig;
        rig.trx.setTimeoutTxToRx(-5);
        rig.trx.setPtt_COM(0, true);
        rig.trx.setPtt_COM(0, false);
        QVERIFY(!rig.trx.isMox());
    }

    void tuneDuringMoxIsDropped()
    {
        TrxRig rig;
        rig.trx.setPtt_COM(0, true);
        rig.log.clear();
        rig.trx.setTone_GUI(0, true);
        rig.trx.setTone_GUI(1, true);
        QVERIFY(rig.log.all().isEmpty());
        QVERIFY(!rig.trx.isTone());
        rig.trx.setPtt_COM(0, false);
        // Not stored: the press now starts TUNE.
        rig.trx.setTone_GUI(0, true);
        QVERIFY(rig.trx.isTone(0));
    }

    // TUNE on: the other channels locked, the keyer off, the tune frequency (no XIT), the hub
    // switched and in tune mode, the monitor in TUNE mode, and device control.
    void tuneOn()
    {
        TrxRig rig;
        rig.enable.setXit(0, 500.0);
        rig.mon.setMonEnable(true);
        rig.log.clear();
        rig.trx.setTone_GUI(0, true);
        QCOMPARE(rig.log.all(),
            (QStringList { "trxLock(1,1)", "cwState(0,0)", "hub.setTxCwInSsb(0)", "txFreq(14100000.0)",
                "hub.setActiveTransmitter(0,1)", "hub.setRxTxMode(1,0)", "hub.setTxToneMode(1)",
                "hub.setMonitorEnable(1)", "monChanged(1)", "tone(1)" }));
        QVERIFY(rig.trx.isTone(0));
        QVERIFY(!rig.trx.isMox());
    }

    void tuneOff()
    {
        TrxRig rig;
        rig.mon.setMonEnable(true);
        rig.trx.setTone_GUI(0, true);
        rig.log.clear();
        rig.trx.setTone_GUI(0, false);
        QCOMPARE(rig.log.all(),
            (QStringList { "hub.setTxMute", "toneChacked(0,0)", "moxEnable(0,1)", "trxLock(0,0)", "trxLock(1,0)",
                "hub.setTxToneMode(0)", "hub.setRxTxMode(0,0)", "hub.setMonitorEnable(1)", "monChanged(1)",
                "tone(0)", "hub.setVacPtt(0)", "cwState(1,0)", "hub.setTxCwInSsb(0)", "key(0)", "paddle(0,0)" }));
        QVERIFY(!rig.trx.isTone());
    }

    // A TUNE press on the other channel during TUNE is stored only; the first ends alone.
    void tuneOnTheOtherChannelIsStored()
    {
        TrxRig rig;
        rig.trx.setTone_GUI(0, true);
        rig.log.clear();
        rig.trx.setTone_GUI(1, true);
        QVERIFY(rig.log.all().isEmpty());
        rig.trx.setTone_GUI(0, false);
        QVERIFY(!rig.trx.isTone());
        QCOMPARE(rig.log.count("tone(0)"), 1);
        rig.trx.setTone_GUI(1, false);
        rig.trx.setTone_GUI(1, true);
        QVERIFY(rig.trx.isTone(1));
    }

    // During TUNE every PTT source and keyer input is dropped and nothing of it is stored.
    void duringTuneEverythingIsDropped_data()
    {
        QTest::addColumn<int>("input");
        QTest::addColumn<QString>("after");
        const char* rows[] = { "GUI 0", "ECoder 0", "COM 0", "COM2 0", "FootSw 0", "GUI 1", "ECoder 1", "COM 1",
            "COM2 1", "FootSw 1", "ANY 0", "PB", "MH31", "CW key", "VOX", "serial PTT 1", "serial PTT 2 on 0",
            "serial PTT 2 on 1", "serial key", "serial paddle", "serial key 2", "serial paddle 2", "CAT key",
            "CAT paddle", "ECoder key", "ECoder paddle", "dash", "dot" };
        for (int i = 0; i < int(sizeof(rows) / sizeof(rows[0])); ++i)
            QTest::newRow(rows[i]) << i << QString::fromLatin1(rows[i]);
    }
    void duringTuneEverythingIsDropped()
    {
        QFETCH(int, input);
        TrxRig rig;
        rig.setBreakIn(true);
        rig.trx.setVoxAvalible(0, true);
        TrxRig::settle(60);
        rig.trx.setTone_GUI(0, true);
        rig.log.clear();
        rig.keyer.clear();
        TrxControl& t = rig.trx;
        const auto apply = [&](bool on) {
            switch (input) {
            case 0: t.setPtt_GUI(0, on); break;
            case 1: t.setPtt_ECoder(0, on); break;
            case 2: t.setPtt_COM(0, on); break;
            case 3: t.setPtt_COM2(0, on); break;
            case 4: t.setPtt_FootSw(0, on); break;
            case 5: t.setPtt_GUI(1, on); break;
            case 6: t.setPtt_ECoder(1, on); break;
            case 7: t.setPtt_COM(1, on); break;
            case 8: t.setPtt_COM2(1, on); break;
            case 9: t.setPtt_FootSw(1, on); break;
            case 10: t.setPtt_ANY(0, on); break;
            case 11: t.setPtt_PB(on); break;
            case 12: t.setPtt_MH31(on); break;
            case 13: t.setPtt_CW(on); break;
            case 14: t.setPtt_VOX(on); break;
            case 15: t.setPtt_SecondaryKey(0, on); break;
            case 16: t.setPtt_SecondaryKey2(0, on); break;
            case 17: t.setPtt_SecondaryKey2(1, on); break;
            case 18: t.setKeyer_SecondaryKey(0, on); break;
            case 19: t.setKeyer_SecondaryKey(0, on, false); break;
            case 20: t.setKeyer_SecondaryKey2(0, on); break;
            case 21: t.setKeyer_SecondaryKey2(0, on, false); break;
            case 22: t.setKeyer_CAT(0, on); break;
            case 23: t.setKeyer_CAT(0, on, false); break;
            case 24: t.setKeyer_ECoder(0, on); break;
            case 25: t.setKeyer_ECoder(0, on, false); break;
            case 26: t.setDash(on); break;
            default: t.setDot(on); break;
            }
        };
        apply(true);
        QVERIFY2(rig.log.only({ "mox", "tone", "trxLock", "hub.", "key", "paddle", "cwState" }).isEmpty(),
            qPrintable(rig.log.all().join(' ')));
        QVERIFY(rig.keyer.calls().isEmpty());
        QVERIFY(rig.trx.isTone(0));
        QVERIFY(!rig.trx.isMox());
        // Nothing was stored: TUNE ends alone, and the same input afterwards acts.
        rig.trx.setTone_GUI(0, false);
        QVERIFY(!rig.trx.isTone());
        rig.log.clear();
        rig.keyer.clear();
        apply(true);
        if (input <= 17) {
            if (input != 10)
                QVERIFY2(rig.trx.isMox(), "the press was stored during TUNE");
        } else {
            QVERIFY2(!rig.log.only({ "keyerProg" }).isEmpty(), "the key state was stored during TUNE");
        }
    }

    // The VOX channel: with one channel, channel 0 when VOX may key it in a voice mode; with
    // two, channel 0 first, else the highest that may.
    void voxChannel_data()
    {
        QTest::addColumn<unsigned>("receivers");
        QTest::addColumn<bool>("vox0");
        QTest::addColumn<bool>("vox1");
        QTest::addColumn<int>("mode0");
        QTest::addColumn<int>("mode1");
        QTest::addColumn<int>("expected");
        using M = DeviceFunctionsAbstract;
        QTest::newRow("1 ch, VOX, USB") << 1u << true << false << int(M::USB) << int(M::USB) << 0;
        QTest::newRow("1 ch, VOX, AM") << 1u << true << false << int(M::AM) << int(M::USB) << 0;
        QTest::newRow("1 ch, VOX, CW") << 1u << true << false << int(M::CW) << int(M::USB) << -1;
        QTest::newRow("1 ch, VOX on 1 only") << 1u << false << true << int(M::USB) << int(M::USB) << -1;
        QTest::newRow("1 ch, no VOX") << 1u << false << false << int(M::USB) << int(M::USB) << -1;
        QTest::newRow("2 ch, both, voice") << 2u << true << true << int(M::LSB) << int(M::USB) << 0;
        QTest::newRow("2 ch, 0 in DIGU") << 2u << true << true << int(M::DIGU) << int(M::NFM) << 1;
        QTest::newRow("2 ch, 1 only") << 2u << false << true << int(M::USB) << int(M::SAM) << 1;
        QTest::newRow("2 ch, 1 only, WFM") << 2u << false << true << int(M::USB) << int(M::WFM) << -1;
        QTest::newRow("2 ch, 0 only, DSB") << 2u << true << false << int(M::DSB) << int(M::USB) << 0;
        QTest::newRow("2 ch, none") << 2u << false << false << int(M::USB) << int(M::USB) << -1;
        QTest::newRow("2 ch, both, DRM and DIGL") << 2u << true << true << int(M::DRM) << int(M::DIGL) << -1;
    }
    void voxChannel()
    {
        QFETCH(unsigned, receivers);
        QFETCH(bool, vox0);
        QFETCH(bool, vox1);
        QFETCH(int, mode0);
        QFETCH(int, mode1);
        QFETCH(int, expected);
        TrxRig rig(receivers);
        rig.trx.setVoxAvalible(0, vox0);
        rig.trx.setVoxAvalible(1, vox1);
        rig.setMode(0, Mode(mode0));
        rig.setMode(1, Mode(mode1));
        QCOMPARE(rig.trx.voxTranceiver(), expected);
        rig.trx.setPtt_VOX(true);
        QCOMPARE(rig.trx.txTranceiver(), expected);
    }

    // VOX never keys without permission to, nor in CW, DIGL, DIGU, WFM or DRM.
    void voxDropped_data()
    {
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<int>("mode");
        using M = DeviceFunctionsAbstract;
        QTest::newRow("not allowed") << false << int(M::USB);
        for (M::Mode m : { M::CW, M::DIGL, M::DIGU, M::WFM, M::DRM })
            QTest::newRow(qPrintable(QStringLiteral("mode %1").arg(int(m)))) << true << int(m);
    }
    void voxDropped()
    {
        QFETCH(bool, allowed);
        QFETCH(int, mode);
        TrxRig rig(1);
        rig.trx.setVoxAvalible(0, allowed);
        rig.setMode(0, Mode(mode));
        rig.log.clear();
        rig.trx.setPtt_VOX(true);
        QVERIFY(rig.log.all().isEmpty());
        QVERIFY(!rig.trx.isMox());
        // Not stored: once allowed in a voice mode it keys.
        rig.trx.setVoxAvalible(0, true);
        rig.setMode(0, DeviceFunctionsAbstract::USB);
        rig.trx.setPtt_VOX(true);
        QVERIFY(rig.trx.isTX(0));
    }

    // VOX stays off a channel while the other one transmits, like every other source.
    void voxDoesNotTakeASecondChannel()
    {
        TrxRig rig;
        rig.setMode(0, DeviceFunctionsAbstract::CW);
        rig.trx.setVoxAvalible(1, true);
        QCOMPARE(rig.trx.voxTranceiver(), 1);
        rig.trx.setPtt_COM(0, true);
        rig.log.clear();
        rig.trx.setPtt_VOX(true);
        QVERIFY(rig.log.all().isEmpty());
        QVERIFY(rig.trx.isTX(0));
        QVERIFY(!rig.trx.isTX(1));
    }

    void voxAllowed()
    {
        TrxRig rig;
        QSignalSpy voxEnabled(&rig.trx, &TrxControl::voxEnabled);
        QVERIFY(!rig.trx.voxAvalible());
        rig.trx.setVoxAvalible(1, true);
        rig.trx.setVoxAvalible(1, true);
        QCOMPARE(voxEnabled.count(), 1);
        QVERIFY(rig.trx.voxAvalible());
        QVERIFY(rig.trx.voxAvalible(1));
        QVERIFY(!rig.trx.voxAvalible(0));
        rig.trx.setVoxAvalible(true);
        QCOMPARE(voxEnabled.count(), 2);
        QCOMPARE(voxEnabled.last(), (QList<QVariant> { 0u, true }));
        rig.trx.setVoxAvalible(false);
        QCOMPARE(voxEnabled.count(), 4);
        QCOMPARE(voxEnabled.at(2), (QList<QVariant> { 0u, false }));
        QCOMPARE(voxEnabled.at(3), (QList<QVariant> { 1u, false }));
        // A channel out of use does not count.
        rig.trx.setVoxAvalible(1, true);
        rig.trx.setReceivers(1);
        QVERIFY(!rig.trx.voxAvalible());
        QVERIFY(rig.trx.voxAvalible(1));
    }

    // The device's CW key (USB, break-in on) marks the channel as transmitting and tells the
    // host, but does not switch the transceiver: it keys itself in break-in.
    void cwKeyTakes()
    {
        TrxRig rig;
        rig.setBreakIn(true);
        TrxRig::settle(60);
        rig.log.clear();
        rig.trx.setPtt_CW(true);
        QCOMPARE(rig.log.all(),
            (QStringList { "hub.setMonitorEnable(0)", "monChanged(0)", "moxChacked(0,1)", "moxEnable(0,0)",
                "hub.setVacPtt(0)", "cwState(1,1)", "hub.setTxCwInSsb(1)", "txFreq(14100700.0)",
                "hub.setActiveTransmitter(0,1)", "hub.setRxTxMode(1,0)" }));
        QVERIFY(rig.trx.isTX(0));
        QVERIFY(rig.trx.txFromCW());
        rig.trx.setPtt_CW(false);
        QVERIFY(!rig.trx.txFromCW());
        QCOMPARE(rig.log.count("mox(0)"), 1);
    }

    // The key's release: in USB faded and after the delay, in CW at once.
    void cwKeyRelease_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("faded");
        QTest::newRow("USB") << int(DeviceFunctionsAbstract::USB) << true;
        QTest::newRow("LSB") << int(DeviceFunctionsAbstract::LSB) << true;
        QTest::newRow("CW") << int(DeviceFunctionsAbstract::CW) << false;
    }
    void cwKeyRelease()
    {
        QFETCH(int, mode);
        QFETCH(bool, faded);
        TrxRig rig;
        rig.setBreakIn(true);
        rig.setMode(0, Mode(mode));
        rig.trx.setTimeoutTxToRx(30);
        rig.trx.setPtt_CW(true);
        QVERIFY(rig.trx.isTX(0));
        rig.log.clear();
        rig.trx.setPtt_CW(false);
        QCOMPARE(rig.log.contains("hub.setTxMute"), faded);
        QCOMPARE(rig.trx.isMox(), faded);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.trx.isMox(), 5000);
        QCOMPARE(rig.log.only({ "moxChacked", "moxEnable", "trxLock", "hub.setRxTxMode", "mox(" }),
            (QStringList { "moxChacked(0,0)", "moxEnable(0,1)", "trxLock(0,0)", "trxLock(1,0)",
                "hub.setRxTxMode(0,0)", "mox(0)" }));
    }

    // A straight key held (its keyDown) keeps the device's CW key out.
    void cwKeyRefusedWhileKeyDown()
    {
        TrxRig rig;
        rig.setBreakIn(true);
        rig.trx.setKeyer_CAT(0, true);
        rig.log.clear();
        rig.trx.setPtt_CW(true);
        QVERIFY(rig.log.all().isEmpty());
        QVERIFY(!rig.trx.isMox());
        rig.trx.setKeyer_CAT(0, false);
        rig.trx.setPtt_CW(true);
        QVERIFY(rig.trx.isTX(0));
        rig.trx.setPtt_CW(false);
        // The first serial port's straight key likewise.
        rig.trx.setKeyer_SecondaryKey(0, true);
        rig.trx.setPtt_CW(true);
        QVERIFY(!rig.trx.isMox());
        rig.trx.setKeyer_SecondaryKey(0, false);
        rig.trx.setPtt_CW(true);
        QVERIFY(rig.trx.isTX(0));
    }

    // The key needs a CW-capable mode with break-in.
    void cwKeyNeedsBreakIn_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("breakIn");
        QTest::addColumn<bool>("takes");
        using M = DeviceFunctionsAbstract;
        QTest::newRow("USB, break-in") << int(M::USB) << true << true;
        QTest::newRow("LSB, break-in") << int(M::LSB) << true << true;
        QTest::newRow("CW, break-in") << int(M::CW) << true << true;
        QTest::newRow("CW, no break-in") << int(M::CW) << false << false;
        QTest::newRow("AM, break-in") << int(M::AM) << true << false;
        QTest::newRow("DIGU, break-in") << int(M::DIGU) << true << false;
    }
    void cwKeyNeedsBreakIn()
    {
        QFETCH(int, mode);
        QFETCH(bool, breakIn);
        QFETCH(bool, takes);
        TrxRig rig;
        rig.setBreakIn(breakIn);
        rig.setMode(0, Mode(mode));
        rig.trx.setPtt_CW(true);
        QCOMPARE(rig.trx.isTX(0), takes);
    }

    // Beside another holder the key is only stored: the others see it, so the return waits
    // for it; its release after theirs ends the transmission.
    void cwKeyBesideAnotherHolder()
    {
        TrxRig rig;
        rig.setBreakIn(true);
        rig.trx.setPtt_COM(0, true);
        rig.log.clear();
        rig.trx.setPtt_CW(true);
        QVERIFY(rig.log.all().isEmpty());
        rig.trx.setPtt_COM(0, false);
        QVERIFY(rig.trx.isTX(0));
        QVERIFY(!rig.log.contains("mox(0)"));
        rig.trx.setPtt_CW(false);
        QVERIFY(!rig.trx.isMox());
        QCOMPARE(rig.log.count("mox(0)"), 1);
        // Released while the other still holds: it stays only stored, so its release neither
        // fades the other's transmission nor lifts the key.
        rig.trx.setPtt_COM(0, true);
        rig.trx.setPtt_CW(true);
        rig.log.clear();
        rig.trx.setPtt_CW(false);
        QVERIFY(rig.log.all().isEmpty());
        QVERIFY(rig.trx.isTX(0));
        rig.trx.setPtt_COM(0, false);
        QVERIFY(!rig.trx.isMox());
    }

    // Joins on a channel with a CW-capable mode and break-in (USB here). Beside the device's
    // CW key a source takes the keying from the transceiver's keyer (CW state and CW in SSB
    // off; the host's cable PTT sources also bring the VAC in); beside the host's button a host
    // source tells the host, by its own rule of the flags that must be clear.
    void breakInJoins_data()
    {
        QTest::addColumn<Source>("source");
        QTest::addColumn<Source>("first"); // holds the channel before the source joins
        QTest::addColumn<Source>("third"); // also holds it, or the source itself for none
        QTest::addColumn<QStringList>("expected");
        const QStringList keyer { "cwState(0,0)", "hub.setTxCwInSsb(0)" };
        QTest::newRow("CW key, ECoder joins") << Source::ECoder << Source::CWKey << Source::ECoder
                                              << keyer + QStringList { "hub.setVacPtt(0)" };
        QTest::newRow("CW key, COM joins") << Source::COM << Source::CWKey << Source::COM
                                           << keyer + QStringList { "hub.setVacPtt(1)" };
        QTest::newRow("CW key, COM2 joins") << Source::COM2 << Source::CWKey << Source::COM2
                                            << keyer + QStringList { "hub.setVacPtt(1)" };
        QTest::newRow("CW key, FootSw joins") << Source::FootSw << Source::CWKey << Source::FootSw
                                              << keyer + QStringList { "hub.setVacPtt(0)" };
        QTest::newRow("CW key, PB joins") << Source::PB << Source::CWKey << Source::PB << keyer;
        const QStringList told { "moxChacked(0,1)", "moxEnable(0,0)" };
        for (Source s : { Source::ECoder, Source::COM, Source::COM2, Source::FootSw }) {
            QTest::addRow("button, %s joins", qPrintable(sourceName(s))) << s << Source::GUI << s << told;
            // The hand microphone keeps only the encoder out.
            QTest::addRow("button and MH31, %s joins", qPrintable(sourceName(s)))
                << s << Source::GUI << Source::MH31 << (s == Source::ECoder ? QStringList() : told);
        }
        QTest::newRow("button and COM2, COM joins") << Source::COM << Source::GUI << Source::COM2 << QStringList();
        QTest::newRow("button and COM, COM2 joins") << Source::COM2 << Source::GUI << Source::COM << QStringList();
        QTest::newRow("button and foot switch, ECoder joins")
            << Source::ECoder << Source::GUI << Source::FootSw << QStringList();
    }
    void breakInJoins()
    {
        QFETCH(Source, source);
        QFETCH(Source, first);
        QFETCH(Source, third);
        QFETCH(QStringList, expected);
        TrxRig rig;
        rig.setBreakIn(true);
        press(rig, first, 0, true);
        QVERIFY(rig.trx.isTX(0));
        if (third != source)
            press(rig, third, 0, true);
        rig.log.clear();
        press(rig, source, 0, true);
        QCOMPARE(rig.log.only({ "cwState", "hub.setTxCwInSsb", "hub.setVacPtt", "moxChacked", "moxEnable", "mox(" }),
            expected);
        QVERIFY(rig.trx.isTX(0));
    }

    // VOX does not block the CW key; the key's release leaves VOX holding.
    void cwKeyBesideVox()
    {
        TrxRig rig;
        rig.setBreakIn(true);
        rig.trx.setVoxAvalible(0, true);
        rig.trx.setVoxTimeout(0);
        rig.trx.setPtt_VOX(true);
        rig.trx.setPtt_CW(true);
        QVERIFY(rig.trx.isTX(0));
        QVERIFY(rig.trx.txFromCW());
        rig.trx.setPtt_CW(false);
        QVERIFY(rig.trx.isTX(0));
        rig.trx.setPtt_VOX(false);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.trx.isMox(), 5000);
    }

    // Device control, the root and the serial keyer connect by signature text, with the types
    // as they write them; each must resolve.
    void signaturesTheCallersConnect()
    {
        TrxRig rig;
        QObject sink;
        const char* const signalTexts[] = { SIGNAL(txFreq(double)), SIGNAL(mox(bool)), SIGNAL(tone(bool)),
            SIGNAL(cwState(SDR::CwParam)), SIGNAL(moxChacked(quint32, bool)), SIGNAL(moxEnable(uint, bool)),
            SIGNAL(trxLock(uint, bool)), SIGNAL(keyerProg(uint, bool)), SIGNAL(keyerProg(uint, bool, bool)) };
        for (const char* signal : signalTexts)
            QVERIFY2(QObject::connect(&rig.trx, signal, &sink, SLOT(deleteLater())), signal);
        QVERIFY(QObject::connect(&rig.mon, SIGNAL(monChanged(bool)), &sink, SLOT(deleteLater())));
        QVERIFY(QObject::connect(&rig.enable, SIGNAL(trxEnable(uint, bool)), &sink, SLOT(deleteLater())));
        const char* const slotTexts[] = { "setVoxTimeout(int)", "setDigLOffset(int)", "setDigUOffset(int)",
            "setPtt_SecondaryKey(uint,bool)", "setPtt_SecondaryKey2(uint,bool)", "setKeyer_SecondaryKey(uint,bool)",
            "setKeyer_SecondaryKey(uint,bool,bool)", "setKeyer_SecondaryKey2(uint,bool)",
            "setKeyer_SecondaryKey2(uint,bool,bool)", "setCw(SDR::CwParam)" };
        for (const char* slot : slotTexts)
            QVERIFY2(rig.trx.metaObject()->indexOfSlot(QMetaObject::normalizedSignature(slot)) >= 0, slot);
        QVERIFY(rig.mon.metaObject()->indexOfSlot("setDoVoicePlay(bool)") >= 0);
    }

    void unknownModeIsRefused()
    {
        TrxRig rig;
        zvtest::MessageCapture capture;
        rig.trx.setModulation(0, Mode(42));
        QVERIFY(capture.contains(QStringLiteral("unknown mode")));
        QVERIFY(rig.log.all().isEmpty());
        rig.trx.setPtt_COM(0, true);
        QCOMPARE(rig.log.last("hub.setVacPtt"), QStringLiteral("hub.setVacPtt(1)")); // still USB
    }
};

QTEST_MAIN(TestTrxSwitching)
#include "test_trx_switching.moc"
