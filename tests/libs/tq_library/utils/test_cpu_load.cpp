/*
 * Checks the CPU load arithmetic, the parser for /proc/stat text and the live reading built on
 * that system. The load is the busy share of the ticks counted between two samples, so
 * CalculateCPULoad() keeps the previous sample and a result means something only after an earlier
 * call. The first two tests use made-up counts; the last one can only check ranges.
 */
#include <QtTest>

#include "utils/orvxMacCpuUsage.h"

class TestCpuLoad : public QObject
{
    Q_OBJECT
private slots:
    void loadFromDeltas_data()
    {
        QTest::addColumn<qulonglong>("idle0");
        QTest::addColumn<qulonglong>("total0");
        QTest::addColumn<qulonglong>("idle1");
        QTest::addColumn<qulonglong>("total1");
        QTest::addColumn<float>("load");
        // Idle grows by 300 and the total by 400, so the load is 1 - 300 / 400 = 0.25.
        QTest::newRow("quarter busy") << 1000ull << 2000ull << 1300ull << 2400ull << 0.25f;
        QTest::newRow("all idle") << 50ull << 100ull << 150ull << 200ull << 0.0f;
        QTest::newRow("all busy") << 50ull << 100ull << 50ull << 300ull << 1.0f;
        // Neither count moves, which would mean dividing 0 by 0; the expected answer is 1.0.
        QTest::newRow("no ticks in between") << 700ull << 900ull << 700ull << 900ull << 1.0f;
    }
    void loadFromDeltas()
    {
        QFETCH(qulonglong, idle0);
        QFETCH(qulonglong, total0);
        QFETCH(qulonglong, idle1);
        QFETCH(qulonglong, total1);
        QFETCH(float, load);
        // This call only sets the baseline, replacing what the row before left behind; its result
        // is ignored.
        CalculateCPULoad(idle0, total0);
        QCOMPARE(CalculateCPULoad(idle1, total1), load);
    }

    void parsesAggregateLine_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qulonglong>("idle");
        QTest::addColumn<qulonglong>("total");
        // Idle is the fourth count, and the total is the sum of the first four only: the 23s after
        // them are left out.
        QTest::newRow("kernel layout")
            << QByteArray("cpu  4705 356 584 3699 23 23 0 0 0 0\ncpu0 1393 280 307 1777 5 3 0 0 0 0\n")
            << true << 3699ull << 4705ull + 356 + 584 + 3699;
        QTest::newRow("aggregate after others") << QByteArray("intr 1 2\ncpu 1 2 3 4\n") << true << 4ull << 10ull;
        // "cpu0" begins with "cpu" too, but must not be taken for the aggregate line.
        QTest::newRow("per-cpu only") << QByteArray("cpu0 1 2 3 4\n") << false << 0ull << 0ull;
        QTest::newRow("too few counts") << QByteArray("cpu 1 2 3\n") << false << 0ull << 0ull;
        QTest::newRow("not a number") << QByteArray("cpu 1 x 3 4\n") << false << 0ull << 0ull;
        // The first count is the largest 64-bit value, so adding 1 would wrap; the parser must
        // report failure instead of a small total.
        QTest::newRow("sum past 64 bits") << QByteArray("cpu 18446744073709551615 1 0 5\n") << false << 0ull << 0ull;
        QTest::newRow("empty") << QByteArray() << false << 0ull << 0ull;
    }
    void parsesAggregateLine()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, ok);
        QFETCH(qulonglong, idle);
        QFETCH(qulonglong, total);
        unsigned long long gotIdle = 0, gotTotal = 0;
        QCOMPARE(tq::cpu::parseProcStat(text, gotIdle, gotTotal), ok);
        // After a refusal the two outputs are not checked, so the zeros in those rows are mere
        // fillers.
        if (ok) {
            QCOMPARE(qulonglong(gotIdle), idle);
            QCOMPARE(qulonglong(gotTotal), total);
        }
    }

    void systemLoad()
    {
        if (!QFile::exists("/proc/stat"))
            QSKIP("no /proc/stat on this system");
        const float first = GetCPULoad();
        QVERIFY2(first >= 0.0f && first <= 1.0f, qPrintable(QString::number(first)));
        // volatile keeps the compiler from dropping the loop, which burns some CPU time between
        // the two readings.
        volatile double sink = 0;
        for (int i = 0; i < 2000000; ++i)
            sink = sink + i * 0.5;
        const float second = GetCPULoad();
        QVERIFY2(second >= 0.0f && second <= 1.0f, qPrintable(QString::number(second)));
        const qint16 usage = orvxMacCpuUsage::GetUsage();
        QVERIFY(usage == 0 || usage == 1);
    }
};

QTEST_GUILESS_MAIN(TestCpuLoad)
#include "test_cpu_load.moc"
