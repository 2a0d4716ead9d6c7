// The bytes of a received datagram, shared between the thread that holds the datagram and a
// thread that reads a copy of them (a command reply and its waiter). The reader drops its copy
// first, by an atomic decrement that ThreadSanitizer sees; the datagram drops the last
// reference inside Qt's network library, unseen, and frees the bytes there. That free must be
// ordered after the reader's decrement, and with it after the reader's reads; and so must the
// growth in place of a list or bytes that one thread adds to after another dropped its copy.
// The test passes only when no race is reported; the two threads tell each other the order through relaxed
// atomics, which order nothing for ThreadSanitizer.
#include <QtTest>

#include <QNetworkDatagram>
#include <QThread>

#include "WaitRelaxed.h"

#include <atomic>
#include <mutex>
#include <numeric>

class TestTsanSharedBytes : public QObject
{
    Q_OBJECT
private slots:
    void datagramDropsTheLastReferenceAfterTheReader()
    {
        std::mutex handOver;
        QByteArray handed; // under handOver
        std::atomic<bool> ready{false};
        std::atomic<bool> dropped{false};
        std::atomic<bool> ended{false};
        std::unique_ptr<QThread> holder(QThread::create([&] {
            {
                const QNetworkDatagram datagram(QByteArray(64, '\x03'));
                {
                    std::lock_guard<std::mutex> lock(handOver);
                    handed = datagram.data();
                }
                ready.store(true, std::memory_order_relaxed);
                waitRelaxed(dropped, true);
            } // the datagram goes, holding the last reference to the bytes
            ended.store(true, std::memory_order_relaxed);
        }));
        holder->start();
        QVERIFY(waitRelaxed(ready, true));
        long sum = 0;
        {
            QByteArray bytes;
            {
                std::lock_guard<std::mutex> lock(handOver);
                bytes.swap(handed);
            }
            sum = std::accumulate(bytes.cbegin(), bytes.cend(), 0L);
        }
        dropped.store(true, std::memory_order_relaxed);
        // Waited for without wait(), whose acquiring the thread's end would order the free.
        QVERIFY(waitRelaxed(ended, true));
        QVERIFY(holder->wait(10000));
        QCOMPARE(sum, 192L);
    }

    // A list, or bytes, that one thread adds to under a lock after another took a copy under the
    // lock, read it and dropped it outside (an atomic decrement of the count that ThreadSanitizer
    // sees). Qt then finds the storage unshared by a relaxed look at the count and grows it in
    // place, or moves it: that reuse must be ordered after the reads and the drop.
    void storageGrownInPlaceAfterAnotherThreadDroppedItsCopy_data()
    {
        QTest::addColumn<bool>("list");
        QTest::newRow("list") << true;
        QTest::newRow("bytes") << false;
    }

    void storageGrownInPlaceAfterAnotherThreadDroppedItsCopy()
    {
        QFETCH(bool, list);
        std::mutex lock;
        QList<int> numbers; // under lock
        QByteArray bytes; // under lock
        std::atomic<bool> dropped{false};
        std::unique_ptr<QThread> adder(QThread::create([&] {
            waitRelaxed(dropped, true);
            for (int i = 0; i < 64; ++i) {
                std::lock_guard<std::mutex> guard(lock);
                if (list)
                    numbers.append(i);
                else
                    bytes.append(char(i));
            }
        }));
        {
            std::lock_guard<std::mutex> guard(lock);
            numbers.append(-1);
            bytes.append('\x01');
        }
        adder->start();
        long sum = 0;
        {
            QList<int> numbersSeen;
            QByteArray bytesSeen;
            {
                std::lock_guard<std::mutex> guard(lock);
                numbersSeen = numbers;
                bytesSeen = bytes;
            }
            sum = std::accumulate(numbersSeen.cbegin(), numbersSeen.cend(), 0L) + std::accumulate(bytesSeen.cbegin(), bytesSeen.cend(), 0L);
        }
        dropped.store(true, std::memory_order_relaxed);
        QVERIFY(adder->wait(10000));
        QCOMPARE(sum, 0L); // -1 in the list, 1 in the bytes
    }
};

QTEST_GUILESS_MAIN(TestTsanSharedBytes)
#include "test_tsan_shared_bytes.moc"
