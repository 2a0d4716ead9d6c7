// The root's init on the fake host: what it builds and where, what it seeds, and how its
// connections carry the components' signals to the host, the root and each other.
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSignalSpy>
#include <QTabWidget>
#include <QThread>
#include <QtTest>

#include <functional>
#include <memory>
#include <thread>

#include "Control/ATU/AtuControl.h"
#include "Control/audio/MicrophoneZavrin2.h"
#include "RootRig.h"
#include "host/fake/AppMainWindow.h"
#include "source/Dsp/hub/HubAccess.h"
#include "support/MessageBoxAnswerer.h"

using namespace roottest;

namespace
{
// Notes the thread each emission of a signal it is wired to arrives on.
class ThreadProbe : public QObject
{
    Q_OBJECT
public:
    QList<QThread*> threads;
public slots:
    void hit() { threads << QThread::currentThread(); }
};

void onWorker(const std::function<void()>& f)
{
    std::thread t(f);
    t.join();
}
} // namespace

class TestRootInit : public QObject
{
    Q_OBJECT

    // The relays' rows share one initialised root: a relay is a standing connection, and
    // each row only emits and listens. Dropped as soon as another test function starts.
    std::unique_ptr<RootRig> relayRig;

private slots:
    void init()
    {
        if (qstrcmp(QTest::currentTestFunction(), "relays") != 0)
            relayRig.reset();
    }
    void cleanupTestCase() { relayRig.reset(); }

    void pages_data()
    {
        QTest::addColumn<bool>("admin");
        QTest::addColumn<QStringList>("pages");
        const QStringList common { "VOX", "DSP", "TX", "CW", "Ext Ctrl", "Expert" };
        QTest::newRow("user") << false << common;
        QTest::newRow("administrator") << true << (common + QStringList { "Admin" });
    }
    // The Admin page leaves the tabs of a user's host, but device control keeps working
    // through its controls, which stay under the panel.
    void pages()
    {
        QFETCH(bool, admin);
        QFETCH(QStringList, pages);
        RootRig rig(RootRig::Initialised, admin);
        QStringList shown;
        for (int i = 0; i < rig.ui().tabWidget->count(); ++i)
            shown << rig.ui().tabWidget->tabText(i);
        QCOMPARE(shown, pages);
        QCOMPARE(rig.ui().gbTone_3->isHidden(), !admin);
        Options& panel = A::options(rig.r());
        QVERIFY(panel.isAncestorOf(rig.ui().tabExpert_3));
        QVERIFY(panel.isAncestorOf(rig.ui().pbCoeReadMan));
        QVERIFY(rig.ui().tabExpert_3->isAncestorOf(rig.ui().pbCoeReadMan));
    }

    void layout_data()
    {
        QTest::addColumn<bool>("withLayout");
        QTest::newRow("host layout") << true;
        QTest::newRow("no layout") << false;
    }
    void layout()
    {
        QFETCH(bool, withLayout);
        RootRig rig(RootRig::Initialised, true, withLayout);
        Zavrin2DX& r = rig.r();
        QCOMPARE(A::options(r).parentWidget(), withLayout ? &rig.hostPanel : nullptr);
        QVERIFY(rig.layout->indexOf(&A::options(r)) == (withLayout ? 0 : -1));
        // Every component is there whether or not the panel is shown.
        QVERIFY(&A::control(r) && &A::keyer(r) && &A::dsp(r) && &A::trxEnable(r) && &A::trxControl(r)
            && &A::monControl(r) && &A::searchDialog(r));
        QCOMPARE(A::voices(r).size(), std::size_t(2));
        QCOMPARE(A::iqFiles(r).size(), std::size_t(2));
    }

    // Two VACs and two line-outs, the cables' count first.
    void endpointCounts()
    {
        RootRig rig(RootRig::Initialised);
        const auto vac = rig.bridge.fakeVacManager().calls().calls("setCount");
        const auto lineOut = rig.bridge.fakeLineOutManager().calls().calls("setCount");
        QCOMPARE(vac.size(), 1);
        QCOMPARE(lineOut.size(), 1);
        QCOMPARE(vac[0].args, QVariantList { 2u });
        QCOMPARE(lineOut[0].args, QVariantList { 2u });
        QVERIFY(vac[0].order < lineOut[0].order);
    }

    void chooserParent()
    {
        QWidget window;
        {
            fakehost::AppMainWindow published(&window);
            RootRig rig(RootRig::Initialised);
            QCOMPARE(A::searchDialog(rig.r()).parentWidget(), &window);
        }
        RootRig rig(RootRig::Initialised);
        QCOMPARE(A::searchDialog(rig.r()).parentWidget(), nullptr);
    }

    void voiceRecorders_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("voice folder present") << true << QStringList();
        QTest::newRow("voice folder missing")
            << false
            << QStringList { "RX 0: Can't open voice wave file.", "RX 1: Can't open voice wave file." };
    }
    // A recorder that cannot open its file says so in a box; init goes on and succeeds.
    void voiceRecorders()
    {
        QFETCH(bool, folder);
        QFETCH(QStringList, boxes);
        RootRig rig(RootRig::Constructed);
        QVERIFY(setVoiceDir(folder));
        std::vector<zvtest::BoxAnswer> named;
        for (const QString& text : boxes)
            named.push_back({ text, QMessageBox::Ok });
        zvtest::MessageBoxAnswerer answerer(named);
        QVERIFY(rig.r().init(rig.bridge, rig.layout, false, true));
        QCOMPARE(answerer.texts(), boxes);
        QCOMPARE(A::voices(rig.r()).size(), std::size_t(2));
        QVERIFY(setVoiceDir(true));
    }

    // The microphone takes the panel's VOX settings as they are when init runs, the PC box's
    // threshold whatever microphone is selected; the CW pitch goes to both receivers and the
    // CW record to transmit/receive control.
    void seeding()
    {
        MicrophoneZavrin2* mic = MicrophoneZavrin2::instance();
        mic->setMicrophone(0);
        mic->setVoxThreshold(-30);
        mic->setVoxTimeout(400);
        RootRig rig(RootRig::Constructed);
        SDR::CwParam cw;
        cw.pitch = 650;
        A::setCwParam(rig.r(), cw);
        rig.init();
        QVERIFY(!mic->vox());
        QCOMPARE(mic->voxThreshold(), -55);
        QCOMPARE(mic->voxTimeout(), 50u);
        for (unsigned r = 0; r < 2; ++r)
            QCOMPARE(rig.dsp().receiver(r).get_for_read()->cwPitch(), 650.0);
        // Transmit/receive control passes on a record only when it differs from the one it holds.
        TrxControl& trx = A::trxControl(rig.r());
        QSignalSpy passed(&trx, &TrxControl::cwState);
        trx.setCw(cw);
        QCOMPARE(passed.count(), 0);
        trx.setCw(SDR::CwParam());
        QCOMPARE(passed.count(), 1);
    }

    // initControl takes the place of init's sample-rate connection instead of adding one.
    void initControlReplacesTheRateConnection()
    {
        RootRig rig(RootRig::Initialised);
        rig.r().initControl(nullptr);
        QSignalSpy rates(&rig.r(), &DeviceAbstract::changedSampleRate);
        rig.ui().cbSampleRate->setCurrentIndex(2);
        QCOMPARE(rates.count(), 1);
        QCOMPARE(rates.at(0).at(0).toDouble(), 156250.0);
    }

    void relays_data()
    {
        QTest::addColumn<QByteArray>("rootSignal");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<bool>("fromWorker");
        QTest::addColumn<int>("source");
        enum {
            Mox,
            MoxEnable,
            Lock,
            KeyProg,
            KeyProgDashDot,
            Permission,
            Rx,
            Tx,
            Bs,
            Dbm,
            Adc,
            TxBand,
            Close,
            TxEnable,
            Play,
            Rec
        };
        auto row = [](const char* name, const char* sig, QVariantList args, bool worker, int source) {
            QTest::newRow(name) << QByteArray(sig) << args << worker << source;
        };
        row("moxChacked", SIGNAL(moxChacked(uint, bool)), { 1u, true }, false, Mox);
        row("moxEnable", SIGNAL(moxEnable(uint, bool)), { 1u, true }, false, MoxEnable);
        row("trxLock", SIGNAL(trxLock(uint, bool)), { 0u, true }, false, Lock);
        row("keyerProg key", SIGNAL(sCwKeyProg(uint, bool)), { 1u, true }, false, KeyProg);
        row("keyerProg paddle", SIGNAL(sCwKeyProgDashDot(uint, bool, bool)), { 1u, true, false }, false,
            KeyProgDashDot);
        row("trxEnable", SIGNAL(moxEnable(uint, bool)), { 1u, false }, false, Permission);
        row("rxSpectrum", SIGNAL(rxSpectrum(uint)), { 1u }, true, Rx);
        row("txSpectrum", SIGNAL(txSpectrum(uint)), { 0u }, true, Tx);
        row("bandscope", SIGNAL(bsSpectrum()), {}, true, Bs);
        row("dBmMeter", SIGNAL(dBmMeter(uint, uint, double)), { 1u, 0u, -73.5 }, true, Dbm);
        row("adcMeter", SIGNAL(adcMeter(uint, uint, double, double)), { 0u, 1u, 0.25, -0.5 }, true, Adc);
        row("sTxFilterBand", SIGNAL(sTxBandFilter(uint, int, int)), { 1u, -2700, -300 }, true, TxBand);
        row("forceClose", SIGNAL(devClosed()), {}, false, Close);
        row("txEnable", SIGNAL(txEnable(uint, bool)), { 1u, true }, false, TxEnable);
        row("statePlay", SIGNAL(sVoicePlay(uint, bool)), { 1u, true }, true, Play);
        row("stateRec", SIGNAL(sVoiceRec(uint, bool)), { 0u, true }, true, Rec);
    }
    // Each source signal reaches the host once, as the root's signal, on the GUI thread.
    void relays()
    {
        QFETCH(QByteArray, rootSignal);
        QFETCH(QVariantList, args);
        QFETCH(bool, fromWorker);
        QFETCH(int, source);
        if (!relayRig)
            relayRig = std::make_unique<RootRig>(RootRig::Initialised);
        RootRig& rig = *relayRig;
        Zavrin2DX& r = rig.r();
        TrxControl& trx = A::trxControl(r);
        DspZavrin2DX& hub = rig.dsp();
        ControlZavrin2& control = A::control(r);
        const std::function<void()> emitters[] = {
            [&] { emit trx.moxChacked(1, true); },
            [&] { emit trx.moxEnable(1, true); },
            [&] { emit trx.trxLock(0, true); },
            [&] { emit trx.keyerProg(1u, true); },
            [&] { emit trx.keyerProg(1u, true, false); },
            [&] { emit A::trxEnable(r).trxEnable(1, false); },
            [&] { emit hub.rxSpectrum(1); },
            [&] { emit hub.txSpectrum(0); },
            [&] { emit hub.bandscope(); },
            [&] { emit hub.dBmMeter(1, 0, -73.5); },
            [&] { emit hub.adcMeter(0, 1, 0.25, -0.5); },
            [&] { emit hub.sTxFilterBand(1, -2700, -300); },
            [&] { emit control.forceClose(); },
            [&] { emit control.txEnable(1, true); },
            [&] { emit A::voices(r)[1]->statePlay(1, true); },
            [&] { emit A::voices(r)[0]->stateRec(0, true); },
        };
        QSignalSpy spy(&r, rootSignal.constData());
        QVERIFY(spy.isValid());
        ThreadProbe probe;
        QVERIFY(QObject::connect(&r, rootSignal.constData(), &probe, SLOT(hit()), Qt::DirectConnection));
        if (fromWorker)
            onWorker(emitters[source]);
        else
            emitters[source]();
        QVERIFY(waitFor([&] { return spy.count() > 0; }, 2000));
        QTest::qWait(20);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0), args);
        QCOMPARE(probe.threads, QList<QThread*> { QThread::currentThread() });
    }

    // A playing voice file reaches the host first and then device control, which tells the
    // hub that the transmitter's voice source plays.
    void voicePlaying()
    {
        RootRig rig(RootRig::Initialised);
        QStringList log;
        QObject::connect(&rig.r(), &DeviceAbstract::sVoicePlay,
            [&](uint n, bool on) { log << QStringLiteral("sVoicePlay(%1,%2)").arg(n).arg(int(on)); });
        QObject::connect(&rig.dsp(), &DspZavrin2DX::sTxVoicePlaying,
            [&](bool on) { log << QStringLiteral("sTxVoicePlaying(%1)").arg(int(on)); });
        emit A::voices(rig.r())[0]->statePlay(0, true);
        QCOMPARE(log, (QStringList { "sVoicePlay(0,1)", "sTxVoicePlaying(1)" }));
    }

    void pcVoxThreshold_data()
    {
        QTest::addColumn<int>("microphone");
        QTest::addColumn<int>("threshold");
        QTest::newRow("Mic 1") << 0 << -40;
        QTest::newRow("Mic 2") << 1 << -40;
        QTest::newRow("Mic PC") << 2 << -20;
        QTest::newRow("PC audio stream") << 3 << -40;
    }
    // Only the PC microphone follows the PC box, truncated toward zero.
    void pcVoxThreshold()
    {
        QFETCH(int, microphone);
        QFETCH(int, threshold);
        RootRig rig(RootRig::Initialised);
        MicrophoneZavrin2* mic = MicrophoneZavrin2::instance();
        mic->setMicrophone(microphone);
        mic->setVoxThreshold(-40);
        rig.ui().sbVoxThresholdMicPC->setValue(-20.7);
        QCOMPARE(mic->voxThreshold(), threshold);
        mic->setMicrophone(0);
    }

    // The tuner sequencer's run lock and device control's tuner presence reach the host
    // through the bridge; the host's tuner switch reaches device control; the status word shows.
    void tunerRelays()
    {
        RootRig rig(RootRig::Initialised);
        ControlZavrin2& control = A::control(rig.r());
        tq::atu::AtuContext& tuner = control.tunerSequencer();
        fakehost::FakeBridge& bridge = rig.bridge;
        QSignalSpy locks(&bridge, &BridgeAbstract::atuLock);
        QSignalSpy unlocks(&bridge, &BridgeAbstract::atuUnlock);
        QSignalSpy avalible(&bridge, &BridgeAbstract::atuAvalibleChanged);
        emit tuner.lock();
        QCOMPARE(locks.count(), 1);
        QCOMPARE(unlocks.count(), 0);
        emit tuner.unlock();
        QCOMPARE(unlocks.count(), 1);
        emit control.atuAvalibleChanged(true);
        emit control.atuAvalibleChanged(false);
        QCOMPARE(avalible.count(), 2);
        QCOMPARE(avalible.at(0).at(0).toBool(), true);
        QCOMPARE(avalible.at(1).at(0).toBool(), false);

        // The host's tuner switch goes to device control, which opens or closes the sequencer:
        // that one connection and no other (taking it away proves it was there).
        QCOMPARE(bridge.receiverCount("atuEnableChanged(bool)"), 1);
        QVERIFY(QObject::disconnect(&bridge, &BridgeAbstract::atuEnableChanged, &control, &ControlZavrin2::setAtuEnable));

        QCheckBox* indicator = rig.ui().chbAtuIndicator;
        emit control.atuStatus(5);
        QVERIFY(indicator->isChecked());
        QCOMPARE(indicator->text(), QString("5"));
    }

    // The host's fixed notches of a band reach the notch bank of a receiver in that band.
    void notchControl()
    {
        RootRig rig(RootRig::Initialised);
        DspZavrin2DX& hub = rig.dsp();
        hub.setDds(0, 7050000.0);
        const std::size_t band = hub.currentBand(0);
        QVERIFY(band != hub.currentBand(1));
        fakehost::FakeRadioNotchFilterControl& notch = rig.bridge.fakeNotchControl();
        emit notch.paramChanged(band, 3, true, 7051000.0, 200.0);
        emit notch.enableFiltersChanged(band, true);
        auto bank = DspTestAccess::notchBanks(hub)[0].get_for_read();
        QVERIFY(bank->active());
        QVERIFY(bank->enable(3));
        QCOMPARE(bank->frequency(3), 7051000.0);
        QVERIFY(!DspTestAccess::notchBanks(hub)[1].get_for_read()->enable(3));
    }
};

QTEST_MAIN(TestRootInit)
#include "test_root_init.moc"
