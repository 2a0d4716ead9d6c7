// After init the plug-in has sent nothing and started no thread: the simulated transceiver
// beside it, in a network of the run's own, has seen no datagram.
#include <QDir>
#include <QLineEdit>
#include <QtTest>

#include "RootRig.h"
#include "sim/core/SimControl.h"

using namespace roottest;

namespace
{
int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}
} // namespace

class TestRootQuiet : public QObject
{
    Q_OBJECT

private slots:
    void quietAfterInit()
    {
        auto sim = zvsim::SimControl::fromEnvironment();
        QVERIFY2(sim, "the network runner hands the test the simulator's channel");
        QVERIFY(sim->clearLog());
        RootRig rig(RootRig::Constructed);
        // The fake host's own threads (its pool, its timer) run from here on.
        QTest::qWait(50);
        const int before = threadCount();
        rig.init();
        A::options(rig.r()).ui.leSdrAddr->setText(QStringLiteral("198.18.0.2"));
        QTest::qWait(200);
        QCOMPARE(threadCount(), before);
        QVERIFY(sim->records().empty());
    }
};

QTEST_MAIN(TestRootQuiet)
#include "test_root_quiet.moc"
