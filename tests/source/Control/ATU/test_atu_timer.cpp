// The tuner sequencer on its own 20 ms timer and Qt's monotonic clock: the observation lasts
// 300 ms and the ramp steps once per tick, even when open() is called twice.
#include <QElapsedTimer>
#include <QtTest>

#include "AtuRig.h"
#include "support/TimingCheck.h"

using namespace atutest;

class TestAtuTimer : public QObject
{
    Q_OBJECT

private slots:
    void ticksEvery20Ms()
    {
        AtuContext atu;
        QElapsedTimer clock;
        QList<qint64> at;
        QList<float> drives;
        connect(&atu, &AtuContext::tuneDriveChanged, [&](unsigned int, float d) {
            at << clock.elapsed();
            drives << d;
        });
        atu.setDrive(0.8f);
        atu.open();
        atu.open();
        atu.setSwr(1.2f);
        atu.setPower(0.0f);
        clock.start();
        atu.start(0);
        // 0.3, 0 and then thirty ramp steps.
        QTRY_VERIFY_WITH_TIMEOUT(drives.size() >= 32, 3000);
        atu.terminate();

        QCOMPARE(drives.at(0), 0.3f);
        QCOMPARE(drives.at(1), 0.0f);
        // The observation's clock starts after the 0.3 is told: no load ends it sooner.
        const qint64 observation = at.at(1) - at.at(0);
        const QString observed = QStringLiteral("observation lasted %1 ms").arg(observation);
        QVERIFY2(observation >= 295, qPrintable(observed));
        ZV_TIMING_VERIFY(observation <= 600, qPrintable(observed));
        // Qt fires a tick once the one before has returned, and sets a repeating timer's next
        // expiry 20 ms after the last was due (18 ms at least, rounded as a coarse timer), or
        // after that tick where it came later: the record of the observation's end (at 1) comes
        // before the next tick, and the 31st tick after it, the 30th ramp step's, cannot fire
        // sooner than 29 such expiries after that one. No load makes it sooner; only a faster
        // timer, or more than one step a tick.
        const qint64 sinceObservation = at.at(31) - at.at(1);
        QVERIFY2(sinceObservation >= 29 * 18 - 2,
            qPrintable(QStringLiteral("the 30th ramp step came %1 ms after the observation ended")
                           .arg(sinceObservation)));
        const qint64 tenSteps = at.at(12) - at.at(2);
        ZV_TIMING_VERIFY(
            tenSteps <= 400, qPrintable(QStringLiteral("ten ramp ticks took %1 ms").arg(tenSteps)));
    }
};

QTEST_MAIN(TestAtuTimer)
#include "test_atu_timer.moc"
