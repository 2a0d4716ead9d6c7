// The hub under its real threads: the stream's receive and band-scope workers at full rate,
// the host's audio thread and pool, while the GUI thread starts and stops it and changes its
// settings; and no allocation on the streaming paths once they run.
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

#include "Control/audio/voiceRecorder.h"
#include "HubAccess.h"
#include "source/Control/audio/VoiceFixture.h"
#include "support/AllocationCounter.h"
#include "support/TimeFactor.h"

using namespace hubtest;

namespace {
// Runs body on a thread of its own until stop is set; counts its rounds.
class Worker
{
public:
    // The thread starts within the constructor and runs its own copy of body. What body captures
    // by reference must outlive the worker.
    template <typename F>
    explicit Worker(F body)
        : m_thread([this, body] {
            while (!m_stop.load()) {
                body();
                m_rounds.fetch_add(1);
            }
        })
    {
    }
    // Destroying a std::thread that is still joinable ends the program, so the worker is also
    // stopped when a failed check leaves the test early.
    ~Worker() { stop(); }
    // Waits for the round in progress to end. It may be called again, as the destructor does after
    // an explicit stop: the thread is then no longer joinable.
    void stop()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }
    long rounds() const { return m_rounds.load(); }

private:
    std::atomic<bool> m_stop { false };
    std::atomic<long> m_rounds { 0 };
    // Must stay the last member. Members are initialised in the order of declaration, and the
    // thread reads m_stop and m_rounds as soon as it runs.
    std::thread m_thread;
};
} // namespace

class TestHubThreads : public QObject
{
    Q_OBJECT

private slots:
    // The voice recorders need their directory first. If this fails, Qt Test runs none of the
    // tests.
    void initTestCase() { QVERIFY(voicetest::setVoiceDir(true)); }

    // Checks that the hub keeps running under simultaneous use, not what it computes: at the end
    // only the rounds of each thread and the audio calls are examined.
    void streamsWhileTheGuiChangesEverything()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        auto& sound = rig.bridge.fakeSoundOut();
        sound.setCallback([&hub](std::vector<float>& in, std::vector<float>& out, std::size_t ic, std::size_t oc) {
            return hub.soundCardIO(in, out, ic, oc);
        });
        hub.soundCardOpen();
        sound.audio().start(512, 2, 2, 5);
        std::vector<std::shared_ptr<voiceRecorder>> recorders { std::make_shared<voiceRecorder>(0),
            std::make_shared<voiceRecorder>(1) };
        const auto x = zvtest::complexTone(-1000.0 / kRate, 200, 0.01);

        // A round is 50 frames without a pause, so the more than 10 rounds asked for below mean at
        // least 550 frames.
        Worker receive([&] {
            Frame f;
            f.fill(0, x);
            f.fill(1, x);
            for (int k = 0; k < 50; ++k)
                hub.streamDsp()->processRx(f.blocks, f.audio, 2, 2);
            std::this_thread::yield();
        });
        Worker side([&] {
            QVector<Cplx> frame(4096, Cplx { 0.001, -0.001 });
            hub.streamDsp()->processBs(frame);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        Worker stream([&] {
            rig.bridge.fakePcAudioStream().notifyListeners();
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        });

        const std::size_t band = std::size_t(capabilities()->getBandFromFreq(1900000.0));
        std::vector<float> line;
        std::vector<float> waterfall;
        QElapsedTimer t;
        t.start();
        int rounds = 0;
        // The counters are atomic, so they can be read while the workers run. A thread that hangs
        // or starves shows up here.
        const auto everyoneRan = [&] {
            return receive.rounds() > 10 && side.rounds() > 10 && stream.rounds() > 10 && rounds > 10;
        };
        // Three seconds, longer only where a slower build has not yet given each thread its rounds.
        while (t.elapsed() < 3000 || (!everyoneRan() && t.elapsed() < zvtest::scaledMs(3000))) {
            // Each round starts and stops the hub while the workers go on, so their frames meet it
            // running, stopped and in between.
            hub.Start(true);
            // The settings change with different periods, so their combinations vary from round to
            // round. The update time, for example, runs from 10 to 39.
            hub.setSpectrumSize(rounds % 2 ? 2048 : 4096);
            hub.setSpectrumUpdateTime(unsigned(10 + rounds % 30));
            hub.setHideSpectrumSlopes(rounds % 2 == 0);
            hub.setBandscopeEnable(rounds % 3 == 0);
            hub.setZone(rounds % 2);
            hub.onRnfParam(band, std::size_t(rounds % 8), true, 1900000.0 + 100.0 * rounds, 200.0);
            hub.onRnfEnabled(band, rounds % 2 == 0);
            // Alternates between two recorders and none, so the list is replaced while the streams
            // are running.
            hub.setVoices(rounds % 2 ? recorders : std::vector<std::shared_ptr<voiceRecorder>>());
            hub.readSpectrum(rounds % 2, line, waterfall);
            hub.readBandScopeSpectrum(line, waterfall);
            hub.clearSpectrum(false);
            hub.clearBandScope();
            rig.bridge.fakePcAudioStream().setEnable(rounds % 2 == 0);
            // The loop never returns to the event loop, so signals queued for the GUI thread are
            // delivered here.
            QCoreApplication::processEvents();
            hub.Start(false);
            ++rounds;
        }
        // The workers call into the hub and the bridge, so they are joined before the sound card
        // closes. Their round counts are final from here on.
        receive.stop();
        side.stop();
        stream.stop();
        sound.audio().stop();
        hub.soundCardClose();
        QVERIFY2(everyoneRan(),
            qPrintable(QString("rounds: receive %1, band scope %2, PC stream %3, GUI %4")
                           .arg(receive.rounds())
                           .arg(side.rounds())
                           .arg(stream.rounds())
                           .arg(rounds)));
        QVERIFY(sound.audio().streamedCalls() > 10);
    }

    // Three threads drive the receive, band-scope and sound card paths at once. Each leaves out
    // its first calls, in which buffers may still be set up, and adds up the allocations of the
    // rest.
    void streamingPathsAllocateNothing()
    {
        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        QObject host;
        connectAsThePlugin(hub, host);
        hub.Start(true);
        hub.setBandscopeEnable(true);
        hub.soundCardOpen();
        const auto x = zvtest::complexTone(-1000.0 / kRate, 200 * 8, 0.01);
        std::atomic<long> rxAllocations { 0 };
        std::atomic<long> bsAllocations { 0 };
        std::atomic<long> scAllocations { 0 };
        std::atomic<int> audioBack { 0 };
        std::thread receive([&] {
            Frame f;
            for (int k = 0; k < 1500; ++k) {
                // The tone is 1600 samples long and is handed out in eight pieces of 200; frame 9,
                // for example, starts at sample 200.
                f.fill(0, x, std::size_t(k % 8) * 200);
                f.fill(1, x, std::size_t(k % 8) * 200);
                // The first 500 frames are the run-in; the remaining 1000 are counted.
                const bool counted = k >= 500;
                long before = 0;
                {
                    // The counter's scope holds only the call under test. Filling the frame and
                    // adding up the totals stay outside it.
                    zvtest::AllocationCounter counter;
                    if (hub.processRx(f.blocks, f.audio, 2, 2) && counted)
                        audioBack.fetch_add(1);
                    before = counter.count();
                }
                if (counted)
                    rxAllocations.fetch_add(before);
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
        std::thread side([&] {
            QVector<Cplx> frame(4096, Cplx { 0.001, -0.001 });
            for (int k = 0; k < 200; ++k) {
                zvtest::AllocationCounter counter;
                hub.processBs(frame);
                // Counts 180 of the 200 frames.
                if (k >= 20)
                    bsAllocations.fetch_add(counter.count());
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        });
        std::thread audio([&] {
            // Both buffers are made before the loop, so they do not count as allocations of the
            // audio path.
            std::vector<float> in(512 * 2, 0.0f);
            std::vector<float> out(512 * 2, 0.0f);
            for (int k = 0; k < 300; ++k) {
                zvtest::AllocationCounter counter;
                hub.soundCardIO(in, out, 2, 2);
                if (k >= 10)
                    scAllocations.fetch_add(counter.count());
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        receive.join();
        side.join();
        audio.join();
        hub.soundCardClose();
        hub.Start(false);
        // Zero allocations would mean little if the receivers had been idle, so more than 100 of
        // the 1000 counted frames must have returned audio.
        QVERIFY2(audioBack.load() > 100, "the receivers' audio came back");
        QCOMPARE(rxAllocations.load(), 0L);
        QCOMPARE(bsAllocations.load(), 0L);
        QCOMPARE(scAllocations.load(), 0L);
    }
};

QTEST_MAIN(TestHubThreads)
#include "test_hub_threads.moc"
