// How a forked child's end is told: an abort of its own is a death, a return is none, and a
// child still running when the guard runs out is a hang, which must not pass for a death (a
// call that should abort and hangs instead would then pass every death test).
#include <QtTest>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/DeathTest.h"

class TestDeathTest : public QObject
{
    Q_OBJECT

private slots:
    void endsAreTold_data()
    {
        QTest::addColumn<int>("how");
        QTest::addColumn<bool>("died");
        QTest::addColumn<bool>("hung");
        QTest::newRow("aborts") << 0 << true << false;
        QTest::newRow("returns") << 1 << false << false;
        QTest::newRow("hangs") << 2 << false << true;
    }

    void endsAreTold()
    {
        QFETCH(int, how);
        QFETCH(bool, died);
        QFETCH(bool, hung);
        const zvtest::DeathResult r = zvtest::runInChild(
            [how] {
                if (how == 0)
                    std::abort();
                if (how == 2)
                    std::this_thread::sleep_for(std::chrono::seconds(60));
            },
            300);
        QCOMPARE(r.died, died);
        QCOMPARE(r.hung, hung);
        QCOMPARE(r.stderrText.contains(QLatin1String("still running")), hung);
    }
};

QTEST_GUILESS_MAIN(TestDeathTest)
#include "test_death_test.moc"
