// Transmit/receive control against the real DSP hub behind its adapter: a round keyed by the
// transceiver's CW key sets CW-in-SSB in the hub's transmitter, and a COM round ends in
// receive with it cleared.
#include <QSignalSpy>
#include <QtTest>

#include "TrxFixture.h"
#include "source/Dsp/hub/HubAccess.h"

using namespace trxtest;

class TestTrxRealHub : public QObject
{
    Q_OBJECT

private slots:
    void comRoundEndsInReceive()
    {
        hubtest::Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        EventLog log;
        TestFunctions functions;
        functions.bands = regionOneBands();
        MonControl mon(hub.trxDsp());
        TrxEnableControl enable(&functions);
        TrxControl trx(&enable, hub.trxDsp(), &mon);
        RecordingCwControl keyer(log);
        trx.setCwControl(&keyer);
        trx.setReceivers(2);
        DspTestAccess::setReceiverMode(hub, 0, DeviceFunctionsAbstract::USB);
        for (unsigned ch : { 0u, 1u }) {
            trx.setModulation(ch, DeviceFunctionsAbstract::USB);
            enable.setDdsFreq(ch, 0, kInBand);
            enable.setDdsFreq(ch, 1, kInBand);
        }
        SDR::CwParam cw;
        cw.breakIn = true;
        trx.setCw(cw);
        QSignalSpy mox(&trx, &TrxControl::mox);
        QSignalSpy playing(&hub, &DspZavrin2DX::sTxVoicePlaying);

        // The transceiver's key in USB with break-in: CW in SSB reaches the transmitter.
        trx.setPtt_CW(true);
        TrxRig::settle();
        QVERIFY(trx.txFromCW());
        QVERIFY(hub.isTxCwInSsb());
        QVERIFY(DspTestAccess::rxTxMode(hub));
        trx.setPtt_CW(false);
        QVERIFY(TrxRig::waitFor([&] { return !DspTestAccess::rxTxMode(hub); }));
        QVERIFY(!hub.isTxCwInSsb());

        // A COM round on channel 0 (the key's return has emitted mox(false)).
        mox.clear();
        playing.clear();
        hub.setTxCwInSsb(true);
        trx.setPtt_COM(0, true);
        TrxRig::settle();
        QCOMPARE(mox.count(), 1);
        QCOMPARE(mox.last().value(0).toBool(), true);
        QVERIFY(DspTestAccess::rxTxMode(hub));
        QCOMPARE(DspTestAccess::activeTransmitter(hub), 0ull);
        QVERIFY(!hub.isTxCwInSsb());
        std::vector<COMPLEX> in(200, COMPLEX { 0.1, 0.1 });
        std::vector<COMPLEX> out(200);
        QVERIFY(hub.processTx(in, out));
        trx.setPtt_COM(0, false);
        QVERIFY(TrxRig::waitFor([&] { return mox.count() == 2; }));
        QCOMPARE(mox.last().value(0).toBool(), false);
        QVERIFY(!DspTestAccess::rxTxMode(hub));
        QVERIFY(!hub.isTxCwInSsb());
        QVERIFY(!trx.isMox());
        QCOMPARE(playing.count(), 1);
        QCOMPARE(playing.first().value(0).toBool(), false);
    }
};

QTEST_MAIN(TestTrxRealHub)
#include "test_trx_real_hub.moc"
