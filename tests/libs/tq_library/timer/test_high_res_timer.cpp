/*
 * Runs HighResTimer against the real clock and checks its period, the order and thread of its
 * callbacks, the loss of late ticks, and what close(), deattach() and misuse do. The tests attach
 * lambdas that record into locals, open the timer, and poll from the main thread through waitFor()
 * or msForTicks() until enough ticks have run. What the main thread reads while the timer runs is
 * atomic; plain vectors and time points are read only after close(). slowTick() reports through
 * globals because a plain function can capture nothing.
 */
#include <QtTest>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "support/MessageCapture.h"
#include "timer/HighResTimer.h"

using Clock = std::chrono::steady_clock;

namespace
{
std::atomic<int> g_slowCalls { 0 };
std::atomic<bool> g_slowInside { false };

// A plain function, so that it can be detached by value as well as by id.
void slowTick()
{
    g_slowInside = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Counted before the flag drops, so whoever sees g_slowInside false after a call also sees
    // that call in g_slowCalls.
    ++g_slowCalls;
    g_slowInside = false;
}

// Milliseconds that n ticks take (measured from the first one), or -1 after 5 s.
double msForTicks(HighResTimer& timer, int n)
{
    std::atomic<int> ticks{0};
    std::atomic<Clock::rep> first{0};
    std::atomic<Clock::rep> last{0};
    const HighResTimer::CallbackId id = timer.attach([&] {
        const Clock::rep now = Clock::now().time_since_epoch().count();
        // fetch_add returns the old value, so just the first call finds 0 and sets the start of
        // the span.
        if (ticks.fetch_add(1) == 0)
            first = now;
        last = now;
    });
    const auto end = Clock::now() + std::chrono::seconds(5);
    // n periods lie between n + 1 ticks, so for n = 50 the loop goes on until the 51st tick has
    // been counted.
    while (ticks.load() <= n && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The callback holds references to this function's locals, so it must be gone before they are.
    // After this the three atomics no longer change and fit together.
    timer.deattach(id);
    if (ticks.load() <= n)
        return -1;
    // Polling may let extra ticks through, so the span is scaled back to n periods: 53 ticks over
    // 52 ms with n = 50 give 52 * 50 / 52 = 50 ms.
    return std::chrono::duration<double, std::milli>(Clock::duration(last.load() - first.load())).count()
        * n / (ticks.load() - 1);
}

// Polls about once a millisecond. The condition is tested before the clock, so one that already
// holds succeeds at once; false means it still failed when the time was up.
bool waitFor(const std::function<bool()>& condition, int ms = 3000)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
} // namespace

class TestHighResTimer : public QObject
{
    Q_OBJECT
private slots:
    // 50 ticks at 1 ms take about 50 ms (generous bound for loaded machines); 20 at 10 ms
    // never less than 200 ms, since a precise timer does not fire early.
    void period_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<bool>("oneMs");
        QTest::newRow("open(0) runs at 1 ms") << 0 << 0 << true;
        QTest::newRow("open(-5) runs at 1 ms") << -5 << 0 << true;
        QTest::newRow("a second open(10) changes nothing") << 0 << 10 << true;
        QTest::newRow("open(10) runs at 10 ms") << 10 << 0 << false;
    }
    void period()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(bool, oneMs);
        HighResTimer timer;
        QVERIFY(!timer.isOpen());
        QVERIFY(timer.open(first));
        // A 0 in this column stands for no second open() at all.
        if (second != 0)
            QVERIFY(timer.open(second));
        QVERIFY(timer.isOpen());
        const int n = oneMs ? 50 : 20;
        const double ms = msForTicks(timer, n);
        timer.close();
        QVERIFY(!timer.isOpen());
        const QString what = QString("%1 ticks took %2 ms").arg(n).arg(ms);
        // Checked first because the -1 that msForTicks() gives on a timeout would pass the upper
        // bound below.
        QVERIFY2(ms > 0, qPrintable(what));
        // The span runs between callback starts, so a first tick that starts late shortens it. The
        // 190 ms limit for 20 ticks of 10 ms leaves 10 ms for that.
        if (oneMs)
            QVERIFY2(ms < 250, qPrintable(what));
        else
            QVERIFY2(ms >= 190, qPrintable(what));
    }

    void callbacksRunInOrderOnTheWorker()
    {
        HighResTimer timer;
        std::vector<char> calls; // only the worker writes; read after close() joined it
        std::vector<QThread*> threads;
        const std::thread::id mainId = std::this_thread::get_id();
        std::atomic<bool> onMainThread { false };
        std::atomic<int> count { 0 };
        for (char name : { 'a', 'b', 'c' })
            timer.attach([&, name] {
                ++count;
                calls.push_back(name);
                threads.push_back(QThread::currentThread());
                if (std::this_thread::get_id() == mainId)
                    onMainThread = true;
            });
        timer.open(1);
        // Nine calls are three whole ticks of the three callbacks.
        QVERIFY(waitFor([&] { return count.load() >= 9; }));
        timer.close();

        QVERIFY2(calls.size() >= 6, "a few ticks ran");
        // A tick under way when close() is called must still run all its callbacks, so the total
        // stays a multiple of three.
        QCOMPARE(calls.size() % 3, std::size_t(0));
        // Callbacks must run in the order they were attached: call 4, for example, has 4 % 3 = 1
        // and must be 'b'.
        for (std::size_t i = 0; i < calls.size(); ++i)
            QCOMPARE(calls[i], "abc"[i % 3]);
        QVERIFY(!onMainThread);
        for (QThread* t : threads) {
            // HighResTimer is itself a QThread, so its address can be compared with the thread a
            // callback ran on.
            QVERIFY2(t != &timer, "ran on the timer's own thread");
            QVERIFY2(t != QThread::currentThread(), "ran on the caller's thread");
        }
    }

    void lateTicksAreLostNotReplayed()
    {
        HighResTimer timer;
        std::vector<Clock::time_point> starts;
        Clock::time_point slowEnd {};
        std::atomic<int> count { 0 };
        timer.attach([&] {
            ++count;
            starts.push_back(Clock::now());
            // The third call outlasts about a hundred periods of 1 ms; slowEnd marks where a
            // replay of them would begin.
            if (starts.size() == 3) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                slowEnd = Clock::now();
            }
        });
        timer.open(1);
        QVERIFY(waitFor([&] { return count.load() >= 20; }, 5000));
        timer.close();
        // A catch-up would run about a hundred ticks right after the slow one.
        const auto window = slowEnd + std::chrono::milliseconds(10);
        int burst = 0;
        for (const auto& t : starts)
            if (t >= slowEnd && t < window)
                ++burst;
        // At 1 ms the window normally holds about ten ticks; 15 leaves room for jitter and is
        // still far below a replay.
        QVERIFY2(burst <= 15, qPrintable(QString("%1 ticks within 10 ms after a 100 ms tick").arg(burst)));
    }

    void noTickAfterClose()
    {
        // On the heap, so that the test can destroy the timer while it is open. The atomics below
        // are locals that must outlive it.
        auto* timer = new HighResTimer;
        std::atomic<int> ticks { 0 };
        std::atomic<bool> inside { false };
        timer->attach([&] {
            inside = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ++ticks;
            inside = false;
        });
        timer->open(1);
        QVERIFY(waitFor([&] { return ticks.load() >= 3; }));
        timer->close();
        QVERIFY2(!inside.load(), "close() returned during a tick");
        const int atClose = ticks.load();
        // Each call takes a little over 5 ms, so 30 ms would be enough for several more if the
        // worker still ran.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        QCOMPARE(ticks.load(), atClose);

        // Reopening keeps the callbacks; destroying an open timer stops it as well.
        timer->open(1);
        QVERIFY(waitFor([&] { return ticks.load() > atClose; }));
        delete timer;
        const int atDelete = ticks.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        QCOMPARE(ticks.load(), atDelete);
    }

    // Removal is real and waits for a call of the removed callback that is in flight.
    void deattachRemovesAfterInFlightCall_data()
    {
        QTest::addColumn<bool>("byId");
        QTest::newRow("by id") << true;
        QTest::newRow("by the same plain function") << false;
    }
    void deattachRemovesAfterInFlightCall()
    {
        QFETCH(bool, byId);
        // The counter is a global shared by both data rows, so each row starts it afresh.
        g_slowCalls = 0;
        HighResTimer timer;
        std::atomic<int> others { 0 };
        const HighResTimer::CallbackId slow = timer.attach(&slowTick);
        timer.attach([&others] { ++others; });
        QVERIFY(slow != HighResTimer::CallbackId::None);
        timer.open(1);
        // One call has finished and another is asleep inside slowTick(), so the removal below
        // meets a call in flight.
        QVERIFY(waitFor([] { return g_slowCalls.load() >= 1 && g_slowInside.load(); }));
        if (byId)
            timer.deattach(slow);
        else
            timer.deattach(std::function<void()>(&slowTick));
        QVERIFY2(!g_slowInside.load(), "deattach returned while the callback still ran");
        const int atRemoval = g_slowCalls.load();
        const int othersAtRemoval = others.load();
        // Twenty more calls of the other callback show that the timer went on ticking, so an
        // unchanged g_slowCalls means removal and not a stopped timer.
        QVERIFY(waitFor([&] { return others.load() >= othersAtRemoval + 20; }));
        timer.close();
        QCOMPARE(g_slowCalls.load(), atRemoval);
    }

    void misuseIsRefused()
    {
        zvtest::MessageCapture capture;
        HighResTimer timer;
        QCOMPARE(timer.attach(std::function<void()>()), HighResTimer::CallbackId::None);

        std::atomic<int> inner { 0 };
        std::atomic<bool> tried { false };
        HighResTimer::CallbackId fromTick {};
        timer.attach([&] {
            // The exchange lets the first tick alone try the two forbidden calls; later ticks do
            // nothing.
            if (!tried.exchange(true)) {
                fromTick = timer.attach([&inner] { ++inner; });
                timer.close();
            }
        });
        timer.open(1);
        QVERIFY2(waitFor([&] { return tried.load(); }), "a callback calling attach hung the timer");
        // The flag is raised before attach() and close() are called, so this gives the callback
        // time to get through both.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        QVERIFY2(timer.isOpen(), "close() from a callback must be refused");
        // Called from outside a callback, this close() must work. It also has to come before
        // fromTick is read, since the worker writes that variable without a lock.
        timer.close();
        QCOMPARE(fromTick, HighResTimer::CallbackId::None);
        QCOMPARE(inner.load(), 0);
        QVERIFY(capture.containsIgnoringBlanks("empty callback refused"));
        QVERIFY(capture.containsIgnoringBlanks("called from a callback of the same timer, refused"));
    }
};

QTEST_GUILESS_MAIN(TestHighResTimer)
#include "test_high_res_timer.moc"
