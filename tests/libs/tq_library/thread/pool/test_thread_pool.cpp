/*
 * Runs a real ThreadPool with jobs that write to a shared Journal, then judges the pool by what
 * was recorded: period, thread, priority, order and lifetime. The pool's thread fills the journal
 * while the test thread polls ticks() until enough has happened. After close() the pool's thread
 * has ended, and the records can be read at leisure. A Job keeps a reference to its journal, so
 * the journal has to outlive the pool and is declared before it.
 */
#include <QtTest>

#include <QElapsedTimer>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "thread/ThreadPool.h"

namespace {
// Shared record of which job ran when, and on which thread.
struct Journal
{
    std::mutex mutex;
    std::vector<int> order;
    std::vector<qint64> stamps;
    QElapsedTimer clock;
    QThread* thread = nullptr;
    QThread::Priority priority = QThread::InheritPriority;

    std::size_t ticks()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return stamps.size();
    }
};

// Every job records its id, but only id 0 adds a time stamp, so ticks() counts the runs of job 0
// and not of all jobs.
class Job : public ThreadPoolItemAbstract
{
public:
    Job(int id, Journal& journal) : m_id(id), m_journal(journal) { }
    void process() override
    {
        std::lock_guard<std::mutex> lock(m_journal.mutex);
        m_journal.order.push_back(m_id);
        if (m_id == 0) {
            m_journal.stamps.push_back(m_journal.clock.nsecsElapsed());
            m_journal.thread = QThread::currentThread();
            m_journal.priority = QThread::currentThread()->priority();
        }
    }

private:
    int m_id;
    Journal& m_journal;
};

// Takes the middle of the sorted gaps, so that a few late ticks on a loaded machine do not shift
// the result as a mean would. Stamps at 0, 10, 20 and 50 ms give gaps of 10, 10 and 30, and the
// result 10. Fewer than two stamps give 0. It takes no lock, so the pool must be closed first.
double medianPeriodMs(const Journal& j)
{
    std::vector<double> d;
    for (std::size_t i = 1; i < j.stamps.size(); ++i)
        d.push_back((j.stamps[i] - j.stamps[i - 1]) / 1e6);
    if (d.empty())
        return 0.0;
    std::sort(d.begin(), d.end());
    return d[d.size() / 2];
}
}

class TestThreadPool : public QObject
{
    Q_OBJECT
private slots:
    void defaultsAndSecondOpen_data()
    {
        QTest::addColumn<int>("interval"); // 0: open() without arguments
        QTest::addColumn<double>("expectedMs");
        QTest::newRow("open()") << 0 << 10.0;
        QTest::newRow("open(40)") << 40 << 40.0;
    }
    void defaultsAndSecondOpen()
    {
        QFETCH(int, interval);
        QFETCH(double, expectedMs);
        Journal journal;
        journal.clock.start();
        ThreadPool pool;
        pool.append(std::make_shared<Job>(0, journal));
        QVERIFY(!pool.isOpen());
        if (interval == 0)
            pool.open();
        else
            pool.open(uint(interval));
        QVERIFY(pool.isOpen());
        pool.open(200, QThread::HighestPriority); // ignored while open
        QTRY_VERIFY_WITH_TIMEOUT(journal.ticks() >= 12, 5000);
        pool.close();
        QVERIFY(!pool.isOpen());
        QVERIFY(pool.isFinished());

        // The pool is itself the QThread that runs the jobs. Normal priority shows that the second
        // open() did not apply its HighestPriority.
        QCOMPARE(journal.thread, static_cast<QThread*>(&pool));
        QCOMPARE(journal.priority, QThread::NormalPriority);
        const double period = medianPeriodMs(journal);
        // The window is 6 to 18 ms for the default and 24 to 72 ms for 40, so the 200 ms of the
        // ignored open() would fail either row.
        QVERIFY2(period > expectedMs * 0.6 && period < expectedMs * 1.8,
                 qPrintable(QString("median period %1 ms, expected %2").arg(period).arg(expectedMs)));
    }

    void jobsRegisteredOnceAndKept()
    {
        Journal journal;
        journal.clock.start();
        auto a = std::make_shared<Job>(0, journal);
        auto b = std::make_shared<Job>(1, journal);
        ThreadPool pool;
        pool.append(a);
        pool.append(b);
        pool.append(a);
        // The journal must still alternate 0, 1 afterwards: b is expected to go on running after
        // remove(b), while the repeated a and the null job add nothing.
        pool.remove(b);
        pool.append(nullptr);
        pool.open(5);
        QTRY_VERIFY_WITH_TIMEOUT(journal.ticks() >= 5, 5000);
        pool.close();

        std::lock_guard<std::mutex> lock(journal.mutex);
        QVERIFY(journal.order.size() >= 10);
        // An even count means close() let the running tick finish, with no a left without its b.
        QCOMPARE(journal.order.size() % 2, std::size_t(0));
        for (std::size_t i = 0; i < journal.order.size(); ++i)
            QVERIFY2(journal.order[i] == int(i % 2), "each tick runs a then b, once each");
    }

    void destructorClosesAndReleases()
    {
        Journal journal;
        journal.clock.start();
        auto job = std::make_shared<Job>(0, journal);
        std::weak_ptr<Job> watch = job;
        auto pool = std::make_unique<ThreadPool>();
        pool->append(job);
        // From here the pool holds the only strong reference, so watch expires exactly when the
        // pool lets the job go.
        job.reset();
        pool->open();
        QTRY_VERIFY_WITH_TIMEOUT(journal.ticks() > 0, 5000);
        QVERIFY(!watch.expired());
        pool.reset();
        QVERIFY(watch.expired());
    }

    void closeWithoutOpenAndReopen()
    {
        Journal journal;
        journal.clock.start();
        ThreadPool pool;
        pool.close();
        pool.append(std::make_shared<Job>(0, journal));
        pool.open();
        pool.close();
        // The first run may have left stamps; clearing them makes the wait below depend on the
        // reopened pool alone. No lock is needed while the pool is closed.
        journal.stamps.clear();
        pool.open(10);
        QTRY_VERIFY_WITH_TIMEOUT(journal.ticks() >= 2, 5000);
        pool.close();
    }
};

QTEST_GUILESS_MAIN(TestThreadPool)
#include "test_thread_pool.moc"
