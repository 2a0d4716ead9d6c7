// The timer's rate as the CW keyer sees it: ticks counted over one second, bounded on both
// sides, so that a period that runs free, halves or doubles fails; a call that outlasts the
// period, after which the ticks go on at the next expiry instead of catching up. And what a
// tick costs the machine: one wake-up of the worker that runs the callbacks, none of the
// timer's own thread.
#include <QtTest>

#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <ctime>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "support/ThreadCounters.h"
#include "support/TimingCheck.h"
#include "timer/HighResTimer.h"

using Clock = std::chrono::steady_clock;

namespace
{
// Where a signal handler holds the thread it interrupts, on the clock steady_clock reads.
timespec g_holdUntil {};

void heldUntil(Clock::time_point t)
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    g_holdUntil.tv_sec = time_t(ns / 1000000000);
    g_holdUntil.tv_nsec = long(ns % 1000000000);
}

void holdUntil()
{
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &g_holdUntil, nullptr) == EINTR) { }
}
} // namespace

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
        // A precise timer never fires early, and a tick that comes late catches none up: no load
        // makes more ticks in a second. A loaded machine loses ticks that come late (a third of
        // them, now and then, at 1 ms), but never half of them.
        const int low = expected * 6 / 10;
        const int high = expected + expected / 50 + 2;
        const QString counted = QString("%1 ticks in one second, expected %2 (%3..%4)")
                                    .arg(ticks)
                                    .arg(expected)
                                    .arg(low)
                                    .arg(high);
        QVERIFY2(ticks <= high, qPrintable(counted));
        ZV_TIMING_VERIFY(ticks >= low, qPrintable(counted));
    }

    // A callback that outlasts the period holds the worker past one or more expiries: those
    // are lost, not caught up. The next call comes at the next expiry of the timer's own
    // grid, not at once after the slow call, and the calls after it keep the period. So too
    // when the worker woke late for the slow call (a loaded machine, here a signal handler
    // that holds it) and the call itself, shorter than a period, runs past the next expiry.
    void aLateTickIsNotCaughtUp_data()
    {
        QTest::addColumn<double>("slowPeriods");
        QTest::addColumn<double>("latePeriods");
        QTest::newRow("held 1.5 periods") << 1.5 << 0.0;
        QTest::newRow("held 3.5 periods") << 3.5 << 0.0;
        QTest::newRow("woken 0.85 periods late, held to 1.5") << 1.5 << 0.85;
    }
    void aLateTickIsNotCaughtUp()
    {
        QFETCH(double, slowPeriods);
        QFETCH(double, latePeriods);
        constexpr int kPeriodMs = 20;
        constexpr std::size_t kSlowCall = 4;
        constexpr std::size_t kAfter = 6;
        using Ms = std::chrono::duration<double, std::milli>;
        const auto ms = [](Clock::duration d) { return std::chrono::duration_cast<Ms>(d).count(); };
        // Call times land in a buffer made beforehand; only the worker writes it.
        std::vector<Clock::time_point> starts(kSlowCall + 1 + kAfter);
        Clock::time_point slowEnd{};
        // The expiries lie on a grid of whole periods; each call comes at or after its own, so
        // the earliest of the calls before the slow one, less its count of periods, is the
        // latest the grid can lie.
        const auto gridHigh = [&] {
            Clock::time_point grid = starts[0];
            for (std::size_t k = 1; k < kSlowCall; ++k)
                grid = std::min(grid, starts[k] - std::int64_t(k) * std::chrono::milliseconds(kPeriodMs));
            return grid;
        };
        std::atomic<std::size_t> count{0};
        std::atomic<pid_t> worker { 0 };
        HighResTimer timer;
        timer.attach([&] {
            const std::size_t i = count.load(std::memory_order_relaxed);
            if (i >= starts.size())
                return;
            starts[i] = Clock::now();
            if (i == 0)
                worker.store(pid_t(::syscall(SYS_gettid)));
            if (i == kSlowCall) {
                // The slow call ends between two expiries, whenever it began.
                std::this_thread::sleep_until(gridHigh() + std::chrono::duration_cast<Clock::duration>(Ms((kSlowCall + slowPeriods) * kPeriodMs)));
                slowEnd = Clock::now();
            }
            count.store(i + 1, std::memory_order_release);
        });
        const Clock::time_point beforeOpen = Clock::now();
        QVERIFY(timer.open(kPeriodMs));
        const auto end = Clock::now() + std::chrono::seconds(3);
        if (latePeriods > 0.0) {
            // Shortly before the slow call's expiry the worker, asleep in its read, is sent into
            // a handler that holds it until latePeriods past that expiry.
            while (count.load(std::memory_order_acquire) < kSlowCall && Clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            QVERIFY(count.load(std::memory_order_acquire) >= kSlowCall);
            const Clock::time_point expiry = gridHigh() + std::chrono::milliseconds(kSlowCall * kPeriodMs);
            heldUntil(expiry + std::chrono::duration_cast<Clock::duration>(Ms(latePeriods * kPeriodMs)));
            struct sigaction hold {};
            hold.sa_handler = [](int) { holdUntil(); };
            struct sigaction before {};
            QVERIFY(::sigaction(SIGUSR1, &hold, &before) == 0);
            std::this_thread::sleep_until(expiry - std::chrono::milliseconds(kPeriodMs / 10));
            QVERIFY(::syscall(SYS_tgkill, ::getpid(), worker.load(), SIGUSR1) == 0);
            while (count.load(std::memory_order_acquire) <= kSlowCall && Clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ::sigaction(SIGUSR1, &before, nullptr);
        }
        while (count.load(std::memory_order_acquire) < starts.size() && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        timer.close();
        QCOMPARE(count.load(std::memory_order_acquire), starts.size());

        QStringList gaps;
        for (std::size_t i = kSlowCall + 1; i < starts.size(); ++i)
            gaps << QString::number(ms(starts[i] - (i == kSlowCall + 1 ? slowEnd : starts[i - 1])), 'f', 1);
        const QString report = QString("after the slow call, gaps of %1 ms").arg(gaps.join(' '));
        // The kernel timer expires on a grid of whole periods from its arming, which came after
        // beforeOpen; each call comes at or after an expiry of its own, the slow call's end
        // takes those that passed meanwhile, and a late call catches none up. So the j-th call
        // after the slow one comes no sooner than the j-th expiry after its end, at the earliest
        // the grid allows: between beforeOpen and the earliest call less its count of periods.
        // No load brings a call sooner; a late tick caught up does.
        const Clock::duration period = std::chrono::milliseconds(kPeriodMs);
        const Clock::time_point gridLow = beforeOpen + period;
        Clock::duration toNext = (gridLow - slowEnd) % period;
        if (toNext <= Clock::duration::zero())
            toNext += period;
        if (toNext + (gridHigh() - gridLow) > period)
            toNext = Clock::duration::zero();
        for (std::size_t j = 1; j <= kAfter; ++j) {
            const Clock::time_point due = slowEnd + toNext + std::int64_t(j - 1) * period;
            QVERIFY2(starts[kSlowCall + j] >= due,
                qPrintable(report
                    + QString("; call %1 after the slow one came %2 ms before the expiry due for it")
                          .arg(j)
                          .arg(ms(due - starts[kSlowCall + j]), 0, 'f', 1)));
        }
        // Half a period to the next expiry, and none a period late.
        const double first = ms(starts[kSlowCall + 1] - slowEnd);
        ZV_TIMING_VERIFY(first < kPeriodMs, qPrintable(report));
        // Then one call a period, none left out.
        for (std::size_t i = kSlowCall + 2; i < starts.size(); ++i) {
            const double gap = ms(starts[i] - starts[i - 1]);
            ZV_TIMING_VERIFY(gap < kPeriodMs * 1.5, qPrintable(report));
        }
        const double span = ms(starts.back() - slowEnd);
        const double expected = (kAfter - 0.5) * kPeriodMs;
        ZV_TIMING_VERIFY(span < expected + kPeriodMs / 2.0, qPrintable(report));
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
