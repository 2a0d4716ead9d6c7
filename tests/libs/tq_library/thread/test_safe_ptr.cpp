/*
 * Checks the locking rules of safe_ptr: copies share one object and one recursive lock, reads
 * exclude each other just as writes do, and assignment waits only for calls on the object the
 * target gives up. To test who waits, CallInProgress parks a call on another thread, a second
 * operation starts through std::async, and the case looks whether it finishes before and after the
 * release. Allocation counts and a child process cover failed construction and empty handles.
 */
#include <QtTest>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "AllocationCount.h"
#include "support/DeathTest.h"
#include "support/MessageCapture.h"
#include "thread/tq_thread_safe_ptr.h"

using tq::memory::make_safe_ptr;
using tq::memory::safe_ptr;

namespace {
struct Counter
{
    int value = 0;
    std::atomic<int> inside{0};
    std::atomic<int> maxInside{0};
    void slowIncrement()
    {
        // inside counts the threads currently in this function and maxInside keeps the highest
        // count seen; under a working lock it stays at 1.
        const int now = ++inside;
        int seen = maxInside.load();
        // Raises the maximum without a lock. A failed exchange reloads seen, so the loop ends once
        // the stored maximum is at least now.
        while (now > seen && !maxInside.compare_exchange_weak(seen, now)) {
        }
        // The sleep between reading and writing the plain int widens the gap, so that overlapping
        // calls would almost surely lose an increment.
        const int v = value;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        value = v + 1;
        --inside;
    }
    // Calls back through another copy of the handle while this call holds the lock.
    int nested(const safe_ptr<Counter>& again)
    {
        return again.get_for_write()->value = 7;
    }
};

// An object whose calls can be held open, to put a call in progress on another thread.
struct Parkable
{
    // Signals from inside the call, when the caller already holds the handle's lock, then keeps
    // that lock until release is set.
    void park(std::promise<void>& entered, std::shared_future<void> release) const
    {
        entered.set_value();
        release.wait();
    }
};

// One call through a handle, held open on its own thread until release() or destruction.
class CallInProgress
{
public:
    // Returns only once the other thread is inside park(), so whatever the test does next meets a
    // lock that is really held. The thread gets its own copy of the handle.
    explicit CallInProgress(const safe_ptr<Parkable>& handle, bool reading = false)
        : m_release(m_gate.get_future().share())
    {
        std::future<void> entered = m_entered.get_future();
        m_thread = std::thread([this, handle, reading] {
            if (reading)
                handle.get_for_read()->park(m_entered, m_release);
            else
                handle.get_for_write()->park(m_entered, m_release);
        });
        entered.wait();
    }
    ~CallInProgress()
    {
        // The gate must open before the join, or the parked thread would never finish.
        release();
        m_thread.join();
    }
    void release()
    {
        // Setting a promise twice throws, and the destructor calls this again after an explicit
        // release.
        if (!m_released) {
            m_released = true;
            m_gate.set_value();
        }
    }

private:
    std::promise<void> m_entered;
    // m_gate must stay declared before m_release, which is initialised from its future; members
    // are built in declaration order.
    std::promise<void> m_gate;
    std::shared_future<void> m_release;
    bool m_released = false;
    std::thread m_thread;
};

// Thrown without allocating, so the count below sees only make_safe_ptr's allocations.
struct ConstructionFailed
{
};

struct Throwing
{
    explicit Throwing(bool fail)
    {
        if (fail)
            throw ConstructionFailed();
    }
};
}

class TestSafePtr : public QObject
{
    Q_OBJECT
private slots:
    void copiesSerialise()
    {
        auto a = make_safe_ptr<Counter>();
        safe_ptr<Counter> b = a;
        std::thread t1([a] { for (int i = 0; i < 200; ++i) a.get_for_write()->slowIncrement(); });
        std::thread t2([b] { for (int i = 0; i < 200; ++i) b.get_for_write()->slowIncrement(); });
        t1.join();
        t2.join();
        // Two threads with 200 increments each give 400 only if no update was lost.
        QCOMPARE(a.get_for_read()->value, 400);
        QCOMPARE(a.get_for_read()->maxInside.load(), 1);
    }

    // There is no shared mode: a read waits for a write in progress on another thread, a
    // write for a read, and a read for a read.
    void readsAndWritesExcludeEachOther_data()
    {
        QTest::addColumn<bool>("heldReading");
        QTest::addColumn<bool>("nextReading");
        QTest::newRow("a read waits for a write") << false << true;
        QTest::newRow("a write waits for a read") << true << false;
        QTest::newRow("a read waits for a read") << true << true;
    }
    void readsAndWritesExcludeEachOther()
    {
        QFETCH(bool, heldReading);
        QFETCH(bool, nextReading);
        auto a = make_safe_ptr<Parkable>();
        const safe_ptr<Parkable> b = a;
        CallInProgress call(a, heldReading);
        std::future<void> next = std::async(std::launch::async, [&] {
            // The accessor's result is a temporary, so the lock it takes is given back at the end
            // of the statement.
            if (nextReading)
                (void)b.get_for_read();
            else
                (void)b.get_for_write();
        });
        const bool early = next.wait_for(std::chrono::milliseconds(150)) == std::future_status::ready;
        // The release has to come before the checks. A failing check returns from the function,
        // and the future from std::async blocks in its destructor until its task ends, which needs
        // the lock.
        call.release();
        const bool later = next.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        QVERIFY2(!early, "the second call went ahead while the first was in progress");
        QVERIFY2(later, "the second call never got the lock");
    }

    void reentrantCallDoesNotDeadlock()
    {
        auto a = make_safe_ptr<Counter>();
        const safe_ptr<Counter> b = a;
        // With a non-recursive mutex the inner call would wait for the outer one forever.
        QCOMPARE(a.get_for_write()->nested(b), 7);
        QCOMPARE(b.get_for_read()->value, 7);
    }

    // Which assignments wait for a call in progress on another thread.
    void assignmentLocking_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("busy");
        QTest::addColumn<bool>("waits");
        QTest::newRow("a = a takes no lock") << "a" << "a" << "a" << false;
        QTest::newRow("empty = b takes no lock") << "empty" << "b" << "b" << false;
        QTest::newRow("source's lock is never taken") << "a" << "b" << "b" << false;
        QTest::newRow("waits for a call on the old object") << "a" << "b" << "a" << true;
    }
    void assignmentLocking()
    {
        QFETCH(QString, target);
        QFETCH(QString, source);
        QFETCH(QString, busy);
        QFETCH(bool, waits);
        auto a = make_safe_ptr<Parkable>();
        auto b = make_safe_ptr<Parkable>();
        // Returns a copy that shares object and mutex with a or b; other names, such as "empty",
        // give an empty handle.
        auto pick = [&](const QString& name) { return name == "a" ? a : name == "b" ? b : safe_ptr<Parkable>(); };
        safe_ptr<Parkable> handle = pick(target);
        const safe_ptr<Parkable> from = pick(source);
        const bool self = target == source;

        // Holds the lock of the busy object throughout the assignment. With target a, source b and
        // busy a, the assignment must wait; with busy b it must go through.
        CallInProgress call(pick(busy));
        std::future<void> assigned = std::async(std::launch::async, [&] {
            if (self)
                handle = handle;
            else
                handle = from;
        });
        // Where waiting is expected, 150 ms without completion is enough; otherwise up to 3
        // seconds are allowed, so a slow machine is not mistaken for a blocked assignment.
        const bool done = assigned.wait_for(std::chrono::milliseconds(waits ? 150 : 3000)) == std::future_status::ready;
        call.release();
        // Ends the other thread's use of handle before it is read below.
        assigned.get();
        QVERIFY2(done != waits, waits ? "assignment did not wait for the call on the old object"
                                      : "assignment waited for a lock it must not take");
        // The handle must take over the mutex along with the object, or copies of the source would
        // no longer exclude it.
        QCOMPARE(handle.unsafe_get(), from.unsafe_get());
        QCOMPARE(handle.mutex(), from.mutex());
    }

    void makeSafePtrWithThrowingConstructor_data()
    {
        QTest::addColumn<bool>("fail");
        QTest::addColumn<int>("allocations");
        QTest::newRow("constructor throws: object only, no mutex") << true << 1;
        QTest::newRow("constructor succeeds: object and mutex") << false << 2;
    }
    void makeSafePtrWithThrowingConstructor()
    {
        QFETCH(bool, fail);
        QFETCH(int, allocations);
        bool threw = false;
        zvtest_alloc::start();
        try {
            auto p = make_safe_ptr<Throwing>(fail);
            Q_UNUSED(p);
        } catch (const ConstructionFailed&) {
            threw = true;
        }
        // Counting stops before the comparisons, so that their own allocations are not included.
        // Frees are not counted, so destroying p makes no difference.
        const int made = zvtest_alloc::stop();
        QCOMPARE(threw, fail);
        QCOMPARE(made, allocations);
    }

    void emptyHandleAborts_data()
    {
        QTest::addColumn<bool>("write");
        QTest::newRow("get_for_write") << true;
        QTest::newRow("get_for_read") << false;
    }
    void emptyHandleAborts()
    {
        QFETCH(bool, write);
        // The expected abort would end the whole test program, so it happens in a child whose fate
        // and error output are examined.
        const auto r = zvtest::runInChild([write] {
            safe_ptr<Counter> empty;
            if (write)
                empty.get_for_write()->value = 1;
            else
                (void)empty.get_for_read()->value;
        });
        QVERIFY2(r.died, qPrintable(r.stderrText));
        // The quoted expression and the accessor's name tell an abort at the handle's own check
        // from a crash on a null pointer.
        QVERIFY2(r.stderrText.contains("\"m_ptr\""), qPrintable(r.stderrText));
        QVERIFY2(r.stderrText.contains(write ? "get_for_write" : "get_for_read"), qPrintable(r.stderrText));
    }
};

QTEST_GUILESS_MAIN(TestSafePtr)
#include "test_safe_ptr.moc"
