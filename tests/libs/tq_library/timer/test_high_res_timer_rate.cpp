// The timer's rate as the CW keyer sees it: ticks counted over one second, bounded on both
// sides, so that a period that runs free, halves or doubles fails. And what a tick costs the
// machine: one wake-up of the worker that runs the callbacks, none of the timer's own thread.
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "support/ThreadCounters.h"
#include "support/TimingCheck.h"
#include "timer/HighResTimer.h"

using Clock = std::chrono::steady_clock;

class TestHighResTimerRate : public QObject
{
    Q_OBJECT
private slots:
    void ticksPerSecond_data()
    {
        QTest::addColumn<int>("ms");
        QTest::addColumn<int>("expected");
        QTest::newRow("open(0) runs at 1 ms") << 0 << 1000;
        QTest::newRow("open(-5) runs at 1 ms") << -5 << 1000;
        QTest::newRow("open(1)") << 1 << 1000;
        QTest::newRow("open(4)") << 4 << 250;
        QTest::newRow("open(10)") << 10 << 100;
    }
    void ticksPerSecond()
    {
        QFETCH(int, ms);
        QFETCH(int, expected);
        // Tick times land in a buffer made beforehand: the callback neither allocates nor waits.
        std::vector<Clock::rep> times(20000);
        std::atomic<std::size_t> count{0};
        HighResTimer timer;
        timer.attach([&] {
            const std::size_t i = count.load(std::memory_order_relaxed);
            if (i < times.size()) {
                times[i] = Clock::now().time_since_epoch().count();
                count.store(i + 1, std::memory_order_release);
            }
        });
        QVERIFY(timer.open(ms));
        const auto end = Clock::now() + std::chrono::milliseconds(1300);
        while (Clock::now() < end && count.load() < times.size())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        timer.close();

        const std::size_t n = count.load(std::memory_order_acquire);
        QVERIFY2(n > 0, "the timer never ticked");
        const Clock::rep first = times[0];
        const Clock::rep second = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)).count();
        int ticks = 0;
        for (std::size_t i = 0; i < n; ++i)
            if (times[i] - first < second)
                ++ticks;
        // A precise timer never fires early; a loaded machine loses ticks that come late
        // (a third of them, now and then, at 1 ms), but never half of them.
        const int low = expected * 6 / 10;
        const int high = expected + expected / 50 + 2;
        ZV_TIMING_VERIFY(ticks >= low && ticks <= high,
            qPrintable(QString("%1 ticks in one second, expected %2 (%3..%4)")
                           .arg(ticks)
                           .arg(expected)
                           .arg(low)
                           .arg(high)));
    }

    void aTickWakesOnlyTheWorker()
    {
        std::atomic<int> ticks{0};
        HighResTimer timer;
        timer.attach([&] { ticks.fetch_add(1, std::memory_order_relaxed); });
        QVERIFY(timer.open(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::vector<zvtest::ThreadSample> before = zvtest::sampleThreads();
        const int ticksBefore = ticks.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        const int ticked = ticks.load() - ticksBefore;
        const std::vector<zvtest::ThreadSample> after = zvtest::sampleThreads();
        timer.close();

        long long timerThread = -1;
        long long worker = -1;
        for (const zvtest::ThreadUse& u : zvtest::threadUse(before, after)) {
            if (u.name == "HighResTimer")
                timerThread = u.wakeUps;
            if (u.name == "HighResTick")
                worker = u.wakeUps;
        }
        QVERIFY2(timerThread >= 0 && worker >= 0, "the timer's two threads were not seen by their names");
        ZV_TIMING_VERIFY(ticked > 500, qPrintable(QString("only %1 ticks in one second").arg(ticked)));
        // The worker sleeps once per tick (a tick that came late may find the next one due).
        QVERIFY2(worker <= ticked + 10,
            qPrintable(QString("the worker woke %1 times for %2 ticks").arg(worker).arg(ticked)));
        QVERIFY2(timerThread <= 5,
            qPrintable(QString("the timer's own thread woke %1 times in %2 ticks: it relays them").arg(timerThread).arg(ticked)));
    }
};

QTEST_GUILESS_MAIN(TestHighResTimerRate)
#include "test_high_res_timer_rate.moc"
