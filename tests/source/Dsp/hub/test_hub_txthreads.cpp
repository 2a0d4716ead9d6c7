// The transmit road on a socket thread of its own while the GUI thread switches and changes
// transmit and receive settings (run under ThreadSanitizer too), and no allocation on that
// thread after the first block, in every source and mode.
#include <QSpinBox>
#include <QtTest>
#include <QMenu>

#include <memory>
#include <atomic>
#include <chrono>
#include <thread>

#include "Control/audio/MicrophoneZavrin2.h"
#include "TxRoad.h"
#include "host/fake/FakeServers.h"
#include "support/AllocationCounter.h"

using namespace txroad;

namespace
{
// A hub whose host analyser and audio server keep nothing, so that what the socket thread
// allocates is the road's own.
struct QuietRig {
    // The hub is made in the body, when the bridge, analyser, options and menu it works with are
    // already built.
    QuietRig()
        : bridge(fakehost::FakeBridge::smallPool())
        , options(nullptr)
    {
        hub = std::make_unique<DspZavrin2DX>(
            2, bridge.threadPool(), analyzer, bridge, &options, capabilities());
    }
    // The hub goes first, while the options and the bridge it was given still exist.
    ~QuietRig() { hub.reset(); }
    fakehost::FakeBridge bridge;
    QuietAnalyzer analyzer;
    Options options;
    // The panel never deletes its device menu: the root, which this stands in for, does.
    std::unique_ptr<QMenu> optionsMenu { options.menu() };
    std::unique_ptr<DspZavrin2DX> hub;
};

// The sources a block can come from, and what sets each up on a hub.
enum class Setup { RadioMic, PcMic, Player, Vac, Server, Tune, Tone, Cw, CwInSsb, Nfm, Am, Monitor };
} // namespace
// Lets a test column carry a Setup. The macro specialises a Qt template, so it has to stand at
// global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Setup)

class TestHubTxThreads : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the test functions; a failure here keeps them from running.
    void initTestCase() { QVERIFY(voicetest::setVoiceDir(true)); }

    // The main thread plays the GUI and changes settings in rounds, while one socket thread runs
    // processTx on blocks of 200 samples. The test asks for finite output and enough progress on
    // both sides, not for particular sample values.
    void socketThreadBesideTheGuiThread()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        Ui_Options& ui = rig.options.ui;
        // The boxes and the hub live on the main thread, so a setValue in the loop below runs the
        // slot before it returns, beside whatever block the socket thread is in.
        for (QSpinBox* box : { ui.sbDspTxFilterTapsSSB, ui.sbDspTxFilterTapsAM })
            QObject::connect(box, SIGNAL(valueChanged(int)), &hub, SLOT(changedTxFilterTaps(int)));
        QObject::connect(
            ui.sbDspTxSsbFreqHigh, SIGNAL(valueChanged(int)), &hub, SLOT(changedFilterTxSsb(int)));
        fakehost::FakeIqServer iq;
        QuietAudioServer server;
        auto player = playing(1, ramp(80000, 0.001, 1e-7));
        QVERIFY(player);
        hub.setVoices({ nullptr, player });
        hub.Start(true);
        // Opened before the socket thread starts and closed after it is joined, so neither step
        // runs beside processTx.
        hub.receiver(0).get_for_write()->vacOpen();
        hub.soundCardOpen();

        // Everything the two threads share in the test itself is atomic, so a race report points
        // at the hub. The socket thread only notes a bad sample here; the check macros wait until
        // it has been joined.
        std::atomic<bool> stop { false };
        std::atomic<long> blocks { 0 };
        std::atomic<bool> finite { true };
        std::thread socket([&] {
            std::vector<Cplx> out(200);
            auto vac = hub.receiver(0).get_for_write()->vacTxBuffer();
            const auto speech = txtest::speechLike(200 * 20, 3);
            while (!stop) {
                // Twenty blocks of speech are used in turn: block 23 takes samples 600 to 799. The
                // fresh vector on each pass does not matter here, since this test counts no
                // allocations.
                std::vector<Cplx> in(
                    speech.begin() + (blocks % 20) * 200, speech.begin() + (blocks % 20 + 1) * 200);
                // The same block also goes to the VAC buffer, so samples are waiting there in the
                // rounds that switch the source.
                vac->write(in.data(), 200);
                hub.processTx(in, out);
                for (const Cplx& v : out)
                    if (!std::isfinite(v.re) || !std::isfinite(v.im))
                        finite = false;
                ++blocks;
                std::this_thread::sleep_for(std::chrono::microseconds(700));
            }
        });
        const Mode modes[]
            = { DeviceFunctionsAbstract::USB, DeviceFunctionsAbstract::CW, DeviceFunctionsAbstract::DIGU,
                  DeviceFunctionsAbstract::NFM, DeviceFunctionsAbstract::LSB, DeviceFunctionsAbstract::AM };
        int rounds = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
        // Goes on until both 2.5 seconds and 30 rounds are behind it, so a slow run under the
        // sanitizer still gets its rounds.
        while (std::chrono::steady_clock::now() < end || rounds < 30) {
            const unsigned r = unsigned(rounds % 2);
            // Receiver 0 gets USB, DIGU and LSB here and CW, NFM and AM from the next call;
            // receiver 1 gets the other three each time. Together the two calls take both
            // receivers through all six modes.
            hub.receiver(r).get_for_write()->setMode(modes[rounds % 6]);
            hub.setMode(r, 0, modes[(rounds + 1) % 6], false);
            hub.setActiveTransmitter(r, true);
            // The settings repeat with different periods, so their combinations keep shifting:
            // these two flags come back as a pair only after 15 rounds, while tune and tone first
            // meet in round 38.
            hub.setRxTxMode(rounds % 3 != 0, rounds % 5 == 0);
            hub.setTxToneMode(rounds % 7 == 3);
            hub.setToneEnable(rounds % 11 == 5);
            hub.setTxCwInSsb(rounds % 4 == 1);
            hub.setVacPtt(rounds % 3 == 1);
            hub.setTxOnliMic(r, rounds % 6 == 2);
            hub.setMicID(uint(rounds % 3));
            hub.setRxToTxDelay(rounds % 4 * 5);
            hub.setMonitorEnable(rounds % 2 == 0);
            hub.setMonitorValue(double(rounds % 100));
            hub.setMonitorVoiceEnable(rounds % 9 == 0);
            // Called by name through the meta-object, and directly, as the caller is on the hub's
            // thread. The argument runs from -10 to 9.
            QMetaObject::invokeMethod(&hub, "changedTxVoiceVolume", Q_ARG(int, rounds % 20 - 10));
            hub.setTxMute();
            // In rounds 2, 6, 10 and so on the server turns active while the hub still holds it
            // from the round before; setIqServer then takes it away.
            iq.setActive(rounds % 4 == 2);
            iq.setMode(rounds % 4);
            hub.setIqServer(rounds % 2 ? &iq : nullptr);
            hub.setAudioServer(rounds % 3 ? &server : nullptr);
            // A spin box signals only a value that differs from its last one, so the taps
            // alternate and each round brings a new filter design.
            ui.sbDspTxFilterTapsSSB->setValue(rounds % 2 ? 1537 : 3001);
            ui.sbDspTxFilterTapsAM->setValue(rounds % 2 ? 2001 : 1537);
            ui.sbDspTxSsbFreqHigh->setValue(2400 + 100 * (rounds % 5));
            hub.setTxCompEnable(rounds % 2 == 1);
            hub.onTxEqualizerBandGain(uint(rounds % 10), double(rounds % 7));
            hub.setLevelCTCSS(rounds % 100);
            hub.setBurstToneEnable(0, rounds % 8 == 0);
            hub.receiver(r).get_for_write()->setBandFilterTaps(rounds % 2 ? 1537 : 2049);
            // Every fourth round hands over an empty list. The local pointer keeps the player
            // alive meanwhile, so the hub never drops the last reference.
            hub.setVoices(rounds % 4 ? std::vector<std::shared_ptr<voiceRecorder>> { nullptr, player }
                                     : std::vector<std::shared_ptr<voiceRecorder>> {});
            (void)hub.getTxFreqOffset();
            (void)hub.isTxCwInSsb();
            // The loop never returns to an event loop, so events posted to this thread are
            // delivered here.
            QCoreApplication::processEvents();
            ++rounds;
        }
        // The thread is joined before anything is closed or checked: a failing check returns at
        // once, and destroying a thread that is still joinable ends the program.
        stop = true;
        socket.join();
        hub.soundCardClose();
        hub.receiver(0).get_for_write()->vacClose();
        // The servers are declared after the rig and so die before the hub; it must let go of them
        // first.
        hub.setIqServer(nullptr);
        hub.setAudioServer(nullptr);
        hub.Start(false);
        QVERIFY(finite.load());
        // Shows that neither thread was starved; with a pause of 0.7 ms, 200 blocks are a small
        // part of what 2.5 seconds can hold.
        QVERIFY2(blocks.load() > 200 && rounds >= 30,
            qPrintable(QString("%1 blocks, %2 rounds").arg(blocks.load()).arg(rounds)));
    }

    void nothingAllocatedAfterTheFirstBlock_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::newRow("radio microphone, USB") << Setup::RadioMic;
        QTest::newRow("pc microphone") << Setup::PcMic;
        QTest::newRow("voice player") << Setup::Player;
        QTest::newRow("VAC, DIGU") << Setup::Vac;
        QTest::newRow("audio server, DIGL") << Setup::Server;
        QTest::newRow("tune") << Setup::Tune;
        QTest::newRow("test tone") << Setup::Tone;
        QTest::newRow("CW") << Setup::Cw;
        QTest::newRow("CW in SSB") << Setup::CwInSsb;
        QTest::newRow("NFM with CTCSS and burst") << Setup::Nfm;
        QTest::newRow("AM, delay") << Setup::Am;
        QTest::newRow("monitor, line out and recording") << Setup::Monitor;
    }
    // The main thread sets up one source and then only waits, so the count belongs to processTx in
    // a settled state and not to a change of settings.
    void nothingAllocatedAfterTheFirstBlock()
    {
        QFETCH(Setup, setup);
        QuietRig rig;
        DspZavrin2DX& hub = *rig.hub;
        QObject host;
        connectAsThePlugin(hub, host);
        QuietAudioServer server;
        QuietIqServer iq;
        std::shared_ptr<voiceRecorder> voice;
        Mode mode = DeviceFunctionsAbstract::USB;
        // The microphone is one shared instance, so what a row does to it would last into the
        // next; it is stopped after the run in every row.
        MicrophoneZavrin2* mic = MicrophoneZavrin2::instance();
        switch (setup) {
        case Setup::PcMic:
            hub.setMicID(2);
            mic->setStart(true);
            break;
        case Setup::Player:
            voice = playing(0, ramp(200 * 400, 0.001, 1e-7));
            QVERIFY(voice);
            hub.setVoices({ voice });
            break;
        case Setup::Vac:
            mode = DeviceFunctionsAbstract::DIGU;
            hub.receiver(0).get_for_write()->vacOpen();
            hub.setVacPtt(true);
            break;
        case Setup::Server:
            mode = DeviceFunctionsAbstract::DIGL;
            hub.setIqServer(&iq);
            hub.setAudioServer(&server);
            break;
        case Setup::Tune:
            hub.setTxToneMode(true);
            break;
        case Setup::Tone:
            hub.setToneEnable(true);
            break;
        case Setup::Cw:
            mode = DeviceFunctionsAbstract::CW;
            break;
        case Setup::CwInSsb:
            hub.setTxCwInSsb(true);
            break;
        case Setup::Nfm:
            mode = DeviceFunctionsAbstract::NFM;
            hub.setEnableTxCTCSS(0, true);
            hub.setBurstToneEnable(0, true);
            break;
        case Setup::Am:
            mode = DeviceFunctionsAbstract::AM;
            hub.setRxToTxDelay(20);
            break;
        case Setup::Monitor:
            hub.setMonitorEnable(true);
            hub.setMonitorValue(60.0);
            hub.soundCardOpen();
            A::pcStreamResampler(hub).open();
            hub.receiver(0).get_for_write()->lineoutOpen();
            voice = std::make_shared<voiceRecorder>(0);
            // A failed check in the setup returns while no thread has been started yet.
            QVERIFY(voice->open());
            QVERIFY(voice->onRec(true));
            hub.setVoices({ voice });
            break;
        case Setup::RadioMic:
            break;
        }
        transmitIn(hub, mode);
        auto vac = hub.receiver(0).get_for_write()->vacTxBuffer();
        std::atomic<long> allocations { 0 };
        std::atomic<long> blocks { 0 };
        std::thread socket([&] {
            std::vector<Cplx> in(200);
            std::vector<Cplx> out(200);
            const auto speech = txtest::speechLike(200 * 20, 4);
            std::vector<Cplx> host(245, Cplx { 0.1, 0.1 });
            for (int b = 0; b < 300; ++b) {
                std::copy(speech.begin() + (b % 20) * 200, speech.begin() + (b % 20 + 1) * 200, in.begin());
                if (setup == Setup::Vac)
                    vac->write(in.data(), 200);
                if (setup == Setup::PcMic)
                    mic->write(host);
                long counted = 0;
                {
                    // The braces keep the counter around processTx alone; feeding the VAC and the
                    // microphone stays outside it.
                    zvtest::AllocationCounter counter;
                    hub.processTx(in, out);
                    counted = counter.count();
                }
                // The first block may size its buffers. The other 299 must add up to zero.
                if (b > 0)
                    allocations += counted;
                ++blocks;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        socket.join();
        if (voice && voice->isRec())
            voice->onRec(false);
        mic->setStart(false);
        std::vector<Cplx> rest;
        mic->read(rest, 0);
        hub.receiver(0).get_for_write()->lineoutClose();
        hub.receiver(0).get_for_write()->vacClose();
        A::pcStreamResampler(hub).close();
        hub.soundCardClose();
        hub.setIqServer(nullptr);
        hub.setAudioServer(nullptr);
        QCOMPARE(blocks.load(), 300L);
        QCOMPARE(allocations.load(), 0L);
        // Shows that the road really ran: of 300 blocks at most one may fail to reach the
        // analyser. The tone and tune rows are left out of this check.
        if (setup != Setup::Tone && setup != Setup::Tune)
            QVERIFY(rig.analyzer.handed.load() >= 299);
    }
};

QTEST_MAIN(TestHubTxThreads)
#include "test_hub_txthreads.moc"
