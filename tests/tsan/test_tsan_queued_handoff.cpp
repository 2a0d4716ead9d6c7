// A queued signal emitted on a worker thread: Qt makes its event, and copies the arguments into
// it, inside the emission, then posts it. The main thread may deliver it while the worker is
// still inside that emission (here held there by a slot on the same signal called directly).
// The ThreadSanitizer hooks must order the event and the copy before the queued slot that
// reads it, without a suppression and without waiting out emissions that never end; and when a
// receiver goes before the delivery, or the sender with its connection, what Qt destroys with
// them after what the worker made. The test passes only when no race is reported; everything between the threads goes through relaxed
// atomics, which order nothing for ThreadSanitizer.
#include <QtTest>

#include <QThread>

#include <atomic>
#include <numeric>
#include <vector>

namespace {

struct Payload
{
    std::vector<int> values; // copied into the event on the worker, on the heap
};

// How long the slot called directly holds the emission, waiting for the queued slot: shorter
// than the hooks wait for an emission, and longer.
constexpr auto kHold = std::chrono::milliseconds(300);
constexpr auto kLongHold = std::chrono::milliseconds(4000);

struct Flags
{
    std::atomic<bool> inEmission{false};
    std::atomic<bool> delivered{false};
    std::atomic<bool> deliveredInEmission{false};
    std::atomic<long> sum{0};

    void markDelivered()
    {
        deliveredInEmission.store(inEmission.load(std::memory_order_relaxed), std::memory_order_relaxed);
        delivered.store(true, std::memory_order_relaxed);
    }
};

bool waitRelaxed(const std::function<bool()>& done, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// This thread delivers its posted events itself, without sleeping in an event loop: the
// wake-up Qt writes to a sleeping thread's descriptor would order the posting before the
// delivery for ThreadSanitizer, which a busy thread does not read.
bool deliverPostedUntil(const std::function<bool()>& done)
{
    return waitRelaxed([&done] {
        QCoreApplication::sendPostedEvents();
        return done();
    }, std::chrono::seconds(10));
}

bool entered(const Flags& flags)
{
    return waitRelaxed([&flags] { return flags.inEmission.load(std::memory_order_relaxed); }, std::chrono::seconds(10));
}

bool delivered(const Flags& flags)
{
    return deliverPostedUntil([&flags] { return flags.delivered.load(std::memory_order_relaxed); });
}

} // namespace

Q_DECLARE_METATYPE(Payload)

class Emitter : public QObject
{
    Q_OBJECT
signals:
    void fire(const Payload& payload);
    void ping();
    void bytes(const QByteArray& bytes);
};

// A receiver of our own: its destructor, which takes its undelivered events along, is ours.
class Receiver : public QObject
{
    Q_OBJECT
};

// The slot called directly, by name (Qt tells the hooks when it begins) or as a functor (it
// does not).
class Holder : public QObject
{
    Q_OBJECT
public:
    Holder(Flags& flags, std::chrono::milliseconds bound)
        : m_flags(flags)
        , m_bound(bound)
    {
    }

public slots:
    void hold()
    {
        m_flags.inEmission.store(true, std::memory_order_relaxed);
        waitRelaxed([this] { return m_flags.delivered.load(std::memory_order_relaxed); }, m_bound);
        m_flags.inEmission.store(false, std::memory_order_relaxed);
    }

private:
    Flags& m_flags;
    const std::chrono::milliseconds m_bound;
};

class TestTsanQueuedHandoff : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { qRegisterMetaType<Payload>("Payload"); }

    void queuedSlotReadsWhatTheEmissionMade_data()
    {
        QTest::addColumn<bool>("byName");
        QTest::addColumn<bool>("deliveredInEmission");
        // Told when the direct slot begins, the delivery goes on while it still runs.
        QTest::newRow("direct slot by name") << true << true;
        // Told nothing until the emission ends (the functor neither allocates nor frees, when
        // the hooks would look whether Qt has posted the event), the delivery waits for that end.
        QTest::newRow("direct functor") << false << false;
    }

    void queuedSlotReadsWhatTheEmissionMade()
    {
        QFETCH(bool, byName);
        QFETCH(bool, deliveredInEmission);
        Flags flags;
        Emitter emitter;
        Holder holder(flags, kHold);
        QObject receiver;
        // The queued connection first: its event exists before the direct slot holds the emission.
        connect(&emitter, &Emitter::fire, &receiver, [&flags](const Payload& payload) {
            flags.sum.store(std::accumulate(payload.values.begin(), payload.values.end(), 0L), std::memory_order_relaxed);
            flags.markDelivered();
        }, Qt::QueuedConnection);
        if (byName)
            connect(&emitter, SIGNAL(fire(Payload)), &holder, SLOT(hold()), Qt::DirectConnection);
        else
            connect(&emitter, &Emitter::fire, &holder, [&holder] { holder.hold(); }, Qt::DirectConnection);

        std::unique_ptr<QThread> worker(QThread::create([&emitter] {
            Payload payload;
            payload.values.assign(100, 3);
            emit emitter.fire(payload);
        }));
        worker->start();
        QVERIFY(entered(flags));
        QVERIFY(delivered(flags));
        QVERIFY(worker->wait(10000));
        QCOMPARE(flags.sum.load(std::memory_order_relaxed), 300L);
        QCOMPARE(flags.deliveredInEmission.load(std::memory_order_relaxed), deliveredInEmission);
    }

    // The emitting thread waits inside the emission until the call has been delivered: the
    // delivery must neither wait for that emission nor free the event unordered.
    void blockingQueuedCallIsDeliveredAtOnce()
    {
        Emitter emitter;
        QObject receiver;
        long sum = 0; // written by the slot on this thread, read here after the worker ended
        connect(&emitter, &Emitter::fire, &receiver, [&sum](const Payload& payload) {
            sum = std::accumulate(payload.values.begin(), payload.values.end(), 0L);
        }, Qt::BlockingQueuedConnection);
        std::atomic<qint64> tookMs{-1};
        std::unique_ptr<QThread> worker(QThread::create([&emitter, &tookMs] {
            Payload payload;
            payload.values.assign(10, 7);
            QElapsedTimer took;
            took.start();
            emit emitter.fire(payload);
            tookMs.store(took.elapsed(), std::memory_order_relaxed);
        }));
        worker->start();
        QVERIFY(deliverPostedUntil([&tookMs] { return tookMs.load(std::memory_order_relaxed) >= 0; }));
        QVERIFY(worker->wait(10000));
        QCOMPARE(sum, 70L);
        QVERIFY2(tookMs.load() < 500, qPrintable(QString::number(tookMs.load()) + " ms"));
    }

    // A queued QByteArray whose last reference is the event's: the emitting thread has dropped
    // its own (an atomic decrement that ThreadSanitizer sees), and Qt drops the event's on this
    // thread unseen, then frees the bytes the emitting thread wrote. That free must be ordered
    // after the emitting thread's decrement.
    void lastReferenceOfAQueuedArgumentGoesOnTheReceivingThread()
    {
        Emitter emitter;
        QObject receiver;
        std::atomic<long> sum{0};
        std::atomic<bool> dropped{false};
        std::atomic<bool> done{false};
        connect(&emitter, &Emitter::bytes, &receiver, [&sum](const QByteArray& bytes) {
            sum.store(std::accumulate(bytes.cbegin(), bytes.cend(), 0L), std::memory_order_relaxed);
        }, Qt::QueuedConnection);
        std::unique_ptr<QThread> worker(QThread::create([&emitter, &dropped, &done] {
            {
                const QByteArray bytes(64, '\x02');
                emit emitter.bytes(bytes);
            }
            dropped.store(true, std::memory_order_relaxed);
            // Alive until the delivery: its end, acquired by wait(), would order everything.
            waitRelaxed([&done] { return done.load(std::memory_order_relaxed); }, std::chrono::seconds(10));
        }));
        worker->start();
        QVERIFY(waitRelaxed([&dropped] { return dropped.load(std::memory_order_relaxed); }, std::chrono::seconds(10)));
        QVERIFY(deliverPostedUntil([&sum] { return sum.load(std::memory_order_relaxed) != 0; }));
        done.store(true, std::memory_order_relaxed);
        QVERIFY(worker->wait(10000));
        QCOMPARE(sum.load(), 128L);
    }

    // What Qt destroys on this thread after a worker's emission, with nothing delivered here to
    // order it. A receiver that goes takes the undelivered call along: the event and the copies
    // of the arguments in it (ours, freed by our destructor), after taking it off the queue under
    // the queue's lock; its connection, queued when made, has its argument types from the
    // signal's declaration. A sender that goes takes its connection along, with the argument
    // types that the worker's emission made for it (a connection queued because it crosses
    // threads), under Qt's locks.
    void objectGoesAfterAnEmission_data()
    {
        QTest::addColumn<bool>("receiverGoes");
        QTest::addColumn<bool>("queuedWhenMade");
        QTest::newRow("receiver, with the call") << true << true;
        QTest::newRow("sender, with the connection") << false << false;
    }

    void objectGoesAfterAnEmission()
    {
        QFETCH(bool, receiverGoes);
        QFETCH(bool, queuedWhenMade);
        auto emitter = std::make_unique<Emitter>();
        auto receiver = std::make_unique<Receiver>();
        std::atomic<bool> emitted{false};
        std::atomic<bool> done{false};
        connect(emitter.get(), &Emitter::fire, receiver.get(), [](const Payload&) { QFAIL("delivered"); },
            queuedWhenMade ? Qt::QueuedConnection : Qt::AutoConnection);
        std::unique_ptr<QThread> worker(QThread::create([sender = emitter.get(), &emitted, &done] {
            Payload payload;
            payload.values.assign(100, 3);
            emit sender->fire(payload);
            emitted.store(true, std::memory_order_relaxed);
            // Alive until the object has gone: its end, acquired by wait(), would order everything.
            waitRelaxed([&done] { return done.load(std::memory_order_relaxed); }, std::chrono::seconds(10));
        }));
        worker->start();
        QVERIFY(waitRelaxed([&emitted] { return emitted.load(std::memory_order_relaxed); }, std::chrono::seconds(10)));
        if (receiverGoes)
            receiver.reset();
        else
            emitter.reset();
        done.store(true, std::memory_order_relaxed);
        QVERIFY(worker->wait(10000));
    }

    // An emission that stays in progress (its functor slot waits for this thread's delivery):
    // the delivery waits for it only for a while.
    void emissionThatDoesNotEndHoldsTheDeliveryBriefly()
    {
        Flags flags;
        Emitter emitter;
        Holder holder(flags, kLongHold);
        QObject receiver;
        connect(&emitter, &Emitter::ping, &receiver, [&flags] { flags.markDelivered(); }, Qt::QueuedConnection);
        connect(&emitter, &Emitter::ping, &holder, [&holder] { holder.hold(); }, Qt::DirectConnection);
        std::unique_ptr<QThread> worker(QThread::create([&emitter] { emit emitter.ping(); }));
        worker->start();
        QVERIFY(entered(flags));
        QVERIFY(delivered(flags));
        QVERIFY(worker->wait(10000));
        QVERIFY(flags.deliveredInEmission.load());
    }
};

QTEST_GUILESS_MAIN(TestTsanQueuedHandoff)
#include "test_tsan_queued_handoff.moc"
