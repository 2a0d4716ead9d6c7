/*
 * Runs two threads against one transmitter: a second thread keeps changing mode, filter lengths,
 * equalizer, AM bandwidth and DIGU offset, while the test thread processes speech blocks and reads
 * back the monitor signal and the mode. The two share only the safe pointer and two atomics, stop
 * and changes. The checks are loose on purpose, since the interleaving differs from run to run:
 * output must stay finite and both sides must have made progress.
 */
#include <QtTest>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "TransmitterProbe.h"
#include "thread/tq_thread_safe_ptr.h"

using namespace txtest;

// The hub's arrangement: the socket thread runs blocks while the GUI thread changes
// settings, every call through one safe pointer.
class TestDspTransmitterThreads : public QObject
{
    Q_OBJECT
private slots:
    void settersDuringProcessing()
    {
        auto tx = tq::memory::make_safe_ptr<orvxTransmitter>();
        tx.get_for_write()->setMode(DeviceFunctionsAbstract::USB);
        std::atomic<bool> stop { false };
        std::atomic<int> changes { 0 };
        std::thread gui([&] {
            const DeviceFunctionsAbstract::Mode modes[]
                = { DeviceFunctionsAbstract::USB, DeviceFunctionsAbstract::AM, DeviceFunctionsAbstract::DIGU,
                      DeviceFunctionsAbstract::NFM, DeviceFunctionsAbstract::LSB };
            for (int i = 0; !stop; ++i) {
                {
                    // The inner braces end t before the sleep, so the accessor is not kept through
                    // the 10 ms pause.
                    auto t = tx.get_for_write();
                    t->setFilterTapsSSB(i % 2 ? 7681 : 1537);
                    t->setMode(modes[i % 5]);
                    t->onEqualizerEnable(true);
                    // Band and gain cycle with periods 10 and 13, so a pair repeats only after 130
                    // passes; i = 12 gives band 2 and gain 6.
                    t->onEqualizerBandGain(static_cast<unsigned>(i % 10), (i % 13) - 6);
                    t->setBandwidthAM(2000 + 100 * (i % 10));
                    t->changedDiguOffset(1000 + i % 500);
                }
                ++changes;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        const auto speech = speechLike(4000, 5);
        std::vector<COMPLEX> in, out(200), monitor;
        bool finite = true;
        int modeReads = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        unsigned b = 0;
        // Runs for at least 1.5 s, and longer on a slow machine, until 20 rounds of changes are
        // done.
        while (std::chrono::steady_clock::now() < until || changes < 20) {
            // Steps through the 4000 samples in 20 blocks and wraps: b = 23 starts at sample 600.
            in.assign(speech.begin() + (b % 20) * 200, speech.begin() + (b % 20) * 200 + 200);
            tx.get_for_write()->process(in, out, TxAudioInput::RadioMic);
            tx.get_for_write()->readSignalAfterModulator(monitor);
            if (tx.get_for_read()->mode() == DeviceFunctionsAbstract::NFM || !tx.get_for_read()->txCwInSsb())
                ++modeReads;
            for (const auto& s : out)
                finite = finite && std::isfinite(s.re) && std::isfinite(s.im);
            ++b;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        // Must come before join, because the other loop ends only on this flag.
        stop = true;
        gui.join();
        QVERIFY(changes >= 20);
        QVERIFY(finite);
        QVERIFY(modeReads > 0);
        QCOMPARE(monitor.size(), std::size_t(200));
    }
};

QTEST_GUILESS_MAIN(TestDspTransmitterThreads)
#include "test_dsp_transmitter_threads.moc"
