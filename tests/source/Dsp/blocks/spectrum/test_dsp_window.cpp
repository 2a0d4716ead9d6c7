/*
 * Checks window tables by scaling blocks of ones, which leaves the coefficients themselves in the
 * block. Expected values come from exact short tables, from closed formulas written out here, and
 * from properties such as symmetry. Further slots cover the four sample types, refused lengths,
 * the two Bessel functions and a table rebuilt while another thread uses it. A Window needs a
 * successful init before process(), and the block must not be longer than the table.
 */
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

#include "Dsp/blocks/spectrum/Window.h"

using C32 = Tamrel::complex<float>;
using C64 = Tamrel::complex<double>;
// QTest columns carry their values as Qt meta types, so addColumn and QFETCH need this for a
// vector.
Q_DECLARE_METATYPE(std::vector<double>)

namespace {

// The table, read back by scaling a block of ones.
std::vector<double> table(Window& w, int n)
{
    // A block that process() refuses stays all ones and looks like a rectangular window, so n must
    // be the length given to init.
    std::vector<double> v(static_cast<std::size_t>(n), 1.0);
    w.process(v.data(), n);
    return v;
}

std::vector<double> tableOf(int kind, int n)
{
    Window w;
    // A refused init gives an empty vector; callers check the size or use valid lengths before
    // they index the result.
    if (!w.init(Window::WINDOW(kind), n))
        return {};
    return table(w, n);
}

// Equals 10^(-6/20), the divisor of the Hann and triangular kinds.
constexpr double kMinus6dB = 0.5011872336272722;

// The documented coefficient of each kind at n of N points, its divisor included.
double documented(int kind, int n, int N)
{
    // The window spans N - 1 steps, so both end points belong to it. N must be at least 2, or M is
    // 0 and the formulas divide by it.
    const double M = N - 1;
    const double c1 = std::cos(2 * M_PI * n / M), c2 = std::cos(4 * M_PI * n / M), c3 = std::cos(6 * M_PI * n / M),
                 c4 = std::cos(8 * M_PI * n / M);
    // Integer division puts the Gaussian's peak at the centre of an odd window and just before the
    // middle of an even one: 4 for N = 9, 31 for N = 64.
    const int H = (N - 1) / 2;
    const double k = n - H;
    auto bessel = [](double x) { // I0 by ten terms of its series
        // factorial[j - 1] holds j!, so each step adds ((x/2)^j / j!)^2. The argument is at most 3
        // here, where the first term left out is about 2.5e-10.
        const double factorial[] = { 1, 2, 6, 24, 120, 720, 5040, 40320, 362880 };
        double sum = 1;
        for (int j = 1; j <= 9; ++j)
            sum += std::pow(std::pow(x / 2, j) / factorial[j - 1], 2);
        return sum;
    };
    switch (kind) {
    case Window::Sine: return std::sin(M_PI * n / M) / 0.6360628048372603;
    case Window::Sinc: {
        // x runs from -1 to 1. It is 0 at the centre of an odd window, where sin(x) / x would be 0
        // / 0, so that point is set to 1. For n = 2 of 9, x is -0.5 and the raw value 0.959.
        const double x = 2 * n / M - 1;
        return (x == 0 ? 1.0 : std::sin(x) / x) / 0.8413951416451951;
    }
    case Window::Hann: return (0.5 - 0.5 * c1) / kMinus6dB;
    case Window::Hamming: return (0.54 - 0.46 * c1) / 0.5388898453732869;
    case Window::Blackman: return (0.42 - 0.5 * c1 + 0.08 * c2) / 0.41975898399100753;
    case Window::BlackmanHarris: return (0.35875 - 0.48829 * c1 + 0.14128 * c2 - 0.01168 * c3) / 0.35850894827655494;
    case Window::Nuttall: return (0.355768 - 0.487396 * c1 + 0.144232 * c2 - 0.012604 * c3) / 0.35481338923357547;
    case Window::BlackmanNuttall:
        return (0.3635819 - 0.4891775 * c1 + 0.1365995 * c2 - 0.0106411 * c3) / 0.3630780547701013;
    case Window::FlatTop: return (1 - 1.93 * c1 + 1.29 * c2 - 0.388 * c3 + 0.032 * c4) / 1.1220184543019633;
    // The width of the bell is a fraction of H, here 0.3. With fewer than three points H is 0 and
    // the quotient has no meaning, so such lengths are left to coefficients().
    case Window::Gauss03: return std::exp(-0.5 * std::pow(k / (0.3 * H), 2)) / 0.19952623149688797;
    case Window::Gauss05: return std::exp(-0.5 * std::pow(k / (0.5 * H), 2)) / 0.3357376142429546;
    case Window::Gauss12: return std::exp(-0.5 * std::pow(k / (1.2 * H), 2)) / 0.5035006087879048;
    case Window::Kaiser: {
        // The denominator N + 1 keeps y strictly between -1 and 1, so the root stays real. For n =
        // 2 of 9, y = -4 / 10 = -0.4.
        const double y = (2.0 * n + 1 - N) / (N + 1);
        return bessel(3 * std::sqrt(1 - y * y)) / bessel(3);
    }
    // Triangular has no formula here either; its short tables in coefficients_data() cover it.
    default: return 1.0;
    }
}

} // namespace

class TestDspWindow : public QObject
{
    Q_OBJECT
private slots:
    void coefficients_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<std::vector<double>>("expected");
        const double d = kMinus6dB;
        QTest::newRow("hann 5") << int(Window::Hann) << std::vector<double>{0, 0.5 / d, 1 / d, 0.5 / d, 0};
        QTest::newRow("triangular 5") << int(Window::Triangular) << std::vector<double>{0, 0.5 / d, 1 / d, 0.5 / d, 0};
        // An even length has no single centre, so both inner points reach the peak.
        QTest::newRow("triangular 4") << int(Window::Triangular) << std::vector<double>{0, 1 / d, 1 / d, 0};
        QTest::newRow("rectangular 6") << int(Window::Rectangular) << std::vector<double>(6, 1.0);
        // Kinds outside 0..14 are accepted and give a table of ones.
        QTest::newRow("kind -1") << -1 << std::vector<double>(6, 1.0);
        QTest::newRow("kind 15") << 15 << std::vector<double>(7, 1.0);
        QTest::newRow("kaiser 1") << int(Window::Kaiser) << std::vector<double>{1.0};
        // A single point has no span to shape; the Gaussians need three points for one.
        QTest::newRow("hann 1") << int(Window::Hann) << std::vector<double>{1.0};
        QTest::newRow("sinc 1") << int(Window::Sinc) << std::vector<double>{1.0};
        QTest::newRow("triangular 1") << int(Window::Triangular) << std::vector<double>{1.0};
        QTest::newRow("gauss03 1") << int(Window::Gauss03) << std::vector<double>{1.0};
        QTest::newRow("gauss05 2") << int(Window::Gauss05) << std::vector<double>{1.0, 1.0};
        QTest::newRow("gauss12 2") << int(Window::Gauss12) << std::vector<double>{1.0, 1.0};
    }
    void coefficients()
    {
        QFETCH(int, kind);
        QFETCH(std::vector<double>, expected);
        const auto got = tableOf(kind, int(expected.size()));
        // Must come before the loop: a refused init yields an empty vector, and the loop would
        // then check nothing.
        QCOMPARE(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            QVERIFY2(std::abs(got[i] - expected[i]) < 1e-14, qPrintable(QString("%1: %2 vs %3").arg(i).arg(got[i]).arg(expected[i])));
    }

    // Odd lengths: the centre holds the raw peak over the kind's divisor, and the table is
    // symmetric.
    void centreAndSymmetry_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("centre");
        QTest::newRow("sine") << int(Window::Sine) << 1 / 0.6360628048372603;
        QTest::newRow("sinc") << int(Window::Sinc) << 1 / 0.8413951416451951;
        QTest::newRow("triangular") << int(Window::Triangular) << 1 / kMinus6dB;
        QTest::newRow("hann") << int(Window::Hann) << 1 / kMinus6dB;
        QTest::newRow("hamming") << int(Window::Hamming) << 1 / 0.5388898453732869;
        QTest::newRow("blackman") << int(Window::Blackman) << 1 / 0.41975898399100753;
        QTest::newRow("blackman-harris") << int(Window::BlackmanHarris) << 1 / 0.35850894827655494;
        QTest::newRow("nuttall") << int(Window::Nuttall) << 1 / 0.35481338923357547;
        QTest::newRow("blackman-nuttall") << int(Window::BlackmanNuttall) << 1 / 0.3630780547701013;
        // At the centre the four cosines are -1, 1, -1 and 1, so the terms add up to 1 + 1.93 +
        // 1.29 + 0.388 + 0.032 = 4.64. For the other cosine kinds the same sum is 1.
        QTest::newRow("flat top") << int(Window::FlatTop) << 4.64 / 1.1220184543019633;
        QTest::newRow("gauss03") << int(Window::Gauss03) << 1 / 0.19952623149688797;
        QTest::newRow("gauss05") << int(Window::Gauss05) << 1 / 0.3357376142429546;
        QTest::newRow("gauss12") << int(Window::Gauss12) << 1 / 0.5035006087879048;
        QTest::newRow("kaiser") << int(Window::Kaiser) << 1.0;
    }
    void centreAndSymmetry()
    {
        QFETCH(int, kind);
        QFETCH(double, centre);
        for (int n : {3, 9, 201, 4097}) {
            const auto w = tableOf(kind, n);
            if (kind == Window::Kaiser)
                QCOMPARE(w[n / 2], 1.0); // exactly
            // The centres range from 1 to about 5, so the tolerance is scaled by the expected
            // value.
            QVERIFY2(std::abs(w[n / 2] - centre) < 1e-12 * centre, qPrintable(QString("centre %1").arg(w[n / 2])));
            for (int i = 0; i < n; ++i) {
                QVERIFY(std::isfinite(w[i]));
                QVERIFY2(std::abs(w[i] - w[n - 1 - i]) < 1e-12, qPrintable(QString("asymmetric at %1 of %2").arg(i).arg(n)));
            }
        }
    }

    void shapes()
    {
        // Nuttall's coefficients cancel at both ends.
        for (int n : {8, 1000}) {
            const auto w = tableOf(Window::Nuttall, n);
            // 0.355768 + 0.144232 and 0.487396 + 0.012604 are both 0.5, so the ends are 0 apart
            // from rounding.
            QVERIFY(std::abs(w.front()) < 1e-15 && std::abs(w.back()) < 1e-15);
        }
        // Even Sinc: no sample sits at x = 0, so all stay below the centre value.
        const auto sinc = tableOf(Window::Sinc, 10);
        // For ten points the nearest samples are n = 4 and n = 5, at x = -1/9 and 1/9.
        for (double v : sinc)
            QVERIFY(v < 1 / 0.8413951416451951);
        // Even Gaussian: peak at N/2 - 1, k running from -(N/2 - 1) to N/2.
        const auto g = tableOf(Window::Gauss05, 10);
        QVERIFY(std::abs(g[4] - 1 / 0.3357376142429546) < 1e-14);
        // The even table is lopsided: the exponent is -2 at index 0 but -3.125 at index 9, because
        // k reaches 5 on the right and only -4 on the left.
        QVERIFY(std::abs(g[0] - std::exp(-0.5 * std::pow(-4 / (0.5 * 4), 2)) / 0.3357376142429546) < 1e-14);
        QVERIFY(std::abs(g[9] - std::exp(-0.5 * std::pow(5 / (0.5 * 4), 2)) / 0.3357376142429546) < 1e-14);
        // Kaiser: the inner points of a longer window, never reaching zero.
        const auto k = tableOf(Window::Kaiser, 6);
        QVERIFY(k[0] > 0.0 && k[0] < k[1] && k[1] < k[2]);
        // With N = 6 the first point has y = -5/7. The steps would reach -1 and 1 one point
        // outside the table on either side, as if the ends of an eight-point window were left out.
        QVERIFY(std::abs(k[0] - Bessel(3 * std::sqrt(1 - std::pow(5.0 / 7.0, 2))) / Bessel(3)) < 1e-15);
    }

    // Values away from the centre and the ends, where a coefficient swapped or changed with
    // the centre value and the symmetry kept would show, against the documented formulas.
    void offCentreValues_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("N");
        QTest::addColumn<int>("n");
        // The four positions fall on both sides of the centre: 10 and 41 of 64 lie around the
        // middle at 31.5, and 2 and 3 of 9 lie before index 4.
        for (int kind : { int(Window::Sine), int(Window::Sinc), int(Window::Hann), int(Window::Hamming),
                 int(Window::Blackman), int(Window::BlackmanHarris), int(Window::Nuttall), int(Window::BlackmanNuttall),
                 int(Window::FlatTop), int(Window::Gauss03), int(Window::Gauss05), int(Window::Gauss12),
                 int(Window::Kaiser) })
            for (auto [N, n] : { std::pair { 9, 2 }, { 9, 3 }, { 64, 10 }, { 64, 41 } })
                QTest::newRow(qPrintable(QString("kind %1, %2 of %3").arg(kind).arg(n).arg(N))) << kind << N << n;
    }
    void offCentreValues()
    {
        QFETCH(int, kind);
        QFETCH(int, N);
        QFETCH(int, n);
        const auto w = tableOf(kind, N);
        const double want = documented(kind, n, N);
        // The tolerance is relative above 1 and absolute below, so small coefficients do not ask
        // for more digits than the sums can give.
        QVERIFY2(std::abs(w[static_cast<std::size_t>(n)] - want) < 1e-12 * std::max(1.0, std::abs(want)),
            qPrintable(QString("%1, documented %2").arg(w[static_cast<std::size_t>(n)], 0, 'g', 17).arg(want, 0, 'g', 17)));
    }

    void fourTablesAgree_data()
    {
        QTest::addColumn<int>("kind");
        for (int kind = 0; kind <= 14; ++kind)
            QTest::newRow(qPrintable(QString::number(kind))) << kind;
    }
    void fourTablesAgree()
    {
        QFETCH(int, kind);
        const int n = 257;
        Window w;
        QVERIFY(w.init(Window::WINDOW(kind), n));
        std::vector<double> d(n, 1.0);
        std::vector<float> f(n, 1.0f);
        // The two parts differ in size and sign, so a coefficient applied to just one of them, or
        // parts exchanged, would show.
        std::vector<C64> cd(n, C64{1.0, -2.0});
        std::vector<C32> cf(n, C32{1.0f, -2.0f});
        w.process(d.data(), n);
        w.process(f.data(), n);
        w.process(cd.data(), n);
        w.process(cf.data(), n);
        for (int i = 0; i < n; ++i) {
            // The double table serves as the reference; the float results must match its values
            // rounded to float.
            QCOMPARE(f[i], float(d[i]));
            QCOMPARE(cd[i].re, d[i]);
            QCOMPARE(cd[i].im, -2.0 * d[i]); // both parts scaled by the same coefficient
            QCOMPARE(cf[i].re, float(d[i]));
            QCOMPARE(cf[i].im, -2.0f * float(d[i]));
        }
    }

    void refusedLengthKeepsTable()
    {
        Window w;
        std::vector<double> untouched{3.0, 4.0};
        w.process(untouched.data(), 2); // no table yet: left as it is
        QCOMPARE(untouched[0], 3.0);
        QVERIFY(w.init(Window::Hann, 5));
        QVERIFY(!w.init(Window::Rectangular, 0));
        QVERIFY(!w.init(Window::Rectangular, -3));
        const auto t = table(w, 5);
        // The Hann value is 0.5 / 0.5012 = 0.9976, where a rectangular table would give 1, so this
        // shows that neither refused init replaced the table.
        QVERIFY(std::abs(t[1] - 0.5 / kMinus6dB) < 1e-14);
        // More samples than the table holds are refused rather than read past its end.
        std::vector<double> longer(6, 1.0);
        w.process(longer.data(), 6);
        // The first Hann coefficient is 0, so a block processed only in part would show up here as
        // well.
        QCOMPARE(longer[0], 1.0);
    }

    void besselFunctions()
    {
        const double i0of3 = 4.880792585865024; // I0(3)
        QVERIFY(std::abs(Bessel(3.0) - i0of3) < 1e-8);
        QVERIFY(std::abs(Izero(3.0) - i0of3) < 1e-8 * i0of3);
        QCOMPARE(Bessel(0.0), 1.0);
        QCOMPARE(Izero(0.0), 1.0);
        // The value is near 2816 here, so the tolerance is taken relative to it.
        QVERIFY(std::abs(Izero(10.0) - 2815.716628466254) < 1e-8 * 2815.7);
        // Comparisons with NaN are false, so a summing loop that waits for a small term could run
        // without end. The call has to return and hand the NaN on.
        QVERIFY(std::isnan(Izero(std::nan("")))); // ends
    }

    // A block is never scaled by a half-built table while another thread re-initialises.
    void initAndProcessFromTwoThreads()
    {
        Window w;
        const int n = 512;
        // A table exists before the writer starts. Otherwise the reader could get back an
        // untouched block of ones and count it as mixed.
        QVERIFY(w.init(Window::Hann, n));
        const auto hann = tableOf(Window::Hann, n);
        const auto flat = tableOf(Window::FlatTop, n);
        std::atomic<bool> done{false};
        std::thread writer([&] {
            // The length stays at 512 and only the kind alternates, so each block the reader
            // passes fits the table in force.
            for (int i = 0; i < 300; ++i)
                w.init(i % 2 ? Window::FlatTop : Window::Hann, n);
            done = true;
        });
        int mixed = 0;
        while (!done) {
            const auto t = table(w, n);
            // Exact comparison works because the same kind and length give the same table on each
            // init. One differing sample makes the block count as mixed.
            if (t != hann && t != flat)
                ++mixed;
        }
        // Joined before the check, because a failing QCOMPARE returns at once and the thread
        // refers to w and done.
        writer.join();
        QCOMPARE(mixed, 0);
    }
};

// Runs without an application object, as the windows and threads here need no event loop.
QTEST_APPLESS_MAIN(TestDspWindow)
#include "test_dsp_window.moc"
