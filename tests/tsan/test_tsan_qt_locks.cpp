// Two threads that each wait on a different contended QReadWriteLock at the same time: Qt gives
// each lock a set of internals (a mutex, two wait conditions) from its free list, and the set
// the second thread gets was made by whichever thread filled the list. The ThreadSanitizer
// hooks have the list filled before any thread starts. The test passes only when no race is
// reported; the threads tell each other where they are through relaxed atomics, which order
// nothing for ThreadSanitizer.
#include <QtTest>

#include <QReadWriteLock>
#include <QThread>

#include "WaitRelaxed.h"

#include <atomic>
#include <memory>

class TestTsanQtLocks : public QObject
{
    Q_OBJECT
private slots:
    void contendedReadWriteLocksOnTwoThreads()
    {
        QReadWriteLock first;
        QReadWriteLock second;
        std::atomic<int> step{0};
        first.lockForWrite();
        second.lockForWrite();
        std::unique_ptr<QThread> reader1(QThread::create([&] {
            step.store(1, std::memory_order_relaxed);
            first.lockForRead(); // waits: takes a set of internals
            first.unlock();
        }));
        std::unique_ptr<QThread> reader2(QThread::create([&] {
            waitRelaxed(step, 2);
            second.lockForRead(); // waits too, while the first set is still taken
            second.unlock();
        }));
        reader1->start();
        reader2->start();
        QVERIFY(waitRelaxed(step, 1));
        QThread::msleep(100);
        step.store(2, std::memory_order_relaxed);
        QThread::msleep(100);
        second.unlock();
        QVERIFY(reader2->wait(10000));
        first.unlock();
        QVERIFY(reader1->wait(10000));
    }
};

QTEST_GUILESS_MAIN(TestTsanQtLocks)
#include "test_tsan_qt_locks.moc"
