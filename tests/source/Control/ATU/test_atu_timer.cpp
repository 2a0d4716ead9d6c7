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
        // 0.3, 0 and then eleven ramp steps.
        QTRY_VERIFY_WITH_TIMEOUT(drives.size() >= 13, 3000);
        atu.terminate();

        QCOMPARE(drives.at(0), 0.3f);
        QCOMPARE(drives.at(1), 0.0f);
        const qint64 observation = at.at(1) - at.at(0);
        ZV_TIMING_VERIFY(observation >= 295 && observation <= 600,
            qPrintable(QStringLiteral("observation lasted %1 ms").arg(observation)));
        const qint64 tenSteps = at.at(12) - at.at(2);
        ZV_TIMING_VERIFY(tenSteps >= 180 && tenSteps <= 400,
            qPrintable(QStringLiteral("ten ramp ticks took %1 ms").arg(tenSteps)));
    }
};

QTEST_MAIN(TestAtuTimer)
#include "test_atu_timer.moc"
