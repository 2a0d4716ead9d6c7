// The PA protection on its own 20 ms timer: while protecting, the drive falls one step per
// tick; closed, it does not fall.
#include <QElapsedTimer>
#include <QtTest>

#include "PaRig.h"
#include "support/TimingCheck.h"

using namespace patest;

class TestPaDefenderTimer : public QObject
{
    Q_OBJECT

private slots:
    void fallsOncePerTick()
    {
        PaDefenderContext pa;
        QElapsedTimer clock;
        QList<qint64> at;
        connect(&pa, &PaDefenderContext::driveChanged, [&](unsigned int, float) { at << clock.elapsed(); });
        pa.setDrive(1.0f);
        pa.open();
        pa.open();
        clock.start();
        pa.setMode(0, PaDefenderContext::Mox);
        pa.setPower(60.0f);
        pa.setSwr(6.0f);
        QTRY_VERIFY_WITH_TIMEOUT(at.size() >= 11, 3000);
        // The timer starts with the protection, after the clock: Qt sets its first expiry and
        // each next one 20 ms after the last was due (18 ms at least, rounded as a coarse timer),
        // or after the tick where that came later, and fires none sooner. The eleventh step
        // comes at the eleventh tick or later: no load makes it sooner; only a faster timer, or
        // more than one step a tick.
        QVERIFY2(at.at(10) >= 11 * 18,
            qPrintable(
                QStringLiteral("the eleventh step came %1 ms after the protection began").arg(at.at(10))));
        const qint64 tenSteps = at.at(10) - at.at(0);
        ZV_TIMING_VERIFY(tenSteps <= 400, qPrintable(QStringLiteral("ten steps took %1 ms").arg(tenSteps)));

        pa.close();
        const int steps = at.size();
        QTest::qWait(100);
        QCOMPARE(at.size(), steps);
    }
};

QTEST_MAIN(TestPaDefenderTimer)
#include "test_pa_defender_timer.moc"
