// The bytes of a received datagram, shared between the thread that holds the datagram and a
// thread that reads a copy of them (a command reply and its waiter). The reader drops its copy
// first, by an atomic decrement that ThreadSanitizer sees; the datagram drops the last
// reference inside Qt's network library, unseen, and frees the bytes there. That free must be
// ordered after the reader's decrement, and with it after the reader's reads. The test passes
// only when no race is reported; the two threads tell each other the order through relaxed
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
};

QTEST_GUILESS_MAIN(TestTsanSharedBytes)
#include "test_tsan_shared_bytes.moc"
