/*
 * Checks an interpolator that resamples a line of n points to m points with a four-point cubic.
 * The expected values come from a model kept here: reference() picks the four neighbours of an
 * input coordinate, takes zero outside the line, and hands them to lagrange(). One group of tests
 * compares output lines with that model; the others cover plain copying at equal sizes, constant
 * lines, shrinking in place, a range of display widths and empty input.
 */
#include <QtTest>

#include <cmath>
#include <random>
#include <vector>

#include "dsp/SpectrumInterpolator.h"

namespace {
// Four-point cubic through (-2, p0), (-1, p1), (0, p2), (1, p3), evaluated by Lagrange form.
double lagrange(double p0, double p1, double p2, double p3, double t)
{
    // Each weight is 1 at its own point and 0 at the other three, which is what the divisors
    // arrange. For p2 at t = 0 the product 2·1·(-1) over -2 gives 1.
    return p0 * (t + 1) * t * (t - 1) / -6.0 + p1 * (t + 2) * t * (t - 1) / 2.0
        + p2 * (t + 2) * (t + 1) * (t - 1) / -2.0 + p3 * (t + 2) * (t + 1) * t / 6.0;
}

// Value of the interpolated line at input coordinate c (values before the line are 0).
double reference(const std::vector<float>& line, double c)
{
    // The window is one point before c and two after it: p2 = line[j - 1], p3 = line[j].
    const int j = int(std::floor(c)) + 2;
    auto at = [&](int i) { return (i >= 0 && i < int(line.size())) ? double(line[i]) : 0.0; };
    // j - 1 is floor(c) + 1, so t lies in [-1, 0) and c falls between p1 and p2. With c = -0.909,
    // j is 1 and t is -0.909.
    const double t = c - (j - 1);
    return lagrange(at(j - 3), at(j - 2), at(j - 1), at(j), t);
}
}

class TestSpectrumInterpolator : public QObject
{
    Q_OBJECT
private slots:
    void equalSizesCopy()
    {
        SpectrumInterpolator ip;
        std::vector<float> inF { 1.5f, -2.0f, 3.25f, 7.0f, -0.5f };
        std::vector<float> outF(5, 99.0f);
        ip.process(inF.data(), 5, outF.data(), 5);
        QVERIFY(outF == inF);

        // Passing through float would turn 1e-300 into 0 and cost 12345.678901234 its last digits.
        std::vector<double> inD { 0.1, 0.2, 1e-300, -4.0, 12345.678901234 };
        std::vector<double> outD(5, 99.0);
        ip.process(inD.data(), 5, outD.data(), 5);
        QVERIFY2(outD == inD, "the double variant must copy exactly, without narrowing");

        ip.process(inF.data(), 5, inF.data(), 5);
        QCOMPARE(inF[3], 7.0f);
    }

    void constantLineStaysConstant_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("m");
        // The sizes keep n >= m + 3, so the first window already starts inside the line and no
        // assumed zero pulls the constant down. For 16 to 12 the first coordinate is 3·16/15 - 2 =
        // 1.2, which uses points 0 to 3.
        QTest::newRow("16 to 8") << 16 << 8;
        QTest::newRow("16 to 12") << 16 << 12;
        QTest::newRow("1000 to 640") << 1000 << 640;
    }
    void constantLineStaysConstant()
    {
        QFETCH(int, n);
        QFETCH(int, m);
        SpectrumInterpolator ip;
        std::vector<float> in(n, -73.5f);
        std::vector<float> out(m, 0.0f);
        ip.process(in.data(), n, out.data(), m);
        for (int i = 0; i < m; ++i)
            QVERIFY2(qAbs(out[i] + 73.5f) < 1e-3f, qPrintable(QString("point %1: %2").arg(i).arg(out[i])));
        std::vector<double> inD(n, 12.0);
        std::vector<double> outD(m, 0.0);
        ip.process(inD.data(), n, outD.data(), m);
        for (int i = 0; i < m; ++i)
            QVERIFY(qAbs(outD[i] - 12.0) < 1e-4);
    }

    void positionsFollowTheCubic_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("m");
        QTest::newRow("4 to 8") << 4 << 8;
        QTest::newRow("7 to 20") << 7 << 20;
        QTest::newRow("64 to 31") << 64 << 31;
        QTest::newRow("943 to 1024") << 943 << 1024;
    }
    void positionsFollowTheCubic()
    {
        QFETCH(int, n);
        QFETCH(int, m);
        std::mt19937 rng(uint32_t(n * 7919 + m));
        std::uniform_real_distribution<float> dist(-120.0f, 0.0f);
        std::vector<float> in(n);
        for (float& v : in)
            v = dist(rng);
        std::vector<float> out(m, 1e9f);
        SpectrumInterpolator ip;
        ip.process(in.data(), n, out.data(), m);
        for (int i = 0; i < m; ++i) {
            // Work points lie n / (m + 3) input steps apart, and output i is work point i + 3,
            // shifted back by 2. For 4 to 8, i = 7 gives 10·4/11 - 2 = 1.636.
            const double c = double(i + 3) * n / (m + 3) - 2.0;
            const double want = reference(in, c);
            QVERIFY2(qAbs(out[i] - want) < 1e-3 * (1.0 + qAbs(want)),
                     qPrintable(QString("point %1 at %2: %3, want %4").arg(i).arg(c).arg(out[i]).arg(want)));
        }
    }

    void firstOutputOfFourToEight()
    {
        // Work points 3..10 are the output; the first lies at 12/11 - 2, between the zero
        // assumed before the line and its first value.
        std::vector<float> in { 10.0f, 20.0f, 30.0f, 40.0f };
        std::vector<float> out(8, 0.0f);
        SpectrumInterpolator ip;
        ip.process(in.data(), 4, out.data(), 8);
        const double c = 12.0 / 11.0 - 2.0;
        // The window holds two zeros, then 10 and 20, which gives about 0.646.
        const double want = lagrange(0.0, 0.0, 10.0, 20.0, c);
        QVERIFY2(qAbs(out[0] - want) < 1e-4, qPrintable(QString("%1 vs %2").arg(out[0]).arg(want)));
        QVERIFY2(out[0] > 0.0f && out[0] < 10.0f, qPrintable(QString::number(out[0])));
        const double last = reference(in, 10.0 * 4.0 / 11.0 - 2.0);
        QVERIFY(qAbs(out[7] - last) < 1e-4);
    }

    void inPlaceShrink()
    {
        std::vector<float> line(32);
        for (int i = 0; i < 32; ++i)
            line[i] = float(i % 5);
        std::vector<float> expected(20);
        SpectrumInterpolator a;
        a.process(line.data(), 32, expected.data(), 20);
        // A second, fresh instance rules out carried-over state. The results agree only if input
        // points are used before the shorter output overwrites them.
        SpectrumInterpolator b;
        b.process(line.data(), 32, line.data(), 20);
        for (int i = 0; i < 20; ++i)
            QCOMPARE(line[i], expected[i]);
    }

    void panoramaSizesAlwaysWrite()
    {
        // Every power-of-two display width from 16 to 16384 with the panorama's crop of
        // round(0.9216·m) + 2 input points yields at least m + 3 work points.
        SpectrumInterpolator ip;
        for (unsigned int m = 16; m <= 16384; m *= 2) {
            const unsigned int n = unsigned(std::lround(0.9216 * m)) + 2;
            std::vector<float> in(n, -50.0f);
            std::vector<float> out(m, 1.0f);
            // Here n can be below m + 3, so the first outputs may mix in zeros. The last window
            // lies wholly inside the line, and a leftover 1 there would mean nothing was written.
            ip.process(in.data(), n, out.data(), m);
            QVERIFY2(qAbs(out[m - 1] + 50.0f) < 1e-3f, qPrintable(QString("m = %1").arg(m)));
        }
    }

    void emptyInputLeavesOutput()
    {
        SpectrumInterpolator ip;
        std::vector<float> out(8, 3.0f);
        ip.process(nullptr, 0, out.data(), 8);
        for (float v : out)
            QCOMPARE(v, 3.0f);
    }
};

QTEST_GUILESS_MAIN(TestSpectrumInterpolator)
#include "test_spectrum_interpolator.moc"
