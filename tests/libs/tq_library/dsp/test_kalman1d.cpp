/*
 * Checks a scalar Kalman filter's predict and update arithmetic against gains worked out by hand,
 * after an explicit start, from the default state and over a long run.
 */
#include <QtTest>

#include "dsp/Kalman1D.h"

class TestKalman1D : public QObject
{
    Q_OBJECT
private slots:
    void firstStep()
    {
        Kalman1D k(0.08, 0.05, 1.0, 0.15);
        k.init(0.0, 0.01);
        // Prediction gives 0.01 + 0.08 = 0.09. The gain is then 0.09·0.15 over 0.15²·0.09 + 0.05,
        // which is 0.0135 / 0.052025, about 0.2595.
        const double x = k.filtering(1.0);
        QVERIFY(qAbs(k.predictedVariance() - 0.09) < 1e-12);
        const double K = 0.0135 / 0.052025;
        QVERIFY2(qAbs(x - K) < 1e-12, qPrintable(QString::number(x, 'g', 17)));
        QVERIFY(qAbs(x - 0.2595) < 1e-4);
        QVERIFY(qAbs(k.variance() - (1.0 - K * 0.15) * 0.09) < 1e-12);
        QVERIFY(qAbs(k.variance() - 0.0865) < 1e-4);
        // This is the state before the measurement enters, so it stays at 0 although x has moved.
        QCOMPARE(k.predictedState(), 0.0);
    }

    void defaultsBeforeInit()
    {
        // x = 0, P = 0.1: Pp = F²·0.1 + Q
        Kalman1D k(0.5, 2.0, 2.0, 1.0);
        k.filtering(3.0);
        QVERIFY(qAbs(k.predictedVariance() - (4.0 * 0.1 + 0.5)) < 1e-12);
        const double K = 0.9 / (0.9 + 2.0);
        QVERIFY(qAbs(k.state() - K * 3.0) < 1e-12);
    }

    void convergesOnConstantMeasurement()
    {
        // With H = 1, F = 1 the state of a constant measurement converges to it.
        Kalman1D k(1e-4, 0.1, 1.0, 1.0);
        k.init(0.0, 1.0);
        double x = 0.0;
        for (int i = 0; i < 2000; ++i)
            x = k.filtering(5.0);
        QVERIFY2(qAbs(x - 5.0) < 1e-6, qPrintable(QString::number(x)));
    }
};

QTEST_GUILESS_MAIN(TestKalman1D)
#include "test_kalman1d.moc"
