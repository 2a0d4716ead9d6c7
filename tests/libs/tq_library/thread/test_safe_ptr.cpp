#include <QtTest>

#include <atomic>
#include <thread>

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
        const int now = ++inside;
        int seen = maxInside.load();
        while (now > seen && !maxInside.compare_exchange_weak(seen, now)) {
        }
        const int v = value;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        value = v + 1;
        --inside;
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
        QCOMPARE(a.get_for_read()->value, 400);
        QCOMPARE(a.get_for_read()->maxInside.load(), 1);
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
        const auto r = zvtest::runInChild([write] {
            safe_ptr<Counter> empty;
            if (write)
                empty.get_for_write()->value = 1;
            else
                (void)empty.get_for_read()->value;
        });
        QVERIFY2(r.died, qPrintable(r.stderrText));
        QVERIFY2(r.stderrText.contains("\"m_ptr\""), qPrintable(r.stderrText));
        QVERIFY2(r.stderrText.contains(write ? "get_for_write" : "get_for_read"), qPrintable(r.stderrText));
    }
};

QTEST_GUILESS_MAIN(TestSafePtr)
#include "test_safe_ptr.moc"
