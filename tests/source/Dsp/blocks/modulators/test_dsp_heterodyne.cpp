#include <QtTest>

#include <atomic>
#include <complex>
#include <thread>
#include <vector>

#include "Dsp/blocks/modulators/Heterodyne.h"

using zavrin2dx::Heterodyne;
using C = Tamrel::complex<double>;

namespace {

std::vector<C> toneBlock(int n, double cyclesPerSample)
{
    std::vector<C> v(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k)
        v[k] = {std::cos(2 * M_PI * cyclesPerSample * k), std::sin(2 * M_PI * cyclesPerSample * k)};
    return v;
}

double maxDiff(const std::vector<C>& a, const std::vector<C>& b)
{
    double m = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        m = std::max({m, std::fabs(a[i].re - b[i].re), std::fabs(a[i].im - b[i].im)});
    return m;
}

} // namespace

class TestDspHeterodyne : public QObject
{
    Q_OBJECT
private slots:
    void frequencyConvention_data()
    {
        QTest::addColumn<double>("hz");
        QTest::addColumn<double>("expected");
        // A setting of h Hz shifts by -h, so the owners pass -h.
        QTest::newRow("700") << 700.0 << 0.98208;
        QTest::newRow("-700") << -700.0 << 0.01792;
        QTest::newRow("0") << 0.0 << 0.0;
        QTest::newRow("half rate") << 19531.25 << 0.5;
        QTest::newRow("minus half rate") << -19531.25 << 0.5;
        QTest::newRow("beyond") << 50000.0 << 0.5;
        QTest::newRow("below") << -1e9 << 0.5;
        QTest::newRow("tiny negative shift") << 1e-14 << 0.0;
    }
    void frequencyConvention()
    {
        QFETCH(double, hz);
        QFETCH(double, expected);
        const double f = Heterodyne::frequencyFor(-hz, 39062.5);
        QVERIFY2(std::abs(f - expected) < 1e-12, qPrintable(QString::number(f, 'g', 17)));
        QVERIFY(f >= 0.0 && f < 1.0);
    }

    void zeroFrequencyLeavesBlock()
    {
        Heterodyne h;
        auto block = toneBlock(300, 0.01);
        const auto before = block;
        h.process(block.data(), 300);
        QCOMPARE(maxDiff(block, before), 0.0);
    }

    void blocksJoinSeamlessly_data()
    {
        QTest::addColumn<bool>("rit");
        QTest::newRow("main tone") << false;
        QTest::newRow("with rit") << true;
    }
    void blocksJoinSeamlessly()
    {
        QFETCH(bool, rit);
        Heterodyne whole, parts;
        for (Heterodyne* h : {&whole, &parts}) {
            h->frequency = Heterodyne::frequencyFor(-700, 39062.5);
            h->ritEnable = rit;
            h->ritFrequency = Heterodyne::frequencyFor(123.4, 39062.5);
        }
        auto a = toneBlock(200, 0.03);
        auto b = a;
        whole.process(a.data(), 200);
        parts.process(b.data(), 100);
        parts.process(b.data() + 100, 100);
        QVERIFY(maxDiff(a, b) < 1e-12);
        QVERIFY(parts.phase >= 0.0 && parts.phase < 2 * M_PI);
        QVERIFY(parts.ritPhase >= 0.0 && parts.ritPhase < 2 * M_PI);
        QVERIFY(std::abs(parts.phase - whole.phase) < 1e-9);
    }

    // The shift really moves a signal: +1000 Hz with a 700 Hz setting lands at +300 Hz, and
    // RIT adds its own shift after the main one.
    void shiftsBySetting()
    {
        const double fs = 39062.5;
        Heterodyne h;
        h.frequency = Heterodyne::frequencyFor(-700, fs);
        h.ritEnable = true;
        h.ritFrequency = Heterodyne::frequencyFor(50, fs);
        auto block = toneBlock(2048, 1000 / fs);
        h.process(block.data(), 2048);
        const auto want = toneBlock(2048, 350 / fs);
        QVERIFY(maxDiff(block, want) < 1e-9);
    }

    // Blocks longer than the tone buffer are shifted piece by piece with the same result.
    void longBlocks()
    {
        Heterodyne small(1000), large;
        for (Heterodyne* h : {&small, &large})
            h->frequency = 0.2345;
        auto a = toneBlock(20000, 0.01);
        auto b = a;
        small.process(a.data(), 20000);
        large.process(b.data(), 20000);
        QVERIFY(maxDiff(a, b) < 1e-10);
        QCOMPARE(large.tone.size(), std::size_t(16384));
    }

    // Copies (as containers of notch filters make them) carry on the same tone.
    void copiesContinueTheTone()
    {
        std::vector<Heterodyne> bank(1);
        bank[0].frequency = 0.3;
        bank[0].ritEnable = true;
        bank[0].ritFrequency = 0.1;
        auto a = toneBlock(50, 0.02);
        bank[0].process(a.data(), 50);
        bank.emplace_back(bank[0]); // may reallocate: copies the first one
        Heterodyne assigned(10);
        assigned = bank[0];
        auto b = toneBlock(50, 0.02), c = b, d = b;
        bank[0].process(b.data(), 50);
        bank[1].process(c.data(), 50);
        assigned.process(d.data(), 50);
        QCOMPARE(maxDiff(b, c), 0.0);
        QCOMPARE(maxDiff(b, d), 0.0);
        QCOMPARE(assigned.tone.size(), std::size_t(16384));
    }

    // A setter on another thread changes the frequency while blocks run: each block is
    // shifted with the old or the new value (and ThreadSanitizer sees no race).
    void frequencyWrittenWhileProcessing()
    {
        Heterodyne h;
        std::atomic<bool> stop{false};
        std::thread setter([&] {
            for (int i = 0; !stop; ++i)
                h.frequency = Heterodyne::frequencyFor(i % 2 ? 700.0 : -700.0, 39062.5);
        });
        auto block = toneBlock(256, 0.0);
        for (int i = 0; i < 200; ++i)
            h.process(block.data(), 256);
        stop = true;
        setter.join();
        for (const C& v : block)
            QVERIFY(std::abs(std::hypot(v.re, v.im) - 1.0) < 1e-9);
    }

    void ignoresBadArguments()
    {
        Heterodyne h;
        h.frequency = 0.25;
        auto block = toneBlock(10, 0.1);
        const auto before = block;
        h.process(nullptr, 10);
        h.process(block.data(), 0);
        h.process(block.data(), -5);
        QCOMPARE(maxDiff(block, before), 0.0);
        QCOMPARE(h.phase, 0.0);
        // An out-of-range frequency written by hand leaves the block unshifted.
        h.frequency = 1.5;
        h.process(block.data(), 10);
        QCOMPARE(maxDiff(block, before), 0.0);
    }
};

QTEST_APPLESS_MAIN(TestDspHeterodyne)
#include "test_dsp_heterodyne.moc"
