/*
 * Exercises the ring buffers that are also Qt objects and emit readyRead when a write is accepted.
 * Signal spies count the emissions on one thread, while two further tests check delivery through
 * the event loop, across threads and with the ring itself as the argument. A template runs the
 * same sequence over the sibling element types.
 */
#include <QSignalSpy>
#include <QtTest>

#include <cstring>
#include <thread>
#include <vector>

#include "buffers/QRingBuffer64fc.h"
#include "buffers/QRingBuffers.h"
#include "buffers/RingBufferSignal.h"

using Tamrel::QRingBuffer64fc;
using C = Tamrel::complex<double>;

namespace
{
// Every ring of the family: refuses what does not fit, announces every accepted write and
// hands the samples back in order.
template <typename Ring, typename T> void exerciseRing(const T& a, const T& b)
{
    Ring ring;
    QSignalSpy spy(&ring, &Ring::readyRead);
    // A size of 3 rounds up to 4, which the two writes of 2 then fill exactly.
    ring.resize(3);
    QCOMPARE(ring.capacity(), 4u);
    const T block[4] = { a, b, a, b };
    // The block holds only 4 elements, so the refusal has to come before anything is copied from
    // it.
    QVERIFY(!ring.write(block, 5));
    QVERIFY(ring.write(block, 2));
    QVERIFY(ring.write(block + 2, 2));
    QCOMPARE(spy.count(), 2);
    T out[4];
    QVERIFY(ring.read(out, 4));
    // Compares raw bytes, so the element types need no equality operator but must contain no
    // padding.
    QVERIFY(std::memcmp(out, block, sizeof block) == 0);
    QVERIFY(!ring.read(out, 1));
}
} // namespace

class TestQRingBuffers : public QObject
{
    Q_OBJECT
private slots:
    void refusedWritesEmitNothing_data()
    {
        QTest::addColumn<bool>("nullSource");
        QTest::addColumn<unsigned>("n");
        QTest::newRow("n = 0") << false << 0u;
        QTest::newRow("null source") << true << 4u;
        // One more than the capacity of 4096. The source vector has 5000 elements, so lack of
        // space is the only ground for refusing.
        QTest::newRow("more than free") << false << 4097u;
    }
    void refusedWritesEmitNothing()
    {
        QFETCH(bool, nullSource);
        QFETCH(unsigned, n);
        QRingBuffer64fc ring;
        ring.resize(4096);
        QSignalSpy spy(&ring, &QRingBuffer64fc::readyRead);
        std::vector<C> data(5000, { 1.0, 2.0 });
        QVERIFY(!ring.write(nullSource ? nullptr : data.data(), n));
        QCOMPARE(spy.count(), 0);
        QCOMPARE(ring.readAvailable(), 0u);
    }

    void everyAcceptedWriteEmits()
    {
        QRingBuffer64fc ring;
        ring.resize(4096);
        QSignalSpy spy(&ring, &QRingBuffer64fc::readyRead);
        std::vector<C> block(200);
        for (int i = 0; i < 5; ++i) {
            // Stamps the block number into the first sample so that the reads below can verify the
            // order.
            block[0] = { double(i), -double(i) };
            QVERIFY(ring.write(block.data(), 200));
            QCOMPARE(spy.count(), i + 1);
        }
        // Five blocks of 200 make 1000 stored and leave 4096 - 1000 = 3096 free.
        QCOMPARE(ring.readAvailable(), 1000u);
        QCOMPARE(ring.writeAvailable(), 3096u);
        std::vector<C> out(200);
        for (int i = 0; i < 5; ++i) {
            QVERIFY(ring.read(out.data(), 200));
            QCOMPARE(out[0].re, double(i));
        }
        ring.write(block.data(), 10);
        ring.clear();
        QCOMPARE(ring.readAvailable(), 0u);
        QCOMPARE(ring.writeAvailable(), 4096u);
    }

    void readyReadReachesOtherThreadsQueued()
    {
        QRingBuffer64fc ring;
        ring.resize(256);
        QThread* const mine = QThread::currentThread();
        QThread* seenOn = nullptr;
        QObject receiver;
        // The receiver object is the context that ties the lambda to this thread. Qt compares its
        // thread with the emitting one and queues the call when they differ.
        connect(&ring, &QRingBuffer64fc::readyRead, &receiver, [&] { seenOn = QThread::currentThread(); });
        std::thread writer([&] {
            C sample { 1, 1 };
            ring.write(&sample, 1);
        });
        // Joining first means the write has finished, so a still empty `seenOn` shows the call is
        // waiting in the queue, and reading it cannot race with the writer.
        writer.join();
        QVERIFY2(seenOn == nullptr, "delivered on the writer's thread instead of queued");
        // The retry macro runs the event loop, without which the queued call would not be
        // delivered.
        QTRY_VERIFY_WITH_TIMEOUT(seenOn == mine, 2000);
    }

    void siblingsBehaveAlike()
    {
        exerciseRing<Tamrel::QRingBuffer32f>(1.5f, -2.5f);
        exerciseRing<Tamrel::QRingBuffer64f>(1.5, -2.5);
        exerciseRing<Tamrel::QRingBuffer32fc>(
            Tamrel::complex<float> { 1, 2 }, Tamrel::complex<float> { 3, 4 });
        exerciseRing<Tamrel::QRingBuffer8i>(std::int8_t(-7), std::int8_t(9));
        exerciseRing<RingBufferSignal>(C { 1, 2 }, C { 3, 4 });
    }

    void ringBufferSignalPassesItself()
    {
        RingBufferSignal ring;
        ring.resize(16);
        // A queued call stores a copy of its argument, so Qt has to know the pointer type;
        // constructing the ring must be enough to have it registered.
        QVERIFY(QMetaType::type("RingBufferSignal*") != QMetaType::UnknownType);
        RingBufferSignal* seen = nullptr;
        QObject receiver;
        // Writer and receiver share a thread here, so the queued type is requested explicitly; the
        // default would call the lambda directly.
        connect(
            &ring, &RingBufferSignal::readyRead, &receiver, [&](RingBufferSignal* r) { seen = r; },
            Qt::QueuedConnection);
        C sample { 0, 0 };
        QVERIFY(ring.write(&sample, 1));
        QTRY_COMPARE_WITH_TIMEOUT(seen, &ring, 2000);
    }
};

// The core application object created here provides the event dispatching that the queued
// deliveries rely on.
QTEST_GUILESS_MAIN(TestQRingBuffers)
#include "test_qring_buffers.moc"
