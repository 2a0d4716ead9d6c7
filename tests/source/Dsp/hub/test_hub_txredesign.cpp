// A 7681-tap redesign from the options form never keeps the socket thread from answering:
// the design runs outside the transmitter's lock, and a block waits at most for the
// exchange. Measured against the same design made in one call.
#include <QSpinBox>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

#include "TxRoad.h"

using namespace txroad;

class TestHubTxRedesign : public QObject
{
    Q_OBJECT

private slots:
    void blocksGoOnDuringARedesign()
    {
        // What one design costs here when it is made in one call.
        double designUs = 0.0;
        {
            orvxTransmitter alone;
            for (int i = 0; i < 4; ++i) {
                const auto t0 = std::chrono::steady_clock::now();
                alone.setFilterTapsSSB(i % 2 ? 1537 : 7681);
                designUs = std::max(designUs,
                    std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
            }
        }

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
        std::atomic<double> longestUs { 0.0 };
        std::thread socket([&] {
            std::vector<Cplx> out(200);
            const auto speech = txtest::speechLike(200 * 20, 3);
            while (!stop) {
                std::vector<Cplx> in(
                    speech.begin() + (blocks % 20) * 200, speech.begin() + (blocks % 20 + 1) * 200);
                const auto t0 = std::chrono::steady_clock::now();
                hub.processTx(in, out);
                const double us
                    = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                          .count();
                if (blocks > 5 && us > longestUs)
                    longestUs = us;
                ++blocks;
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        });
        QVERIFY(waitUntil([&] { return blocks.load() > 10; }));
        double slowestSetterUs = 0.0;
        for (int i = 0; i < 8; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            ui.sbDspTxFilterTapsSSB->setValue(i % 2 ? 1537 : 7681);
            ui.sbDspTxFilterTapsAM->setValue(i % 2 ? 1537 : 7681);
            ui.sbDspTxSsbFreqHigh->setValue(i % 2 ? 2700 : 2900);
            slowestSetterUs = std::max(slowestSetterUs,
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        stop = true;
        socket.join();
        const QString times = QString(
            "one design in one call %1 us, the three setters up to %2 us, longest block %3 us, %4 blocks")
                                  .arg(designUs)
                                  .arg(slowestSetterUs)
                                  .arg(longestUs.load())
                                  .arg(blocks.load());
        qInfo().noquote() << times;
        QVERIFY2(longestUs.load() < designUs / 2, qPrintable(times));
        QVERIFY2(slowestSetterUs > designUs, qPrintable(times));
    }
};

QTEST_MAIN(TestHubTxRedesign)
#include "test_hub_txredesign.moc"
