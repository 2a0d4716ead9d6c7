// Switching the hub between receive and transmit and the transmit state: what a switch
// restarts and clears, the active transmitter, the delay and ramp, the fade on release, the
// locks the GUI side takes while the socket thread keeps answering, and the adapter that
// transmit/receive control holds.
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "TxRoad.h"
#include "host/fake/FakeServers.h"
#include "support/MessageCapture.h"

using namespace txroad;

namespace
{
constexpr double kGlide = 0.9747249016017939;

// A full window in each transmit spectrum, so that a pass has something to show.
void fillTxSpectra(DspZavrin2DX& hub)
{
    const auto x = zvtest::randomBlock(4400, 3);
    for (const auto& s : A::txSpectra(hub)) {
        auto locked = s.get_for_write();
        locked->setSendSpectrum(true);
        // A spectrum holds its first window ready from the next block on.
        locked->addBuffer(x.data(), int(x.size()));
        locked->addBuffer(x.data(), int(x.size()));
    }
}

// How many lines a pass of each transmit spectrum shows now: 0 once it was cleared.
int txLinesShown(DspZavrin2DX& hub)
{
    int shown = 0;
    for (const auto& s : A::txSpectra(hub)) {
        QSignalSpy spy(s.unsafe_get(), &PanSpectrumZavrin2::spectrum);
        s.get_for_write()->process();
        shown += spy.count();
    }
    return shown;
}

// The gain the delay and the ramp give the samples of a switch to transmit from its first
// sample on: zero for `delay` samples, then 1 - 0.98^k for k = 0 .. 569, then 1.
double delayGain(long long sample, long long delay)
{
    if (delay == 0)
        return 1.0;
    if (sample < delay)
        return 0.0;
    const long long k = sample - delay;
    return k < 570 ? 1.0 - std::pow(0.98, double(k)) : 1.0;
}
} // namespace

class TestHubTxState : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(voicetest::setVoiceDir(true)); }

    // To transmit: the audio server told, the transmit spectra cleared, the output gain, the
    // transmitter's state, delay and ramp restarted, the transmitter in the active receiver's
    // mode; then clearMic() for the computer's microphone only.
    void switchToTransmit_data()
    {
        QTest::addColumn<uint>("micId");
        QTest::addColumn<int>("clearMics");
        QTest::newRow("radio microphone") << 0u << 0;
        QTest::newRow("pc microphone") << 2u << 1;
    }
    void switchToTransmit()
    {
        QFETCH(uint, micId);
        QFETCH(int, clearMics);
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        fakehost::FakeAudioServer server;
        hub.setAudioServer(&server);
        hub.setMicID(micId);
        hub.setRxToTxDelay(10);
        A::setReceiverMode(hub, 1, DeviceFunctionsAbstract::AM);
        hub.setActiveTransmitter(1, true);
        hub.setTxMute();
        orvxTransmitterProbe probe { transmitterOf(hub) };
        // Some state of an earlier transmission.
        std::vector<Cplx> in = txtest::speechLike(200, 1);
        std::vector<Cplx> out(200);
        for (int b = 0; b < 5; ++b)
            hub.processTx(in, out);
        QVERIFY(probe.rampGain() > 0.0);
        // The passes those blocks posted run on the pool before the windows below go in.
        QTest::qWait(100);
        fillTxSpectra(hub);
        QSignalSpy cleared(&hub, &DspZavrin2DX::clearMic);
        QSignalSpy playing(&hub, &DspZavrin2DX::sTxVoicePlaying);

        hub.setRxTxMode(true, false);
        QVERIFY(A::rxTxMode(hub));
        QCOMPARE(server.calls().count("startTx"), 1);
        QCOMPARE(txLinesShown(hub), 0);
        QCOMPARE(A::outputTarget(hub), 1.0);
        QVERIFY(!A::outputFade(hub));
        QCOMPARE(probe.rampGain(), 0.0);
        QCOMPARE(probe.softStartGain(), 1e-6);
        QCOMPARE(A::transmitter(hub).get_for_write()->mode(), DeviceFunctionsAbstract::AM);
        QCOMPARE(cleared.count(), clearMics);
        QCOMPARE(playing.count(), 0);
        // The delay starts again: the first 391 samples of the next blocks are zero.
        std::vector<Cplx> ones = constant(200, 1.0, 1.0);
        hub.dspTxDelayProcess(ones);
        QVERIFY(allZero(ones));

        // The same state again without force: nothing at all.
        fillTxSpectra(hub);
        hub.setTxMute();
        hub.setRxTxMode(true, false);
        QCOMPARE(server.calls().count("startTx"), 1);
        QCOMPARE(txLinesShown(hub), 2);
        QVERIFY(A::outputTarget(hub) < 1e-7);
        QCOMPARE(cleared.count(), clearMics);
        hub.setAudioServer(nullptr);
    }

    // To receive, forced or not: the receive side cleared and sTxVoicePlaying(false).
    void switchToReceive_data()
    {
        QTest::addColumn<bool>("force");
        QTest::newRow("from transmit") << false;
        QTest::newRow("forced while receiving") << true;
    }
    void switchToReceive()
    {
        QFETCH(bool, force);
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        hub.setMicID(2);
        if (!force)
            hub.setRxTxMode(true, false);
        const auto filler = constant(600, 0.5, 0.5);
        A::mixedRing(hub).write(filler.data(), 600);
        A::iqRing(hub, 1).write(filler.data(), 600);
        QSignalSpy cleared(&hub, &DspZavrin2DX::clearMic);
        QSignalSpy playing(&hub, &DspZavrin2DX::sTxVoicePlaying);
        hub.setRxTxMode(false, force);
        QVERIFY(!A::rxTxMode(hub));
        QCOMPARE(A::mixedRing(hub).readAvailable(), 0u);
        QCOMPARE(A::iqRing(hub, 1).readAvailable(), 0u);
        QCOMPARE(playing.count(), 1);
        QCOMPARE(playing.first().value(0).toBool(), false);
        QCOMPARE(cleared.count(), 0);
        hub.setRxTxMode(false, false);
        QCOMPARE(playing.count(), 1);
    }

    // The transmitter takes the mode of the receiver made active; an index with no receiver
    // is refused with a warning and changes nothing.
    void activeTransmitter()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        A::setReceiverMode(hub, 0, DeviceFunctionsAbstract::NFM);
        A::setReceiverMode(hub, 1, DeviceFunctionsAbstract::DIGU);
        hub.setActiveTransmitter(1, true);
        QCOMPARE(A::activeTransmitter(hub), 1ull);
        QCOMPARE(A::transmitter(hub).get_for_write()->mode(), DeviceFunctionsAbstract::DIGU);
        hub.setActiveTransmitter(0, false);
        QCOMPARE(A::activeTransmitter(hub), 1ull);
        QCOMPARE(A::transmitter(hub).get_for_write()->mode(), DeviceFunctionsAbstract::DIGU);
        zvtest::MessageCapture capture;
        hub.setActiveTransmitter(2, true);
        hub.setActiveTransmitter(7, true);
        QCOMPARE(A::activeTransmitter(hub), 1ull);
        QVERIFY(capture.contains("setActiveTransmitter"));
        // Every later block still finds its receiver.
        std::vector<Cplx> in = ramp(200);
        std::vector<Cplx> out(200);
        QVERIFY(hub.processTx(in, out));
        hub.setActiveTransmitter(0, true);
        QCOMPARE(A::transmitter(hub).get_for_write()->mode(), DeviceFunctionsAbstract::NFM);
    }

    // The delay and its ramp (one table); the count runs on across blocks, a forced switch
    // to transmit starts both again; a delay outside the box's 0..1000 ms is held to it.
    void delayAndRamp_data()
    {
        QTest::addColumn<int>("ms");
        QTest::addColumn<long long>("samples");
        QTest::newRow("0 ms") << 0 << 0ll;
        QTest::newRow("10 ms") << 10 << 391ll;
        QTest::newRow("1 ms") << 1 << 39ll;
        QTest::newRow("1000 ms") << 1000 << 39063ll;
        QTest::newRow("-5 ms: none") << -5 << 0ll;
        QTest::newRow("5000 ms: 1000") << 5000 << 39063ll;
    }
    void delayAndRamp()
    {
        QFETCH(int, ms);
        QFETCH(long long, samples);
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        {
            zvtest::MessageCapture capture;
            hub.setRxToTxDelay(ms);
            QCOMPARE(capture.contains("setRxToTxDelay"), ms < 0 || ms > 1000);
        }
        QCOMPARE(A::rxToTxDelaySamples(hub), samples);
        QCOMPARE(A::rxToTxDelay(hub), qint64(std::clamp(ms, 0, 1000)));
        hub.setRxTxMode(true, false);
        const long long total = samples + 700;
        long long n = 0;
        for (int round = 0; round < 2; ++round) {
            for (n = 0; n < total; n += 200) {
                std::vector<Cplx> block = constant(200, 1.0, -1.0);
                hub.dspTxDelayProcess(block);
                for (long long k = 0; k < 200; ++k) {
                    const double g = delayGain(n + k, samples);
                    // Zeros and the untouched samples exactly, the ramp to rounding.
                    const double tolerance = g == 0.0 || g == 1.0 ? 0.0 : 1e-12;
                    if (std::fabs(block[std::size_t(k)].re - g) > tolerance
                        || std::fabs(block[std::size_t(k)].im + g) > tolerance)
                        QFAIL(qPrintable(QString("round %1, sample %2: %3, want %4")
                                             .arg(round)
                                             .arg(n + k)
                                             .arg(block[std::size_t(k)].re)
                                             .arg(g)));
                }
            }
            // Forced while transmitting: delay and ramp from the start.
            hub.setRxTxMode(true, true);
        }
    }

    // In tune the delay, the ramp and the glide still apply to the carrier.
    void tuneIsDelayed()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        hub.setRxToTxDelay(10);
        transmitIn(hub, DeviceFunctionsAbstract::USB);
        hub.setTxToneMode(true);
        long long sample = 0;
        for (int b = 0; b < 6; ++b) {
            std::vector<Cplx> in(200);
            std::vector<Cplx> out(200);
            QVERIFY(hub.processTx(in, out));
            for (const Cplx& v : out) {
                QVERIFY2(std::fabs(std::hypot(v.re, v.im) - delayGain(sample, 391)) < 1e-12,
                    qPrintable(QString::number(sample)));
                ++sample;
            }
        }
    }

    // TUNE on and off each start the transmit spectra afresh: a line of the voice before it
    // is not shown under the carrier, nor the carrier after it. An unchanged tune state
    // leaves them.
    void tuneToggleClearsTheTransmitSpectra()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        transmitIn(hub, DeviceFunctionsAbstract::USB);
        for (bool on : { true, true, false }) {
            fillTxSpectra(hub);
            const bool change = on != A::toneMode(hub);
            hub.setTxToneMode(on);
            QCOMPARE(A::toneMode(hub), on);
            QCOMPARE(txLinesShown(hub), change ? 0 : 2);
        }
    }

    // The release fades a microphone source with a 1 ms time constant to 1e-8; the other
    // sources are not faded; the next switch to transmit restores gain 1.
    void fade_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("fades");
        QTest::newRow("radio microphone") << "radio" << true;
        QTest::newRow("pc microphone") << "pc" << true;
        QTest::newRow("voice player") << "player" << false;
        QTest::newRow("vac") << "vac" << false;
        QTest::newRow("audio server") << "server" << false;
    }
    void fade()
    {
        QFETCH(QString, source);
        QFETCH(bool, fades);
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        fakehost::FakeIqServer iq;
        std::shared_ptr<voiceRecorder> player;
        if (source == "pc")
            hub.setMicID(2);
        if (source == "player") {
            player = playing(0, ramp(40000, 0.001, 1e-6));
            QVERIFY(player);
            hub.setVoices({ player });
        }
        if (source == "vac") {
            hub.receiver(0).get_for_write()->vacOpen();
            hub.setVacPtt(true);
        }
        if (source == "server") {
            iq.setActive(true);
            iq.setMode(3);
            hub.setIqServer(&iq);
        }
        transmitIn(hub, DeviceFunctionsAbstract::USB);
        hub.setTxToneMode(true);
        std::vector<Cplx> in(200);
        std::vector<Cplx> out(200);
        QVERIFY(hub.processTx(in, out));
        hub.setTxMute();
        QCOMPARE(A::outputFade(hub), fades);
        long long k = 0;
        for (int b = 0; b < 3; ++b) {
            QVERIFY(hub.processTx(in, out));
            for (const Cplx& v : out) {
                ++k;
                const double want = fades ? 1e-8 + (1.0 - 1e-8) * std::pow(kGlide, double(k)) : 1.0;
                QVERIFY2(std::fabs(std::hypot(v.re, v.im) - want) < 1e-12 * std::max(1.0, want * 1e4),
                    qPrintable(QString("%1: %2, want %3").arg(k).arg(std::hypot(v.re, v.im)).arg(want)));
                if (fades && k == 270)
                    QVERIFY(std::fabs(std::hypot(v.re, v.im) - 1e-3) < 1e-4);
            }
        }
        hub.setRxTxMode(true, true);
        QVERIFY(!A::outputFade(hub));
        QVERIFY(hub.processTx(in, out));
        for (const Cplx& v : out)
            QVERIFY(std::fabs(std::hypot(v.re, v.im) - 1.0) < 1e-12);
        hub.receiver(0).get_for_write()->vacClose();
        hub.setIqServer(nullptr);
    }

    // While the GUI side waits inside a switch for a receiver that a setter holds, it holds
    // modeMutex and not the transmitter: the socket thread keeps answering.
    void socketThreadAnswersWhileTheGuiSideWaits_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("setRxTxMode") << "setRxTxMode";
        QTest::newRow("setActiveTransmitter") << "setActiveTransmitter";
    }
    void socketThreadAnswersWhileTheGuiSideWaits()
    {
        QFETCH(QString, operation);
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        A::setReceiverMode(hub, 1, DeviceFunctionsAbstract::USB);
        if (operation == "setRxTxMode")
            hub.setActiveTransmitter(1, true);
        A::transmitter(hub).get_for_write()->setMode(DeviceFunctionsAbstract::AM);
        const auto& receiver = A::receivers(hub)[1];
        // A receiver setter busy for 600 ms.
        std::atomic<bool> holding { false };
        std::thread setter([&] {
            auto locked = receiver.get_for_write();
            holding = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
        });
        QVERIFY(waitUntil([&] { return holding.load(); }));
        std::atomic<bool> done { false };
        std::thread gui([&] {
            if (operation == "setRxTxMode")
                hub.setRxTxMode(true, false);
            else
                hub.setActiveTransmitter(1, true);
            done = true;
        });
        std::atomic<long> answered { 0 };
        std::atomic<double> longestMs { 0.0 };
        std::thread socket([&] {
            std::vector<Cplx> in(200);
            std::vector<Cplx> out(200);
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
            for (int call = 0; std::chrono::steady_clock::now() < end; ++call) {
                in = ramp(200);
                const auto t0 = std::chrono::steady_clock::now();
                if (hub.processTx(in, out))
                    ++answered;
                const double ms
                    = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                          .count();
                // The first calls size the work buffers.
                if (call >= 3 && ms > longestMs)
                    longestMs = ms;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const bool modeMutexFree = A::modeMutex(hub).try_lock();
        if (modeMutexFree)
            A::modeMutex(hub).unlock();
        // The socket thread takes the transmitter's lock for moments: free at one try of many.
        bool transmitterFree = false;
        for (int t = 0; t < 200 && !transmitterFree; ++t) {
            transmitterFree = A::transmitter(hub).mutex()->try_lock();
            if (transmitterFree)
                A::transmitter(hub).mutex()->unlock();
            else
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        const bool finishedEarly = done.load();
        socket.join();
        setter.join();
        gui.join();
        QVERIFY2(!finishedEarly, "the operation waited for the receiver");
        QVERIFY2(!modeMutexFree, "the GUI side holds modeMutex while it waits");
        QVERIFY2(transmitterFree, "and not the transmitter's lock");
        QVERIFY2(answered.load() > 20, qPrintable(QString::number(answered.load())));
        // Blocked behind the GUI side, a call would last until the receiver is let go.
        QVERIFY2(longestMs.load() < 150.0, qPrintable(QString::number(longestMs.load())));
        QCOMPARE(A::transmitter(hub).get_for_write()->mode(), DeviceFunctionsAbstract::USB);
    }

    // The adapter transmit/receive control and monitor switching hold forwards to the hub.
    void trxAdapterForwards()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        TrxDspAbstract* trx = hub.trxDsp();
        QVERIFY(trx != nullptr);
        QCOMPARE(trx->object(), static_cast<QObject*>(&hub));
        QVERIFY(trx->object()->metaObject()->indexOfSignal("sTxVoicePlaying(bool)") >= 0);
        QCOMPARE(trx->mode(0), hub.mode(0));
        QCOMPARE(trx->mode(1), hub.mode(1));
        A::setReceiverMode(hub, 1, DeviceFunctionsAbstract::CW);
        trx->setActiveTransmitter(1, true);
        QCOMPARE(A::activeTransmitter(hub), 1ull);
        QCOMPARE(A::transmitter(hub).get_for_write()->mode(), DeviceFunctionsAbstract::CW);
        QSignalSpy playing(trx->object(), SIGNAL(sTxVoicePlaying(bool)));
        trx->setRxTxMode(true, false);
        QVERIFY(A::rxTxMode(hub));
        trx->setTxToneMode(true);
        QVERIFY(A::toneMode(hub));
        trx->setTxMute();
        QVERIFY(A::outputTarget(hub) < 1e-7);
        trx->setTxCwInSsb(true);
        QVERIFY(hub.isTxCwInSsb());
        trx->setVacPtt(true);
        QVERIFY(A::vacPtt(hub));
        orvxTransmitterProbe probe { transmitterOf(hub) };
        QVERIFY(probe.comPtt());
        trx->setMonitorEnable(true);
        QVERIFY(A::monitorEnable(hub));
        trx->setRxTxMode(false, false);
        QCOMPARE(playing.count(), 1);
        trx->setTxToneMode(false);
        QVERIFY(!A::toneMode(hub));
        trx->setVacPtt(false);
        QVERIFY(!probe.comPtt());
        trx->setTxCwInSsb(false);
        QVERIFY(!hub.isTxCwInSsb());
    }

    // setTxOnliMic stores per receiver and ignores an index without one; Start clears it.
    void onlyMicrophone()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        hub.setTxOnliMic(1, true);
        hub.setTxOnliMic(2, true);
        hub.setTxOnliMic(99, true);
        QVERIFY(!A::txOnlyMic(hub, 0));
        QVERIFY(A::txOnlyMic(hub, 1));
        hub.Start(true);
        QVERIFY(!A::txOnlyMic(hub, 1));
        hub.Start(false);
    }
};

QTEST_MAIN(TestHubTxState)
#include "test_hub_txstate.moc"
