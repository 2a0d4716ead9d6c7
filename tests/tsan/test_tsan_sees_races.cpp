// Deliberate data races that ThreadSanitizer must report, each run as a ctest entry of its own
// that passes only on that report (tests/tsan/CMakeLists.txt): the hooks (TsanQtHooks.cpp) and
// the suppressions (tests/tsan.supp) may order or silence what Qt orders, never more. The
// threads tell each other where they are through relaxed atomics, which order nothing for
// ThreadSanitizer.
#include <QtTest>

#include <QThread>

#include "WaitRelaxed.h"

#include <atomic>
#include <memory>
#include <utility>

namespace {
// Each racy int has a line of its own: ThreadSanitizer keeps the last few accesses of every
// eight bytes, and the relaxed atomics of a neighbour would push the racing write out.
alignas(64) int g_shared = 0;

class RacyWriter : public QThread
{
protected:
    void run() override
    {
        for (int i = 0; i < 1000; ++i)
            ++g_shared;
    }
};

// A lambda's capture whose destructor writes shared state: Qt destroys the lambda where the
// last reference to it goes, inside its own code. Only the copy that Qt holds writes; the ones
// it was moved from on the way are left behind on the connecting thread.
alignas(64) int g_capturesEnd = 0;

// Written by a thread before it emits, read by another that delivered a different emission.
alignas(64) int g_unlocked = 0;

// Written by a thread before it queues a call to another thread's QThread object, read after
// waiting for that other thread.
alignas(64) int g_beforeCall = 0;

struct Witness
{
    Witness() = default;
    Witness(Witness&& other) noexcept
        : held(std::exchange(other.held, false))
    {
    }
    Q_NEVER_INLINE ~Witness()
    {
        if (held)
            ++g_capturesEnd;
    }
    bool held = true;
};

class Emitter : public QObject
{
    Q_OBJECT
signals:
    void ping();
    void pong();
};

// This thread delivers its posted events itself, without sleeping in an event loop: the
// wake-up Qt writes to a sleeping thread's descriptor would order the posting before the
// delivery for ThreadSanitizer.
bool deliverPostedUntil(const std::atomic<bool>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done.load(std::memory_order_relaxed)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::sendPostedEvents();
        std::this_thread::yield();
    }
    return true;
}
} // namespace

class TestTsanSeesRaces : public QObject
{
    Q_OBJECT
private slots:
    // A plain int written by a QThread and by the main thread with nothing ordering the two.
    void unorderedWritesAreReported()
    {
        RacyWriter writer;
        writer.start();
        for (int i = 0; i < 1000; ++i)
            ++g_shared;
        QVERIFY(writer.wait(10000));
        QVERIFY(g_shared > 0);
    }

    // The capture's last copy goes on this thread after a worker wrote the same state past
    // everything its emission carried: with the queued call's event once it has been delivered
    // (the worker's sender, and with it the connection, gone first), or with the connection
    // when the worker disconnects it after this thread wrote.
    void captureDestroyedInsideQtIsReported_data()
    {
        QTest::addColumn<bool>("withTheEvent");
        QTest::newRow("event") << true;
        QTest::newRow("connection") << false;
    }

    void captureDestroyedInsideQtIsReported()
    {
        QFETCH(bool, withTheEvent);
        QObject context;
        std::atomic<bool> written{false};
        std::atomic<bool> delivered{false};
        std::unique_ptr<QThread> worker(QThread::create([&] {
            auto emitter = std::make_unique<Emitter>();
            const auto connection = connect(emitter.get(), &Emitter::ping, &context,
                [witness = Witness(), &delivered] { delivered.store(true, std::memory_order_relaxed); },
                Qt::QueuedConnection);
            if (withTheEvent) {
                emit emitter->ping();
                emitter.reset(); // the event holds the last reference to the lambda
                ++g_capturesEnd;
                written.store(true, std::memory_order_relaxed);
            } else {
                waitRelaxed(written, true);
                disconnect(connection); // the connection holds the last reference
            }
        }));
        worker->start();
        if (withTheEvent) {
            QVERIFY(waitRelaxed(written, true));
            QVERIFY(deliverPostedUntil(delivered));
        } else {
            ++g_capturesEnd;
            written.store(true, std::memory_order_relaxed);
        }
        QVERIFY(worker->wait(10000));
        QVERIFY(g_capturesEnd > 0);
    }

    // Two threads emit signals of the same sender; only the second thread's event is delivered
    // here. What the first thread wrote before its own emission reaches this thread through no
    // event, and this thread's read of it is unordered.
    void anotherThreadsEmissionOrdersNothingHere()
    {
        Emitter emitter;
        QObject receiver;
        std::atomic<bool> firstEmitted{false};
        std::atomic<bool> delivered{false};
        connect(&emitter, &Emitter::pong, &receiver, [&delivered] { delivered.store(true, std::memory_order_relaxed); },
            Qt::QueuedConnection);
        QObject elsewhere; // the first thread's queued call goes to a thread that delivers nothing
        std::unique_ptr<QThread> idle(QThread::create([] {}));
        elsewhere.moveToThread(idle.get());
        connect(&emitter, &Emitter::ping, &elsewhere, [] {}, Qt::QueuedConnection);
        std::unique_ptr<QThread> first(QThread::create([&] {
            g_unlocked = 42;
            emit emitter.ping();
            firstEmitted.store(true, std::memory_order_relaxed);
        }));
        std::unique_ptr<QThread> second(QThread::create([&] {
            waitRelaxed(firstEmitted, true);
            emit emitter.pong();
        }));
        first->start();
        second->start();
        QVERIFY(deliverPostedUntil(delivered));
        const int seen = g_unlocked;
        QVERIFY(second->wait(10000));
        QVERIFY(first->wait(10000));
        QCOMPARE(seen, 42);
    }

    // QThread::wait() orders that thread's own end, not what merely names its QThread object:
    // a call that another thread queued to it, not yet delivered, carries nothing here.
    void waitOrdersOnlyThatThreadsEnd()
    {
        std::unique_ptr<QThread> waited(QThread::create([] {}));
        std::atomic<bool> queued{false};
        std::unique_ptr<QThread> caller(QThread::create([&] {
            g_beforeCall = 42;
            QMetaObject::invokeMethod(waited.get(), [] {}, Qt::QueuedConnection);
            queued.store(true, std::memory_order_relaxed);
        }));
        waited->start();
        caller->start();
        QVERIFY(waitRelaxed(queued, true));
        QVERIFY(waited->wait(10000));
        const int seen = g_beforeCall;
        QVERIFY(caller->wait(10000));
        QCOMPARE(seen, 42);
    }
};

QTEST_GUILESS_MAIN(TestTsanSeesRaces)
#include "test_tsan_sees_races.moc"
