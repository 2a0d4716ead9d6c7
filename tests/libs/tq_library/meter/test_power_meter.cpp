/*
 * Drives the power meter step by step and checks how a reading is limited, filtered and held. A
 * reading is stored by its setter, and the displayed value moves only when the meter ticks. Most
 * tests tick by hand and so do not depend on the clock; the last one lets the shared instance run
 * on its own timer.
 */
#include <QtTest>

#include "meter/PowerMeterProc.h"

namespace {
// Steps the meter by hand instead of waiting for its 10 ms timer.
class SteppedMeter : public PowerMeterProc
{
public:
    using PowerMeterProc::tick;
    void run(int steps)
    {
        for (int i = 0; i < steps; ++i)
            tick();
    }
};
}

class TestPowerMeter : public QObject
{
    Q_OBJECT
private slots:
    void readingsAreLimited_data()
    {
        QTest::addColumn<float>("in");
        QTest::addColumn<float>("stored");
        QTest::newRow("above") << 500.0f << 300.0f;
        QTest::newRow("below") << -3.0f << 0.0f;
        QTest::newRow("inside") << 123.5f << 123.5f;
        // Comparisons with NaN are false, so an ordinary limit to 0..300 could let it through.
        QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << 0.0f;
    }
    void readingsAreLimited()
    {
        QFETCH(float, in);
        QFETCH(float, stored);
        SteppedMeter meter;
        meter.setPeak(in);
        meter.setRms(in);
        QCOMPARE(meter.peak(), stored);
        QCOMPARE(meter.rms(), stored);
    }

    void settlesAndHoldDecays_data()
    {
        QTest::addColumn<bool>("peakMode");
        QTest::newRow("peak") << true;
        QTest::newRow("rms") << false;
    }
    void settlesAndHoldDecays()
    {
        QFETCH(bool, peakMode);
        SteppedMeter meter;
        meter.setMode(peakMode);
        QCOMPARE(meter.isPeakMeter(), peakMode);
        auto feed = [&](float v) { peakMode ? meter.setPeak(v) : meter.setRms(v); };
        auto value = [&] { return peakMode ? meter.peakValue() : meter.rmsValue(); };

        feed(100.0f);
        meter.run(3000);
        // The filter's gain for a constant input: 0.017384 / 0.0174 is about 0.9991, so a reading
        // of 100 settles at 99.91, not at 100.
        const float gain = (0.004346f + 0.008692f + 0.004346f) / (1.0f - 1.805f + 0.8224f);
        QVERIFY2(qAbs(value() - 100.0f * gain) < 0.01f, qPrintable(QString::number(value())));
        QVERIFY(value() > 99.85f && value() < 99.95f);
        QCOMPARE(meter.currentValue(), value());
        // The reading that was not fed must stay at zero, as peak and RMS are kept apart.
        QCOMPARE(peakMode ? meter.rmsValue() : meter.peakValue(), 0.0f);

        // Once the filter has run down, only the hold is left, shrinking by 0.977 per step.
        feed(0.0f);
        // The hold fades more slowly than the filter: 99.9 * 0.977^300 still leaves about 0.09,
        // enough to measure the ratio.
        meter.run(300);
        float previous = value();
        QVERIFY(previous > 0.01f);
        for (int i = 0; i < 20; ++i) {
            meter.run(1);
            const float now = value();
            QVERIFY2(qAbs(now / previous - 0.977f) < 1e-4f, qPrintable(QString::number(now / previous, 'g', 8)));
            previous = now;
        }
    }

    void setValueChangesNothing()
    {
        SteppedMeter meter;
        meter.setValue(42.0f);
        meter.run(10);
        QCOMPARE(meter.currentValue(), 0.0f);
    }

    void instanceRunsOnItsTimer()
    {
        PowerMeterProc* meter = PowerMeterProc::instance();
        QCOMPARE(PowerMeterProc::instance(), meter);
        QCOMPARE(meter->parent(), QCoreApplication::instance());
        meter->setMode(true);
        meter->setPeak(100.0f);
        // The wait runs the event loop, without which the timer would not fire.
        QTRY_VERIFY_WITH_TIMEOUT(meter->peakValue() > 1.0f, 5000);
    }
};

QTEST_GUILESS_MAIN(TestPowerMeter)
#include "test_power_meter.moc"
