// The host's setters through the root: what reaches the transceiver on the wire, the zone rule
// of the receive frequency, the wide-filter rule, the CW record, the microphone mirrors, the
// PTT permission, the DIG boxes following the receive filter, and the settings hand-over.
#include <QCheckBox>
#include <QSettings>
#include <QTemporaryDir>

#include <functional>

#include "Control/Control.h"
#include "Control/MicrophoneZavrin2.h"
#include "Control/TrxControl.h"
#include "Dsp/Dsp.h"
#include "FunctionsZavrin2DX.h"
#include "RootSim.h"
#include "source/Control/control/ControlWire.h"

using namespace roottest;
using controltest::codes;
using controltest::le32;
using controltest::le64;
using controltest::ofCode;
using controltest::received;

namespace
{
// One row of the wire table: the root call and the last command of its code as the
// transceiver must receive it, transcribed from the documented table.
struct WireRow {
    const char* name;
    std::function<void(Zavrin2DX&)> call;
    quint16 code;
    quint32 argument;
    QByteArray payload;
};

QByteArray words(std::initializer_list<quint32> values)
{
    QByteArray b;
    for (quint32 v : values) {
        uchar w[4];
        qToLittleEndian<quint32>(v, w);
        b.append(reinterpret_cast<const char*>(w), 4);
    }
    return b;
}

const std::vector<WireRow>& wireRows()
{
    static const std::vector<WireRow> rows = {
        { "setRxFreq(0, 14.2 MHz)", [](Zavrin2DX& r) { r.setRxFreq(0, 14200000); }, 0x0008, 0, words({ 142000000, 0 }) },
        { "setRxFreq(0, 200 MHz)", [](Zavrin2DX& r) { r.setRxFreq(0, 200e6); }, 0x0008, 0, words({ 1600000000, 0 }) },
        { "setRxFreq(1, 7.1 MHz)", [](Zavrin2DX& r) { r.setRxFreq(1, 7100000); }, 0x0008, 1, words({ 71000000, 0 }) },
        { "setPreamp(3)", [](Zavrin2DX& r) { r.setPreamp(3); }, 0x0005, 0, words({ 3 }) },
        { "setDrive(0, 50)", [](Zavrin2DX& r) { r.setDrive(0, 50); }, 0x0017, 0, words({ 127 }) },
        { "setMonValue(50)", [](Zavrin2DX& r) { r.setMonValue(50); }, 0x0019, 0, words({ 127 }) },
        { "setMicId(0, 1)", [](Zavrin2DX& r) { r.setMicId(0, 1); }, 0x0021, 0, words({ 1 }) },
        { "setPA(0, true)", [](Zavrin2DX& r) { r.setPA(0, true); }, 0x0024, 0, words({ 1 }) },
        { "setVoxEnable(0, true)", [](Zavrin2DX& r) { r.setVoxEnable(0, true); }, 0x0026, 0, words({ 1 }) },
        { "setBandScope(true, 14.1 MHz, 2)", [](Zavrin2DX& r) { r.setBandScope(true, 14100000, 2); }, 0x0022, 0,
            QByteArray::fromHex("01020000") + QByteArray::fromHex("407d670800000000") },
    };
    return rows;
}
} // namespace

class TestRootSetters : public QObject
{
    Q_OBJECT
    std::unique_ptr<zvsim::SimControl> m_sim;

private slots:
    void init()
    {
        m_sim = controltest::freshSimulator();
        QVERIFY2(m_sim, "runs only inside the namespace runner");
    }

    void onTheWire_data()
    {
        QTest::addColumn<int>("row");
        for (std::size_t i = 0; i < wireRows().size(); ++i)
            QTest::newRow(wireRows()[i].name) << int(i);
    }
    void onTheWire()
    {
        QFETCH(int, row);
        const WireRow& w = wireRows()[std::size_t(row)];
        SimRig rig;
        QVERIFY(rig.root->open());
        QVERIFY(rig.root->start());
        QVERIFY(m_sim->clearLog());
        w.call(*rig.root);
        const auto sent = ofCode(received(*m_sim), w.code);
        QVERIFY2(!sent.empty(), qPrintable(codes(received(*m_sim))));
        QCOMPARE(sent.back().argument, w.argument);
        QCOMPARE(sent.back().payload.toHex(), w.payload.toHex());
        rig.root->close();
    }

    void cwParamSendsThirteenWords()
    {
        SimRig rig;
        QVERIFY(rig.root->open());
        QVERIFY(rig.root->start());
        QVERIFY(m_sim->clearLog());
        SDR::CwParam p = rig.root->cwParam();
        p.pitch = 650;
        rig.root->setCwParam(p);
        auto sent = ofCode(received(*m_sim), 0x0020);
        QCOMPARE(int(sent.size()), 1);
        QCOMPARE(sent[0].payload.size(), 13 * 4);
        QCOMPARE(rig.root->cwParam().pitch, quint16(650));
        // A change of the enable flag alone is no change of keyer settings.
        QVERIFY(m_sim->clearLog());
        p.enable = !p.enable;
        rig.root->setCwParam(p);
        QVERIFY(ofCode(received(*m_sim), 0x0020).empty());
        QCOMPARE(rig.root->cwParam().enable, !p.enable);
        rig.root->close();
    }

    void moxRoundTransmits()
    {
        SimRig rig;
        QVERIFY(rig.root->open());
        QVERIFY(rig.root->start());
        QVERIFY(rig.root->setRxFreq(0, 14200000));
        QTest::qWait(200);
        QVERIFY(m_sim->clearLog());
        zvsim::StreamCounters before;
        QVERIFY(m_sim->streamStats(before));
        rig.root->setTrxMode(0, 0, true);
        QTest::qWait(400);
        rig.root->setTrxMode(0, 0, false);
        QTest::qWait(200);
        const auto trx = ofCode(received(*m_sim), 0x0006);
        QVERIFY2(trx.size() >= 2, qPrintable(codes(received(*m_sim))));
        QCOMPARE(le32(trx.front().payload, 0), 1u);
        QCOMPARE(le32(trx.back().payload, 0), 0u);
        zvsim::StreamCounters after;
        QVERIFY(m_sim->streamStats(after));
        QVERIFY2(after.txReplies > before.txReplies + 30, "the transmit requests were answered");
        rig.root->close();
    }

    void secondReceiverRestartsStreaming()
    {
        SimRig rig;
        QVERIFY(rig.root->open());
        QVERIFY(rig.root->start());
        QVERIFY(m_sim->clearLog());
        rig.root->receiverEnabled(1, true);
        const auto sent = received(*m_sim);
        const auto ext = ofCode(sent, 0x0007);
        const auto stop = ofCode(sent, 0x0002);
        const auto start = ofCode(sent, 0x0001);
        QVERIFY2(!ext.empty() && stop.size() == 1 && start.size() == 1, qPrintable(codes(sent)));
        QVERIFY(ext.front().ns < stop[0].ns && stop[0].ns < start[0].ns);
        QCOMPARE(controltest::le16(start[0].payload, 36), quint16(2));
        rig.root->close();
    }

    void rxFreqZoneAndRefusals()
    {
        SimRig rig;
        QVERIFY(rig.root->open());
        QVERIFY(rig.root->start());
        QSignalSpy preamp(rig.root.get(), &DeviceAbstract::updatePreamp);
        QVERIFY(rig.root->setRxFreq(0, 80000000));
        QVERIFY(m_sim->clearLog());
        QVERIFY(rig.root->setRxFreq(0, 80000000));
        QVERIFY(ofCode(received(*m_sim), 0x0022).empty());
        QVERIFY(rig.root->setRxFreq(0, 80000001));
        QCOMPARE(int(ofCode(received(*m_sim), 0x0022).size()), 1);
        QVERIFY(m_sim->clearLog());
        QVERIFY(rig.root->setRxFreq(1, 144000000));
        QVERIFY(ofCode(received(*m_sim), 0x0022).empty());
        QCOMPARE(preamp.count(), 4);
        // An index past the receivers: false, nothing sent, no rule run.
        QVERIFY(m_sim->clearLog());
        QVERIFY(!rig.root->setRxFreq(2, 7000000));
        QVERIFY(received(*m_sim).empty());
        QCOMPARE(preamp.count(), 4);
        // The IQ writer takes the frequency for its header.
        QCOMPARE(A::iqFiles(*rig.root)[1].get_for_read()->frequency(), 144000000.0);
        rig.root->close();
    }

    void wideFilterRule_data()
    {
        QTest::addColumn<bool>("autoOn");
        QTest::addColumn<bool>("lpf");
        QTest::addColumn<bool>("bandScope");
        QTest::addColumn<bool>("expected");
        QTest::newRow("manual, wide") << false << true << false << true;
        QTest::newRow("manual, narrow") << false << false << true << false;
        QTest::newRow("auto, band scope on") << true << false << true << true;
    }
    void wideFilterRule()
    {
        QFETCH(bool, autoOn);
        QFETCH(bool, lpf);
        QFETCH(bool, bandScope);
        QFETCH(bool, expected);
        SimRig rig;
        // Device control knows the band scope once it sent it.
        QVERIFY(rig.root->open());
        QVERIFY(rig.root->start());
        rig.ui().chbAuto->setChecked(!autoOn);
        rig.ui().chbLpf->setChecked(!lpf);
        QSignalSpy preamp(rig.root.get(), &DeviceAbstract::updatePreamp);
        rig.ui().chbAuto->setChecked(autoOn);
        rig.ui().chbLpf->setChecked(lpf);
        QCOMPARE(preamp.count(), 2);
        rig.root->setBandScope(bandScope, 14100000, 2);
        QCOMPARE(preamp.count(), 3);
        QCOMPARE(rig.root->getAvalibleFunctions()->useLpf(), expected);
        rig.root->close();
    }

    void micMirrors()
    {
        SimRig rig;
        QSignalSpy mic(rig.root.get(), &DeviceAbstract::txMicId);
        QVERIFY(rig.root->setMicId(0, 2));
        QCOMPARE(emitted(mic), (QList<QList<QVariant>> { { 1u, 2u } }));
        mic.clear();
        QVERIFY(rig.root->setMicId(5, 1));
        QCOMPARE(emitted(mic), (QList<QList<QVariant>> { { 0u, 1u }, { 1u, 1u } }));
        QSignalSpy gain(rig.root.get(), &DeviceAbstract::txMicValue);
        QVERIFY(rig.root->setMicGain(1, -7));
        QCOMPARE(emitted(gain), (QList<QList<QVariant>> { { 0u, -7 } }));
        QSignalSpy tone(rig.root.get(), &DeviceAbstract::txToneDrive);
        QVERIFY(rig.root->setToneDrive(5, 40));
        QCOMPARE(emitted(tone), (QList<QList<QVariant>> { { 5u, 40u }, { 5u, 40u } }));
        tone.clear();
        QVERIFY(rig.root->setToneDrive(0, 30));
        QCOMPARE(tone.count(), 1);
        QVERIFY(rig.root->setTxFreq(1, 7000000));
        QVERIFY(!rig.root->setTxFreq(2, 7000000));
    }

    void pttNeedsPermission()
    {
        SimRig rig;
        QVERIFY(rig.root->open());
        QVERIFY(rig.root->start());
        TrxControl* trx = &A::trxControl(*rig.root);
        // Outside every amateur band no transmit is permitted: the press is dropped.
        QVERIFY(rig.root->setRxFreq(0, 10000000));
        rig.root->setTrxMode(0, 0, true);
        QTest::qWait(100);
        QVERIFY(!trx->isMox());
        QVERIFY(rig.root->setRxFreq(0, 14200000));
        rig.root->setTrxMode(0, 7, true);
        QTest::qWait(100);
        QVERIFY(!trx->isMox());
        rig.root->setTrxMode(0, 0, true);
        QTRY_VERIFY_WITH_TIMEOUT(trx->isMox(), 2000);
        // While transmitting a retune is held and still answered true.
        QVERIFY(m_sim->clearLog());
        QVERIFY(rig.root->setRxFreq(0, 14250000));
        QVERIFY(ofCode(received(*m_sim), 0x0008).empty());
        rig.root->setTrxMode(0, 0, false);
        QTRY_VERIFY_WITH_TIMEOUT(!trx->isMox(), 2000);
        rig.root->close();
    }

    void diglBoxesFollowTheFilter()
    {
        SimRig rig;
        Ui_Options& ui = rig.ui();
        ui.chbSynchDigl->setChecked(true);
        ui.chbSynchDigu->setChecked(true);
        rig.root->setDspMode(0, 0, DeviceFunctionsAbstract::DIGL);
        rig.root->setBandFilterIf(0, 0, -2700.9, -300.7);
        QCOMPARE(ui.sbDspTxDiglFreqLow->value(), 300);
        QCOMPARE(ui.sbDspTxDiglFreqHigh->value(), 2700);
        rig.root->setDspMode(1, 0, DeviceFunctionsAbstract::DIGU);
        rig.root->setBandFilterIf(1, 0, 250.6, 2950.2);
        QCOMPARE(ui.sbDspTxDiguFreqLow->value(), 250);
        QCOMPARE(ui.sbDspTxDiguFreqHigh->value(), 2950);
        // Both receivers in DIGL: receiver 1's filter is the one left in the boxes.
        rig.root->setDspMode(1, 0, DeviceFunctionsAbstract::DIGL);
        rig.root->setBandFilterIf(1, 0, -2500, -500);
        ui.chbSynchDigl->setChecked(false);
        ui.sbDspTxDiglFreqLow->setValue(100);
        ui.chbSynchDigl->setChecked(true);
        QCOMPARE(ui.sbDspTxDiglFreqLow->value(), 500);
        QCOMPARE(ui.sbDspTxDiglFreqHigh->value(), 2500);
    }

    void digOffsets()
    {
        SimRig rig;
        QSignalSpy offsets(rig.root.get(), &DeviceAbstract::sDigOffset);
        rig.ui().sbDspDiguOffset->setValue(1000);
        rig.ui().sbDspDiglOffset->setValue(1500);
        QCOMPARE(offsets.last(), (QList<QVariant> { -1500, 1000 }));
    }

    void settingsHandOver()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath("host.ini");
        {
            QSettings ini(path, QSettings::IniFormat);
            ini.beginGroup("Zavrin2");
            ini.setValue("ip_addr", "198.18.0.2");
            ini.setValue("port", 50003);
            ini.endGroup();
        }
        SimRig rig;
        QSettings ini(path, QSettings::IniFormat);
        rig.root->readSettings(&ini);
        QCOMPARE(rig.ui().sbPort->value(), 50003);
        QSettings written(folder.filePath("out.ini"), QSettings::IniFormat);
        rig.root->writeSettings(&written);
        written.sync();
        QCOMPARE(written.value("Zavrin2/port").toInt(), 50003);
        QVERIFY(written.contains("ControlZavrin2/path"));
    }
};

QTEST_MAIN(TestRootSetters)
#include "test_root_setters.moc"
