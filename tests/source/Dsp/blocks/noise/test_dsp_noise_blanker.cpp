// Both stages of the impulse blanker, their threshold scale and blocks beyond the usual size.
#include <QtTest>
#include <cmath>
#include <vector>

#include "Dsp/blocks/noise/NoiseBlanker.h"
#include "support/DspMeasure.h"

using zvtest::Cplx;

namespace
{
std::vector<Cplx> steady(int n, double value)
{
    return std::vector<Cplx>(static_cast<std::size_t>(n), Cplx { value, 0.0 });
}
} // namespace

class TestNoiseBlanker : public QObject
{
    Q_OBJECT

private slots:
    void bothStagesOffIsBitIdentical()
    {
        NoiseBlanker nb;
        auto x = zvtest::randomBlock(300, 1);
        x[100] = { 50, -50 };
        const auto in = x;
        QVERIFY(nb.process(x.data(), 300));
        QVERIFY(zvtest::bitIdentical(x, in));
    }

    void badBlocks()
    {
        NoiseBlanker nb;
        nb.init(true, true, 2.65, 2.48);
        Cplx s { 1, 1 };
        QVERIFY(!nb.process(nullptr, 10));
        QVERIFY(!nb.process(&s, 0));
        QVERIFY(!nb.process(&s, -1));
        QCOMPARE(nb.averagePower(), 1.0);
        QCOMPARE(s.re, 1.0);
    }

    void firstStageDelaysByTwo()
    {
        NoiseBlanker nb;
        nb.init(true, false, 2.65, 2.48);
        auto x = zvtest::complexTone(0.01, 400);
        const auto in = x;
        QVERIFY(nb.process(x.data(), 200));
        QVERIFY(nb.process(x.data() + 200, 200));
        QCOMPARE(x[0].re, 0.0);
        QCOMPARE(x[1].re, 0.0);
        for (int i = 2; i < 400; ++i)
            QVERIFY(x[i].re == in[i - 2].re && x[i].im == in[i - 2].im);
    }

    void impulseBlanksSevenOutputs_data()
    {
        QTest::addColumn<int>("second");
        QTest::newRow("one impulse") << -1;
        QTest::newRow("second impulse inside the hang") << 503;
        QTest::newRow("second impulse at the hang's last sample") << 506;
    }
    void impulseBlanksSevenOutputs()
    {
        QFETCH(int, second);
        NoiseBlanker nb;
        nb.init(true, false, 2.65, 2.48);
        auto x = steady(800, 0.5);
        x[500] = { 10, 0 };
        if (second > 0)
            x[second] = { 0, -10 };
        const auto in = x;
        for (int i = 0; i < 800; i += 200)
            QVERIFY(nb.process(x.data() + i, 200));
        for (int i = 2; i < 800; ++i) {
            const bool blanked = i >= 500 && i <= 506;
            if (blanked)
                QVERIFY2(x[i].re == 0.0 && x[i].im == 0.0, qPrintable(QString::number(i)));
            else
                QVERIFY2(x[i].re == in[i - 2].re && x[i].im == in[i - 2].im, qPrintable(QString::number(i)));
        }
    }

    void secondStageLeavesAQuarter()
    {
        NoiseBlanker nb;
        nb.init(false, true, 2.65, 2.48);
        auto x = steady(400, 0.5);
        x[300] = { 10, 4 };
        QVERIFY(nb.process(x.data(), 200));
        QVERIFY(nb.process(x.data() + 200, 200));
        // The running average of a steady 0.5 has long reached it.
        QVERIFY(std::fabs(x[300].re - (0.75 * 0.5 + 0.25 * 10)) < 1e-12);
        QVERIFY(std::fabs(x[300].im - 0.25 * 4) < 1e-12);
        QCOMPARE(x[299].re, 0.5);
    }

    void secondStageTestsThePowerBeforeTheFirst()
    {
        NoiseBlanker nb;
        nb.init(true, true, 2.65, 2.48);
        auto x = steady(400, 0.5);
        x[300] = { 10, 0 };
        nb.process(x.data(), 200);
        nb.process(x.data() + 200, 200);
        // The first stage zeroed output 300; the second stage still saw the impulse's power
        // there and put its average sample (fed with that zero) in its place.
        QVERIFY(std::fabs(x[300].re - 0.75 * 0.5) < 1e-12);
        QCOMPARE(x[301].re, 0.0);
    }

    void oneThresholdScale_data()
    {
        QTest::addColumn<bool>("bySetter");
        QTest::addColumn<double>("impulsePower");
        QTest::addColumn<bool>("blanked");
        // With the average at 1 the stage fires above 7.0225 * (0.999 + 0.001 P): P > 7.07.
        QTest::newRow("init, 6x the power") << false << 6.0 << false;
        QTest::newRow("init, 8x the power") << false << 8.0 << true;
        QTest::newRow("setter, 6x the power") << true << 6.0 << false;
        QTest::newRow("setter, 8x the power") << true << 8.0 << true;
    }
    void oneThresholdScale()
    {
        QFETCH(bool, bySetter);
        QFETCH(double, impulsePower);
        QFETCH(bool, blanked);
        NoiseBlanker nb;
        nb.init(true, false, bySetter ? 1.0 : 2.65, 2.48);
        if (bySetter)
            nb.setThresholdNb1(2.65);
        QCOMPARE(nb.powerThresholdNb1(), 2.65 * 2.65);
        auto x = steady(200, 1.0);
        x[100] = { std::sqrt(impulsePower), 0 };
        nb.process(x.data(), 200);
        QCOMPARE(x[100].re == 0.0, blanked);
    }

    // Each stage fires when a sample's power exceeds its threshold times the average power,
    // the average already updated with that sample: p > T (0.999 A + 0.001 p), that is
    // p > 0.999 T A / (1 - 0.001 T). With both stages on, the first stage updates the average
    // over the whole block, then the second again, sample by sample. A sample's power just
    // below or above that limit (x 0.998, x 1.002) pins both the factor and the order.
    void thresholdsOnBothSides_data()
    {
        QTest::addColumn<int>("stages"); // 1 first, 2 second, 3 both (the second tested)
        QTest::addColumn<double>("factor");
        for (int stages : { 1, 2, 3 })
            for (double factor : { 0.998, 1.002 })
                QTest::newRow(qPrintable(QString("stages %1, x%2").arg(stages).arg(factor))) << stages << factor;
    }
    void thresholdsOnBothSides()
    {
        QFETCH(int, stages);
        QFETCH(double, factor);
        const bool nb1 = stages & 1;
        const bool nb2 = stages & 2;
        // The stage not under test never fires at 20 (a power ratio of 400).
        NoiseBlanker nb;
        nb.init(nb1, nb2, 20.0, 20.0);
        const double T = stages == 1 ? 2.65 * 2.65 : 2.48 * 2.48;
        if (stages == 1)
            nb.setThresholdNb1(2.65);
        else
            nb.setThresholdNb2(2.48);
        // A preamble of powers near 4 (below either threshold), the tested sample, a quiet tail.
        std::vector<Cplx> x { { 2, 0 }, { 0, 1.9 }, { 1.5, 1.3 }, { 0, 0 }, { 0.1, 0.2 }, { 0.2, 0.1 },
            { 0.3, 0 }, { 0, 0.3 }, { 0.1, 0.1 }, { 0.2, 0.2 }, { 0.1, 0 } };
        const std::size_t at = 3;
        // The documented average met by the tested sample, as base + coef p for its power p.
        double base = 1.0;
        double coef = 0.0;
        auto update = [&](std::size_t i) {
            base = 0.999 * base + (i == at ? 0.0 : 0.001 * (x[i].re * x[i].re + x[i].im * x[i].im));
            coef = 0.999 * coef + (i == at ? 0.001 : 0.0);
        };
        if (stages == 3)
            for (std::size_t i = 0; i < x.size(); ++i)
                update(i); // the first stage's pass over the whole block
        for (std::size_t i = 0; i <= at; ++i)
            update(i);
        // Fires when p > T (base + coef p).
        const double p = factor * T * base / (1 - T * coef);
        x[at] = { std::sqrt(p), 0 };
        const auto in = x;
        QVERIFY(nb.process(x.data(), static_cast<int>(x.size())));
        const bool fires = factor > 1;
        if (stages == 1) {
            // Outputs 3..9 are zeroed; output 5 carries input 3.
            QCOMPARE(x[5].re == 0.0, fires);
            if (!fires)
                QCOMPARE(x[5].re, in[3].re);
        } else {
            // Replaced by the average sample; otherwise the sample as the first stage left it.
            const Cplx unchanged = stages == 3 ? in[1] : in[3];
            const bool replaced = x[at].re != unchanged.re || x[at].im != unchanged.im;
            QVERIFY2(replaced == fires, qPrintable(QString("power %1").arg(p)));
        }
    }

    // init restarts both stages and both averages: afterwards the blanker behaves as a new one.
    void initRestartsEverything()
    {
        NoiseBlanker used;
        NoiseBlanker fresh;
        used.init(true, true, 2.65, 2.48);
        auto warm = zvtest::randomBlock(600, 8);
        for (int i = 0; i < 600; i += 97)
            warm[static_cast<std::size_t>(i)] = { 20, -20 };
        warm[598] = { 40, 0 };
        used.process(warm.data(), 600);
        used.init(true, true, 2.65, 2.48);
        fresh.init(true, true, 2.65, 2.48);
        auto a = zvtest::randomBlock(400, 9);
        a[50] = { 3, 3 };
        a[51] = { 2.5, 0 };
        auto b = a;
        used.process(a.data(), 400);
        fresh.process(b.data(), 400);
        QVERIFY(zvtest::bitIdentical(a, b));
        QCOMPARE(used.averagePower(), fresh.averagePower());
    }

    void stageOnBeforeInitAndLongBlocks()
    {
        NoiseBlanker whole;
        NoiseBlanker pieces;
        whole.onNb1(true);
        whole.onNb2(true);
        pieces.onNb1(true);
        pieces.onNb2(true);
        auto x = zvtest::randomBlock(10000, 5);
        for (int i = 0; i < 10000; i += 997)
            x[i] = { 30, 30 };
        auto y = x;
        QVERIFY(whole.process(x.data(), 10000));
        for (int i = 0; i < 10000; i += 200)
            QVERIFY(pieces.process(y.data() + i, 200));
        QVERIFY(zvtest::bitIdentical(x, y));
    }

    void averagesEndInExactZerosOnSilence()
    {
        // Denormals cost a hundred times more on threads without flush-to-zero.
        NoiseBlanker nb;
        nb.init(true, true, 2.65, 2.48);
        std::vector<Cplx> x(4000, Cplx { 0, 0 });
        for (int b = 0; b < 250; ++b) {
            std::fill(x.begin(), x.end(), Cplx { 0, 0 });
            nb.process(x.data(), 4000);
            QVERIFY(std::fpclassify(nb.averagePower()) != FP_SUBNORMAL);
        }
        QCOMPARE(nb.averagePower(), 0.0);
    }

    void clearEmptiesTheDelayLine()
    {
        NoiseBlanker nb;
        nb.init(true, false, 2.65, 2.48);
        auto x = steady(10, 0.5);
        nb.process(x.data(), 10);
        nb.clear();
        auto y = steady(3, 0.25);
        nb.process(y.data(), 3);
        QCOMPARE(y[0].re, 0.0);
        QCOMPARE(y[1].re, 0.0);
        QCOMPARE(y[2].re, 0.25);
    }
};

QTEST_GUILESS_MAIN(TestNoiseBlanker)
#include "test_dsp_noise_blanker.moc"
