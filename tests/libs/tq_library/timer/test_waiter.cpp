/*
 * Checks the blocking waits and the stopwatch with real time. Waiter::wait() must let the calling
 * thread's queued events run while it waits, whereas the orvxSleep functions are only held to a
 * minimum duration. Lower bounds are tight and upper bounds loose, since a loaded machine can only
 * make a wait longer.
 */
#include <QtTest>

#include "timer/Waiter.h"
#include "timer/orvxSleep.h"
#include "timer/orvxTimer.h"

class TestWaiter : public QObject
{
    Q_OBJECT
private slots:
    void waitKeepsDeliveringEvents_data()
    {
        QTest::addColumn<int>("ms");
        QTest::addColumn<int>("atLeastUs");
        QTest::addColumn<int>("atMostMs");
        QTest::newRow("0 waits 1 ms") << 0 << 900 << 100;
        QTest::newRow("-5 waits 1 ms") << -5 << 900 << 100;
        QTest::newRow("30 ms") << 30 << 29000 << 300;
    }
    void waitKeepsDeliveringEvents()
    {
        QFETCH(int, ms);
        QFETCH(int, atLeastUs);
        QFETCH(int, atMostMs);
        bool delivered = false;
        QObject target;
        // A queued call runs only when this thread processes events, and nothing but the wait
        // below can do that before the flag is checked.
        QMetaObject::invokeMethod(
            &target, [&delivered] { delivered = true; }, Qt::QueuedConnection);
        QElapsedTimer clock;
        clock.start();
        Waiter::wait(ms);
        const qint64 us = clock.nsecsElapsed() / 1000;
        QVERIFY2(delivered, "a queued call posted before the wait was not delivered");
        QVERIFY2(us >= atLeastUs, qPrintable(QString("returned after %1 us").arg(us)));
        QVERIFY2(us <= atMostMs * 1000, qPrintable(QString("returned after %1 us").arg(us)));
    }

    void stopwatchRestartsFromZero()
    {
        orvxTimer watch;
        QThread::msleep(20);
        QVERIFY(watch.getMilliSeconds() >= 20);
        QVERIFY(watch.getMicroSeconds() >= 20000);
        const double ms = watch.getMilliSeconds();
        // The milliseconds come as a double but must be a whole number.
        QCOMPARE(ms, std::floor(ms));
        watch.start();
        // Exactly 0.0 can be expected because of those whole milliseconds: any time under 1 ms
        // after start() reads as zero.
        QCOMPARE(watch.getMilliSeconds(), 0.0);
        QVERIFY(watch.getSeconds() < 0.001);
    }

    void sleepsSuspendTheCaller_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::newRow("ms") << "ms";
        QTest::newRow("us") << "us";
    }
    void sleepsSuspendTheCaller()
    {
        QFETCH(QString, unit);
        QElapsedTimer clock;
        clock.start();
        if (unit == "ms")
            orvxSleep::mSleep(20);
        else
            orvxSleep::uSleep(20000);
        QVERIFY(clock.elapsed() >= 20);
    }
};

QTEST_GUILESS_MAIN(TestWaiter)
#include "test_waiter.moc"
