// Start and Stop in quick succession while IQ flows through the safe pointer: every Stop must
// reach the thread, wherever it stands. Run also under ThreadSanitizer.
#include <QtTest>

#include "ReceiverDrive.h"

using namespace rxtest;

class TestReceiverStartStop : public QObject
{
    Q_OBJECT

private slots:
    void startStopCycles()
    {
        Receiver r = tq::memory::make_safe_ptr<R>(1u);
        std::atomic<long> cycles { 0 };
        Watchdog dog(cycles, std::chrono::milliseconds(5000));
        Feeder feeder(r, 39062.5, std::chrono::microseconds(100));
        for (long i = 0; i < 10000; ++i) {
            r.get_for_write()->Start();
            if (i % 1000 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2)); // let some passes run
            r.get_for_write()->Stop();
            cycles.fetch_add(1);
        }
        feeder.stop();
        QVERIFY(!r.get_for_read()->isStarted());
        QVERIFY(!r.get_for_read()->isRunning());
        QVERIFY(feeder.packets() > 0);
    }
};

QTEST_GUILESS_MAIN(TestReceiverStartStop)
#include "test_dsp_receiver_startstop.moc"
