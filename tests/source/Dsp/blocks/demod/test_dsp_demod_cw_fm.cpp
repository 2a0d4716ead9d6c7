// The CW shifter and the 16-bit FM discriminator the CTCSS squelch owns.
#include <QtTest>
#include <cmath>
#include <vector>

#include "Dsp/blocks/demod/orvxDemodCW.h"
#include "Dsp/blocks/demod/orvxDemodFM.h"
#include "support/DspMeasure.h"
#include "support/MessageCapture.h"

using zvtest::Cplx;

namespace
{
constexpr double kRate = 39062.5;
}

class TestDemodCwFm : public QObject
{
    Q_OBJECT

private slots:
    void toneFrequencyIsWrapped_data()
    {
        QTest::addColumn<double>("given");
        QTest::addColumn<double>("stored");
        QTest::newRow("in range") << 0.25 << 0.25;
        QTest::newRow("negative, as the pitch of a lower sideband") << -0.25 << 0.75;
        QTest::newRow("minus one half") << -0.5 << 0.5;
        QTest::newRow("one wraps to zero") << 1.0 << 0.0;
        QTest::newRow("above one") << 1.25 << 0.25;
        QTest::newRow("below minus one") << -1.25 << 0.75;
        QTest::newRow("not a number") << std::nan("") << 0.0;
    }
    void toneFrequencyIsWrapped()
    {
        QFETCH(double, given);
        QFETCH(double, stored);
        orvxDemodCW cw;
        cw.setToneFreq(given);
        QCOMPARE(cw.toneFreq(), stored);
    }

    void carrierBecomesThePitchWithoutPhaseSteps()
    {
        orvxDemodCW cw;
        const double f = 600 / kRate;
        cw.setToneFreq(f);
        std::vector<Cplx> x(4 * 200, Cplx { 1, 0 });
        for (int b = 0; b < 4; ++b)
            cw.process(x.data() + 200 * b, 200);
        const auto expected = zvtest::complexTone(f, static_cast<int>(x.size()));
        QVERIFY2(zvtest::maxAbsDiff(x, expected) < 1e-9, qPrintable(QString::number(zvtest::maxAbsDiff(x, expected))));
    }

    void outOfRangeFrequencyStillShifts()
    {
        // A stored frequency the tone generator would refuse must not leave stale tone data.
        orvxDemodCW cw;
        cw.setToneFreq(600 / kRate);
        std::vector<Cplx> warm(200, Cplx { 1, 0 });
        cw.process(warm.data(), 200);
        orvxDemodCW reference;
        reference.setToneFreq(600 / kRate - 1.0);
        std::vector<Cplx> x(200, Cplx { 1, 0 });
        cw.setToneFreq(600 / kRate + 1.0);
        auto y = x;
        cw.process(x.data(), 200);
        reference.process(y.data(), 200);
        QVERIFY(zvtest::toneLevelDb(x.data(), 200, 600 / kRate) > -0.01);
        QVERIFY(zvtest::toneLevelDb(y.data(), 200, 600 / kRate) > -0.01);
    }

    void zeroFrequencyLeavesBlocksAlone()
    {
        orvxDemodCW cw;
        auto x = zvtest::randomBlock(300, 3);
        const auto in = x;
        cw.process(x.data(), 300);
        QVERIFY(zvtest::maxAbsDiff(x, in) < 1e-15);
    }

    void longBlocksAreShiftedWhole()
    {
        orvxDemodCW cw;
        cw.setToneFreq(0.01);
        std::vector<Cplx> x(5000, Cplx { 1, 0 });
        cw.process(x.data(), 5000);
        QVERIFY(zvtest::maxAbsDiff(x, zvtest::complexTone(0.01, 5000)) < 1e-9);
    }

    void fmBadBlock()
    {
        zvtest::MessageCapture messages;
        orvxDemodFM fm;
        Cplx one { 1, 0 };
        QVERIFY(!fm.process(&one, 0));
        QVERIFY(messages.contains("orvxDemodFM::process("));
        QVERIFY(messages.contains(",0): Incorrect input parameters!"));
    }

    void fmConstantToneGivesConstantOutput_data()
    {
        QTest::addColumn<double>("freq");
        QTest::newRow("+1 kHz") << 1000 / kRate;
        QTest::newRow("-3 kHz") << -3000 / kRate;
    }
    void fmConstantToneGivesConstantOutput()
    {
        QFETCH(double, freq);
        orvxDemodFM fm;
        auto x = zvtest::complexTone(freq, 400, 0.5);
        QVERIFY(fm.process(x.data(), 200));
        QVERIFY(fm.process(x.data() + 200, 200));
        // Phase step per sample with pi as 1, times 4; 16-bit steps of the result.
        const double expected = 4.0 * 2.0 * freq;
        for (int k = 1; k < 400; ++k) {
            QVERIFY2(std::fabs(x[k].re - expected) < 4.0 * 3 / 32767.0, qPrintable(QString::number(x[k].re)));
            QCOMPARE(x[k].im, x[k].re);
        }
    }

    void fmSaturatesPartsBeyondFullScale()
    {
        // Parts of 1.5 wrapped in 16 bits turn into the opposite sign and a false phase jump;
        // saturated, a steady over-range tone still gives its own frequency.
        orvxDemodFM fm;
        const double f = 500 / kRate;
        auto x = zvtest::complexTone(f, 200, 1.5);
        QVERIFY(fm.process(x.data(), 200));
        // Clipping to the square bends the phase a little (no step at all in the corners),
        // never backwards and never by a wrap; over the block it advances as the tone does.
        double sum = 0;
        for (int k = 1; k < 200; ++k) {
            QVERIFY2(x[k].re > -1e-3 && x[k].re < 4 * 8.0 * f, qPrintable(QString("%1 at %2").arg(x[k].re).arg(k)));
            sum += x[k].re;
        }
        QVERIFY2(std::fabs(sum / 199 - 8.0 * f) < 0.1 * 8.0 * f, qPrintable(QString::number(sum / 199)));
    }

    void fmClearRestartsFromZero()
    {
        orvxDemodFM fm;
        auto x = zvtest::complexTone(0.01, 200, 0.5, 1.0);
        auto y = x;
        fm.process(x.data(), 200);
        fm.clear();
        fm.process(y.data(), 200);
        auto z = zvtest::complexTone(0.01, 200, 0.5, 1.0);
        orvxDemodFM fresh;
        fresh.process(z.data(), 200);
        QVERIFY(zvtest::bitIdentical(y, z));
    }
};

QTEST_GUILESS_MAIN(TestDemodCwFm)
#include "test_dsp_demod_cw_fm.moc"
