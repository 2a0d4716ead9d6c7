// Both stages of the impulse blanker, their threshold scale and blocks beyond the usual size.
#include <QtTest>
#include <cmath>
#include <vector>

#include "Dsp/NoiseBlanker.h"
#include "support/DspMeasure.h"

using zvtest::Cplx;

namespace
{
// The imaginary part is zero, so a sample's power is value squared: 0.25 for 0.5 and 1.0 for 1.0.
std::vector<Cplx> steady(int n, double value)
{
    return std::vector<Cplx>(static_cast<std::size_t>(n), Cplx { value, 0.0 });
}
} // namespace

// Each slot builds its own blanker, because the running averages, the delay line and the hang
// carry over from one process() call to the next. process() works in place, so a slot keeps a copy
// of the input where it needs to compare the two.
class TestNoiseBlanker : public QObject
{
    Q_OBJECT

private slots:
    void bothStagesOffIsBitIdentical()
    {
        NoiseBlanker nb;
        auto x = zvtest::randomBlock(300, 1);
        // A large impulse shows that the block passes because the stages are off, not because
        // nothing in it would have triggered them.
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
        // A refused block must leave the state alone too: the average is still at its starting
        // value of 1.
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
        // The second call starts at output 200, which must equal input 198, so this also checks
        // that the two delayed samples survive between calls.
        QVERIFY(nb.process(x.data() + 200, 200));
        QCOMPARE(x[0].re, 0.0);
        QCOMPARE(x[1].re, 0.0);
        for (int i = 2; i < 400; ++i)
            QVERIFY(x[i].re == in[i - 2].re && x[i].im == in[i - 2].im);
    }

    void impulseBlanksSevenOutputs_data()
    {
        QTest::addColumn<int>("second");
        // -1 stands for no second impulse; the test body adds one only for a positive index.
        QTest::newRow("one impulse") << -1;
        QTest::newRow("second impulse inside the hang") << 503;
        // The hang is not extended by a second impulse. Input 506 comes out two samples later at
        // output 508, after the blanked range 500 to 506, and is expected there unchanged.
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
            // The impulse itself would come out at 502, so the blanked range covers two outputs
            // before it and four after.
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
        // The average sample takes in the new one with weight 0.25 before it replaces it: 0.375 +
        // 2.5 = 2.875 for the real part and 1.0 for the imaginary part.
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
        // Input 301 has ordinary power, so the second stage leaves it alone and the zero from the
        // first stage's hang stays.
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
        // In the setter rows init() gets a different threshold, so the check below passes only if
        // the setter squares its argument as init() does.
        nb.init(true, false, bySetter ? 1.0 : 2.65, 2.48);
        if (bySetter)
            nb.setThresholdNb1(2.65);
        QCOMPARE(nb.powerThresholdNb1(), 2.65 * 2.65);
        auto x = steady(200, 1.0);
        x[100] = { std::sqrt(impulsePower), 0 };
        nb.process(x.data(), 200);
        // Without blanking, output 100 is the delayed input 98, which is 1.0, so a zero here can
        // only come from the blanker.
        QCOMPARE(x[100].re == 0.0, blanked);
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
        // A spacing of 997 puts the impulses at changing positions within the blocks of 200, with
        // some hangs running across a block edge.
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
        // A million zeros in total. With a factor of 0.999 per sample, an average starting at 1
        // would enter the denormal range after about 708,000 samples and stay there for some
        // 36,000, or nine blocks, so a check after each block is enough to catch it.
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
        // Without the clear, the first two outputs would be the 0.5 samples left over from the
        // previous block.
        QCOMPARE(y[0].re, 0.0);
        QCOMPARE(y[1].re, 0.0);
        QCOMPARE(y[2].re, 0.25);
    }
};

QTEST_GUILESS_MAIN(TestNoiseBlanker)
#include "test_dsp_noise_blanker.moc"
