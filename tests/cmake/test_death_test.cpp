// How a forked child's end is told: an abort of its own is a death, a return is none, and a
// child still running when the guard runs out is a hang, which must not pass for a death (a
// call that should abort and hangs instead would then pass every death test). The fork waits
// for a moment when no other thread of the test is inside a lock.
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <pthread.h>
#include <thread>

#include "support/DeathTest.h"

class TestDeathTest : public QObject
{
    Q_OBJECT

private slots:
    void endsAreTold_data()
    {
        QTest::addColumn<int>("how");
        QTest::addColumn<bool>("died");
        QTest::addColumn<bool>("hung");
        QTest::newRow("aborts") << 0 << true << false;
        QTest::newRow("returns") << 1 << false << false;
        QTest::newRow("hangs") << 2 << false << true;
    }

    void endsAreTold()
    {
        QFETCH(int, how);
        QFETCH(bool, died);
        QFETCH(bool, hung);
        const zvtest::DeathResult r = zvtest::runInChild(
            [how] {
                if (how == 0)
                    std::abort();
                if (how == 2)
                    std::this_thread::sleep_for(std::chrono::seconds(60));
            },
            300);
        QCOMPARE(r.died, died);
        QCOMPARE(r.hung, hung);
        QCOMPARE(r.stderrText.contains(QLatin1String("still running")), hung);
    }

    // A thread woken just before the fork holds a lock that the child takes then, as QtTest's
    // watchdog, woken as a test function begins, holds Qt's lock of the environment: the fork
    // waits until the thread sleeps again, and the child finds the lock free.
    void aLockOfAThreadJustWokenIsFreeInTheChild()
    {
        std::mutex shared;
        std::mutex m;
        std::condition_variable wake;
        bool go = false;
        bool done = false;
        std::atomic<bool> held { false };
        std::thread holder([&] {
            std::unique_lock<std::mutex> lock(m);
            wake.wait(lock, [&] { return go; });
            {
                const std::lock_guard<std::mutex> hold(shared);
                held = true;
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
                while (std::chrono::steady_clock::now() < until) { }
            }
            wake.wait(lock, [&] { return done; });
        });
        {
            const std::lock_guard<std::mutex> lock(m);
            go = true;
        }
        wake.notify_all();
        while (!held)
            std::this_thread::yield();
        const zvtest::DeathResult r = zvtest::runInChild(
            [&] {
                const std::lock_guard<std::mutex> hold(shared);
                std::abort();
            },
            5000);
        {
            const std::lock_guard<std::mutex> lock(m);
            done = true;
        }
        wake.notify_all();
        holder.join();
        QVERIFY2(r.died && !r.hung && !r.busy, qPrintable(r.stderrText));
    }

    // A thread that never sleeps leaves no moment to fork at: no child is started, and the
    // result says why rather than passing for a death or a hang.
    void aThreadThatNeverSleepsStartsNoChild()
    {
        std::atomic<bool> stop { false };
        std::thread spinner([&] {
            pthread_setname_np(pthread_self(), "spinner");
            while (!stop) { }
        });
        const zvtest::DeathResult r = zvtest::runInChild([] { std::abort(); }, 300);
        stop = true;
        spinner.join();
        QVERIFY(r.busy);
        QVERIFY(!r.died);
        QVERIFY(!r.hung);
        QVERIFY2(r.stderrText.contains(QLatin1String("never all slept")), qPrintable(r.stderrText));
        QVERIFY2(r.stderrText.contains(QLatin1String("spinner (")), qPrintable(r.stderrText));
    }
};

QTEST_GUILESS_MAIN(TestDeathTest)
#include "test_death_test.moc"
