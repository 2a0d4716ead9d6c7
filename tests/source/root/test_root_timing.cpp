// What the root does on the clock after setManager: the device menu handed to the host half
// a second later, and the serial keyer polled at every tick of the host's 1 ms timer, until
// the root lets the keyer go.
#include <QCheckBox>
#include <QElapsedTimer>
#include <QMenu>
#include <QPointer>
#include <QtTest>

#include <atomic>

#include "RootRig.h"
#include "support/TimingCheck.h"
#include "support/serialport/ScriptedSerialPort.h"

using namespace roottest;

class TestRootTiming : public QObject
{
    Q_OBJECT

private slots:
    // Not during setManager: the host takes the menu once, half a second later.
    void deviceMenu()
    {
        RootRig rig(RootRig::Initialised);
        QMenu* menu = A::options(rig.r()).menu();
        QVERIFY(menu != nullptr);
        QElapsedTimer clock;
        clock.start();
        rig.attach();
        QCOMPARE(rig.manager.calls().count("setDeviceMenu"), 0);
        QVERIFY(waitFor([&] { return rig.manager.calls().count("setDeviceMenu") > 0; }, 2000));
        const qint64 after = clock.elapsed();
        const QString came = QStringLiteral("the menu came %1 ms after setManager").arg(after);
        // The clock started before setManager: no load brings the menu sooner.
        QVERIFY2(after >= 450, qPrintable(came));
        ZV_TIMING_VERIFY(after <= 1000, qPrintable(came));
        QTest::qWait(300);
        const auto calls = rig.manager.calls().calls("setDeviceMenu");
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].args.value(0).value<quintptr>(), reinterpret_cast<quintptr>(menu));
    }

    // A root that goes before the hand-over frees the menu itself, and the host never gets it.
    void rootGoesBeforeTheHandOver()
    {
        RootRig rig(RootRig::Attached);
        QPointer<QMenu> menu = A::options(rig.r()).menu();
        QVERIFY(!menu.isNull());
        rig.root.reset();
        QVERIFY(menu.isNull());
        QTest::qWait(700);
        QCOMPARE(rig.manager.calls().count("setDeviceMenu"), 0);
    }

    // The keyer is polled once per tick of the host's timer, on the timer's worker thread.
    void keyerTick()
    {
        zvtest::ScriptedSerialFactory ports({ "zvKeyA" });
        RootRig rig(RootRig::Attached);
        rig.ui().chbEnableAddKey->setChecked(true);
        zvtest::ScriptedSerialPort& port = *ports.port(0);
        QVERIFY(port.isOpen());
        std::atomic<long> ticks { 0 };
        HighResTimer& timer = rig.manager.fakeTimer();
        const auto counter = timer.attach([&] { ticks.fetch_add(1); });
        QTest::qWait(50);
        const long reads0 = port.lineReads();
        const long ticks0 = ticks.load();
        QElapsedTimer clock;
        clock.start();
        QTest::qWait(400);
        const long reads = port.lineReads() - reads0;
        const long counted = ticks.load() - ticks0;
        const qint64 elapsed = clock.elapsed();
        timer.deattach(counter);
        // One poll per tick reads each of the port's two lines once.
        QVERIFY2(reads >= 2 * counted - 4 && reads <= 2 * counted + 4,
            qPrintable(QStringLiteral("%1 line reads in %2 ticks").arg(reads).arg(counted)));
        // A tick each millisecond at most, a late one not caught up: no load makes more; a
        // loaded machine makes fewer.
        const QString ticked = QStringLiteral("%1 ticks in %2 ms").arg(counted).arg(elapsed);
        QVERIFY2(counted <= elapsed + 5, qPrintable(ticked));
        ZV_TIMING_VERIFY(counted >= elapsed / 2, qPrintable(ticked));
    }

    // The tick goes from the host's timer before the keyer goes: the timer keeps running and
    // never calls into the released keyer (ASan would see it).
    void keyerTickLeavesWithTheRoot()
    {
        RootRig rig(RootRig::Attached);
        HighResTimer& timer = rig.manager.fakeTimer();
        QCOMPARE(timer.callbackCount(), std::size_t(1));
        rig.root.reset();
        QCOMPARE(timer.callbackCount(), std::size_t(0));
        QVERIFY(timer.isOpen());
        QTest::qWait(50);
    }

    // Another manager: the tick moves to its timer instead of running on both.
    void keyerTickMovesToAnotherManager()
    {
        RootRig rig(RootRig::Attached);
        fakehost::FakeDeviceManager other;
        rig.r().setManager(&other);
        QCOMPARE(rig.manager.fakeTimer().callbackCount(), std::size_t(0));
        QCOMPARE(other.fakeTimer().callbackCount(), std::size_t(1));
        rig.root.reset();
        QCOMPARE(other.fakeTimer().callbackCount(), std::size_t(0));
    }
};

QTEST_MAIN(TestRootTiming)
#include "test_root_timing.moc"
