// A 7681-tap redesign from the options form never keeps the socket thread from answering:
// the design runs outside the transmitter's lock, and a block waits at most for the
// exchange. Measured against the same design made in one call: a block held up by a design
// lasts about as long as the design, one preempted by the busy machine now and then does
// not repeat with every redesign.
#include <QSpinBox>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "TxRoad.h"
#include "support/TimeFactor.h"
#include "support/TimingCheck.h"

using namespace txroad;

namespace
{
using Clock = std::chrono::steady_clock;

double sinceUs(Clock::time_point t0)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}
} // namespace

class TestHubTxRedesign : public QObject
{
    Q_OBJECT

private slots:
    void blocksGoOnDuringARedesign()
    {
        // What one 7681-tap design costs here when it is made in one call: the median of five.
        std::vector<double> designs;
        {
            orvxTransmitter alone;
            for (int i = 0; i < 10; ++i) {
                const auto t0 = Clock::now();
                alone.setFilterTapsSSB(i % 2 ? 1537 : 7681);
                if (i % 2 == 0)
                    designs.push_back(sinceUs(t0));
            }
        }
        std::sort(designs.begin(), designs.end());
        const double designUs = designs[designs.size() / 2];

        Rig rig;
        DspZavrin2DX& hub = *rig.hub;
        Ui_Options& ui = rig.options.ui;
        for (QSpinBox* box : { ui.sbDspTxFilterTapsSSB, ui.sbDspTxFilterTapsAM }) {
            QObject::disconnect(box, nullptr, &hub, nullptr);
            QObject::connect(box, SIGNAL(valueChanged(int)), &hub, SLOT(changedTxFilterTaps(int)));
        }
        QObject::disconnect(ui.sbDspTxSsbFreqHigh, nullptr, &hub, nullptr);
        QObject::connect(
            ui.sbDspTxSsbFreqHigh, SIGNAL(valueChanged(int)), &hub, SLOT(changedFilterTxSsb(int)));
        transmitIn(hub, DeviceFunctionsAbstract::USB);

        std::atomic<bool> stop { false };
        std::atomic<long> blocks { 0 };
        std::mutex timesMutex;
        std::vector<double> times;
        std::thread socket([&] {
            std::vector<Cplx> out(200);
            const auto speech = txtest::speechLike(200 * 20, 3);
            while (!stop) {
                std::vector<Cplx> in(
                    speech.begin() + (blocks % 20) * 200, speech.begin() + (blocks % 20 + 1) * 200);
                const auto t0 = Clock::now();
                hub.processTx(in, out);
                const double us = sinceUs(t0);
                if (blocks > 5) {
                    std::lock_guard<std::mutex> lock(timesMutex);
                    times.push_back(us);
                }
                ++blocks;
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        });
        QVERIFY(waitUntil([&] { return blocks.load() > 10; }));
        double slowestRoundUs = 0.0;
        const int rounds = 8;
        for (int i = 0; i < rounds; ++i) {
            const auto t0 = Clock::now();
            ui.sbDspTxFilterTapsSSB->setValue(i % 2 ? 1537 : 7681);
            ui.sbDspTxFilterTapsAM->setValue(i % 2 ? 1537 : 7681);
            ui.sbDspTxSsbFreqHigh->setValue(i % 2 ? 2700 : 2900);
            slowestRoundUs = std::max(slowestRoundUs, sinceUs(t0));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        stop = true;
        socket.join();
        std::sort(times.begin(), times.end());
        // A block the lock held waited for the round's designs, one or more whole ones; a block
        // the busy machine preempted waits for a time slice, less than one.
        const long heldUp = long(times.end() - std::upper_bound(times.begin(), times.end(), designUs));
        const QString summary
            = QString("one 7681-tap design in one call %1 us (median), the slowest round of setters "
                      "%2 us, %3 blocks, longest %4 us, %5 of them over a design")
                  .arg(designUs)
                  .arg(slowestRoundUs)
                  .arg(times.size())
                  .arg(times.empty() ? 0.0 : times.back())
                  .arg(heldUp);
        qInfo().noquote() << summary;
        // The setters did design: a round holds at least five 7681-tap designs.
        ZV_TIMING_VERIFY(slowestRoundUs > designUs, qPrintable(summary));
        ZV_SKIP_UNDER_TSAN("ThreadSanitizer's bookkeeping of the designs' large buffers stalls every thread; the "
                           "bound holds in the other builds");
        // A design under the lock would hold up a block in every round.
        ZV_TIMING_VERIFY(heldUp <= 2, qPrintable(summary));
    }
};

QTEST_MAIN(TestHubTxRedesign)
#include "test_hub_txredesign.moc"
