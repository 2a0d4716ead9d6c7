/*
 * Tests SpinLock for mutual exclusion under load and for handing over to a waiter after a long
 * hold, taking it through the scoped SpinLocker in the worker threads.
 */
#include <QtTest>

#include <thread>
#include <vector>

#include "thread/SpinLock.h"

static_assert(sizeof(SpinLock) == 1, "the lock is one byte, embedded in what it guards");

class TestSpinLock : public QObject
{
    Q_OBJECT
private slots:
    void excludesUnderContention_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("rounds");
        QTest::newRow("2 threads") << 2 << 200000;
        // With more threads than cores, a holder can be descheduled while others spin. Four cores
        // give 12 threads and an expected count of 240000.
        QTest::newRow("more threads than cores") << 3 * static_cast<int>(std::thread::hardware_concurrency()) << 20000;
    }
    void excludesUnderContention()
    {
        QFETCH(int, threads);
        QFETCH(int, rounds);
        SpinLock lock;
        // Plain (non-atomic) read-modify-write pairs: any overlap loses updates.
        long long counter = 0;
        long long shadow = 0;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&] {
                for (int i = 0; i < rounds; ++i) {
                    SpinLocker locker(lock);
                    // Going through a second shared variable lengthens the critical section,
                    // giving an overlap more chance to lose an increment.
                    const long long v = counter;
                    shadow = v;
                    counter = shadow + 1;
                }
            });
        for (std::thread& w : workers)
            w.join();
        QCOMPARE(counter, static_cast<long long>(threads) * rounds);
    }

    void waiterGetsLockAfterLongHold()
    {
        SpinLock lock;
        std::atomic<bool> acquired{false};
        // Taken before the waiter starts, so the waiter is bound to find the lock held.
        lock.lock();
        std::thread waiter([&] {
            SpinLocker locker(lock);
            acquired = true;
        });
        // Long enough for the waiter to start and spin, so the check below would notice a lock
        // that lets it in.
        QTest::qSleep(50);
        QVERIFY2(!acquired.load(), "lock taken while held");
        lock.unlock();
        waiter.join();
        QVERIFY(acquired.load());
    }
};

QTEST_GUILESS_MAIN(TestSpinLock)
#include "test_spin_lock.moc"
