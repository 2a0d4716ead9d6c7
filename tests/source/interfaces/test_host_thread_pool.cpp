/*
 * Checks the host thread pool, its bounded queue and its fixed-size callable by looking at what
 * jobs leave behind. A closed Gate keeps worker threads busy, so a test knows what is still
 * queued; a Journal tells which thread ran which job. Both are shared between pool threads and the
 * test thread, so their fields are touched only under their mutex. Results that arrive later are
 * waited for with a time limit, so a lost job fails the test instead of hanging it.
 */
#include <QtTest>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "interfaces/BridgeAbstract.h"
#include "interfaces/ThreadPool.h"

namespace {
// Holds pool threads inside a job until the test lets them go.
class Gate
{
public:
    // The arrival is counted under the same lock that the wait then releases, so a thread seen by
    // waitForWaiters is inside this call. The count is never lowered, and once the gate is open
    // later callers pass straight through.
    void wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_waiting;
        m_cv.notify_all();
        m_cv.wait(lock, [&] { return m_open; });
    }
    // Returns false when fewer than n threads have arrived after five seconds.
    bool waitForWaiters(int n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(5), [&] { return m_waiting >= n; });
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_waiting = 0;
    bool m_open = false;
};

// Collects which thread ran each job, in posting order.
class Journal
{
public:
    // Must be called from inside the job, because the thread id stored is that of the caller.
    void add(int job)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back({job, std::this_thread::get_id()});
        m_cv.notify_all();
    }
    bool waitFor(std::size_t n)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(5), [&] { return m_entries.size() >= n; });
    }
    // A job that was never recorded gives a default id, which matches no running thread but equals
    // another default id. Call waitFor first, or two missing jobs would seem to share a thread.
    std::thread::id threadOf(int job)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& e : m_entries)
            if (e.first == job)
                return e.second;
        return {};
    }
    std::vector<int> order()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<int> out;
        for (const auto& e : m_entries)
            out.push_back(e.first);
        return out;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::pair<int, std::thread::id>> m_entries;
};

// Fields other than these two keep the defaults of ThreadPoolOptions.
tp::ThreadPoolOptions options(std::size_t threads, std::size_t queue)
{
    tp::ThreadPoolOptions o;
    o.threadCount = threads;
    o.queueSize = queue;
    return o;
}
} // namespace

class TestHostThreadPool : public QObject
{
    Q_OBJECT

private slots:
    void hostPoolAliasIsTheSpelledType()
    {
        using Spelled = tp::ThreadPoolImpl<tp::FixedFunction<void(), 128>, tp::MPMCBoundedQueue>;
        // The extra parentheses keep the comma between the template arguments from splitting the
        // macro's argument.
        QVERIFY((std::is_same<tp::HostThreadPool, Spelled>::value));
        // declval stands only inside decltype, so no bridge object is needed to ask for the return
        // type.
        QVERIFY((std::is_same<decltype(std::declval<BridgeAbstract&>().threadPool()), Spelled&>::value));
    }

    void fullQueueRefusesTheJob()
    {
        tp::HostThreadPool pool(options(1, 2));
        Gate gate;
        pool.post([&] { gate.wait(); });
        // Once the only worker is inside the gate, its job no longer takes a place in the queue,
        // so exactly two more jobs fit.
        QVERIFY(gate.waitForWaiters(1));
        std::atomic<int> ran{0};
        pool.post([&] { ++ran; });
        pool.post([&] { ++ran; });
        // Stays empty if post does not throw, which makes the comparison below fail.
        QString error;
        try {
            pool.post([&] { ++ran; });
        } catch (const std::runtime_error& e) {
            error = QString::fromLatin1(e.what());
        }
        QCOMPARE(error, QStringLiteral("thread pool queue is full"));
        // On a full queue tryPost reports by its return value where post throws.
        QVERIFY(!pool.tryPost([&] { ++ran; }));
        gate.open();
        // The refused jobs are gone; the queue takes work again once it drains.
        QTRY_COMPARE_WITH_TIMEOUT(ran.load(), 2, 5000);
        // A count of 2 means both queued jobs have been taken out, so there is room again.
        QVERIFY(pool.tryPost([&] { ++ran; }));
        QTRY_COMPARE_WITH_TIMEOUT(ran.load(), 3, 5000);
    }

    void outsidePostsTakeTurns()
    {
        tp::HostThreadPool pool(options(2, 16));
        Journal journal;
        for (int i = 0; i < 6; ++i)
            pool.post([&journal, i] { journal.add(i); });
        QVERIFY(journal.waitFor(6));
        // Which worker gets the first job is left open; the even jobs are compared with job 0 and
        // the odd ones with job 1.
        QVERIFY(journal.threadOf(0) != journal.threadOf(1));
        QCOMPARE(journal.threadOf(2), journal.threadOf(0));
        QCOMPARE(journal.threadOf(4), journal.threadOf(0));
        QCOMPARE(journal.threadOf(3), journal.threadOf(1));
        QCOMPARE(journal.threadOf(5), journal.threadOf(1));
    }

    void poolThreadPostsToItsOwnQueue()
    {
        tp::HostThreadPool pool(options(3, 16));
        Journal journal;
        // The inner posts come from a pool thread, and all six must stay on it although two other
        // workers are idle.
        pool.post([&] {
            journal.add(-1);
            for (int i = 0; i < 6; ++i)
                pool.post([&journal, i] { journal.add(i); });
        });
        // Seven entries: the parent's -1 and its six children.
        QVERIFY(journal.waitFor(7));
        const auto parent = journal.threadOf(-1);
        for (int i = 0; i < 6; ++i)
            QVERIFY2(journal.threadOf(i) == parent, qPrintable(QString::number(i)));
        // One thread runs them all, so the order is fixed: the parent logs before it posts, and
        // its children follow in posting order.
        QCOMPARE(journal.order(), (std::vector<int>{-1, 0, 1, 2, 3, 4, 5}));
    }

    void jobsKeepTheirCapturesAndAreDestroyed()
    {
        // The use count serves as a probe: 1 means only the test holds the value, 2 that a job
        // holds a copy as well.
        auto token = std::make_shared<int>(42);
        std::atomic<int> seen{0};
        {
            tp::HostThreadPool pool(options(1, 4));
            pool.post([token, &seen] { seen = *token; });
            QTRY_COMPARE_WITH_TIMEOUT(seen.load(), 42, 5000);
            // Polled, because seen is set inside the job, before the worker has let go of the job
            // and its captures.
            QTRY_COMPARE_WITH_TIMEOUT(token.use_count(), 1L, 5000);
        }
        // A job left in the queue at destruction is dropped, its captures released.
        {
            tp::HostThreadPool pool(options(1, 4));
            Gate gate;
            pool.post([&] { gate.wait(); });
            QVERIFY(gate.waitForWaiters(1));
            pool.post([token] { (void)token; });
            // The worker is still held by the gate, so the second job is certain to be in the
            // queue here.
            QCOMPARE(token.use_count(), 2L);
            gate.open();
        }
        QCOMPARE(token.use_count(), 1L);
    }

    void fixedFunctionMovesItsCallable()
    {
        int calls = 0;
        tp::FixedFunction<void(), 128> a([&calls] { ++calls; });
        tp::FixedFunction<void(), 128> b(std::move(a));
        // A moved-from function must test as empty, so the check reads a on purpose.
        QVERIFY(!a);
        QVERIFY(static_cast<bool>(b));
        b();
        tp::FixedFunction<void(), 128> c;
        c = std::move(b);
        c();
        // One call through b and one through c, both reaching the same callable after one and two
        // moves.
        QCOMPARE(calls, 2);
        tp::FixedFunction<int(int), 128> twice([](int x) { return 2 * x; });
        QCOMPARE(twice(21), 42);
    }

    void queueHoldsItsCapacityExactly()
    {
        tp::MPMCBoundedQueue<int> q(5);
        // The requested 5 is rounded up to 8, the next power of two, so pushes 0 to 7 succeed and
        // the ninth is refused.
        QCOMPARE(q.capacity(), std::size_t(8));
        for (int i = 0; i < 8; ++i)
            QVERIFY(q.push(i));
        QVERIFY(!q.push(8));
        int v = -1;
        for (int i = 0; i < 8; ++i) {
            // With a single thread the values come out in the order they went in.
            QVERIFY(q.pop(v));
            QCOMPARE(v, i);
        }
        QVERIFY(!q.pop(v));
    }

    void manyProducersLoseNothing()
    {
        tp::HostThreadPool pool(options(2, 4096));
        std::atomic<long> sum{0};
        std::atomic<int> done{0};
        std::vector<std::thread> producers;
        for (int p = 0; p < 4; ++p)
            producers.emplace_back([&] {
                // A refused job was not queued, so the same i is tried again until it is accepted;
                // otherwise the sum would fall short.
                for (int i = 1; i <= 500; ++i)
                    while (!pool.tryPost([&sum, &done, i] { sum += i; ++done; }))
                        std::this_thread::yield();
            });
        for (auto& t : producers)
            t.join();
        // Each job adds to sum before it raises done, so a count of 2000 means that the sum is
        // complete.
        QTRY_COMPARE_WITH_TIMEOUT(done.load(), 2000, 10000);
        // Each producer adds 1 to 500, which is 125250, and four of them make 501000.
        QCOMPARE(sum.load(), 4L * 500 * 501 / 2);
    }
};

QTEST_MAIN(TestHostThreadPool)
#include "test_host_thread_pool.moc"
