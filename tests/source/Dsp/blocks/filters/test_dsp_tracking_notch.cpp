// Tracking notch: width limits, range, depth at the notch, effect nearby, shifter set-up.
#include <QtTest>
#include <cmath>
#include <cstring>
#include <vector>

#include "Dsp/blocks/filters/orvxDownConverter.h"
#include "support/DspMeasure.h"

using zavrin2dx::TrackingNotchFilter;
using zvtest::bitIdentical;
using zvtest::Cplx;
using zvtest::randomBlock;

namespace
{

// Also the rate that a new notch is expected to start with, as construction() checks.
constexpr double kRate = 39062.5;

// Level of a tone through the notch over the 0.1 s that follow the first 0.1 s.
double toneGainDb(TrackingNotchFilter& f, double hz)
{
    // 39062.5 / 10 is cut to 3906 samples, so the tone has 7812 samples and ends with a short
    // block of 12.
    const int tenth = static_cast<int>(kRate / 10);
    auto x = zvtest::complexTone(hz / kRate, 2 * tenth, 1.0, 0.3);
    for (int i = 0; i < 2 * tenth; i += 200)
        f.process(x.data() + i, std::min(200, 2 * tenth - i));
    // Only the second half is measured. With the default pole of 0.98404 the transient has shrunk
    // by a factor of about e^-63 by then.
    return zvtest::toneLevelDb(x.data() + tenth, tenth, hz / kRate);
}

} // namespace

// Drives TrackingNotchFilter through its setters and process. A new filter is disabled, so the
// tests that run samples enable it first. Those about state or block length compare two instances
// with equal settings.
class TestTrackingNotch : public QObject
{
    Q_OBJECT

private slots:
    void construction()
    {
        TrackingNotchFilter f;
        QCOMPARE(f.width(), 100.0);
        QCOMPARE(f.sampleRate(), kRate);
        QCOMPARE(f.frequency(), 0.0);
        QVERIFY(!f.enable());
        // The width of 100 Hz read back above is the distance from the centre to the 3 dB point,
        // which agrees with exp(-2 * pi * 100 / 39062.5) = 0.98404.
        QVERIFY(std::fabs(f.pole() - 0.98404) < 1e-5);
    }

    void widthLimits_data()
    {
        // width() returns half of what setWidth was given, held between 10 and 10000: 300 becomes
        // 150, 5 becomes 2.5 and is raised to 10, 30000 becomes 15000 and is cut to 10000.
        QTest::addColumn<double>("given");
        QTest::addColumn<double>("stored");
        QTest::newRow("5") << 5.0 << 10.0;
        QTest::newRow("30000") << 30000.0 << 10000.0;
        QTest::newRow("300") << 300.0 << 150.0;
        // Ordered comparisons with a NaN are false, so the limiting has to be arranged such that
        // this input still ends at the minimum.
        QTest::newRow("not a number") << std::nan("") << 10.0;
        QTest::newRow("negative") << -400.0 << 10.0;
    }
    void widthLimits()
    {
        QFETCH(double, given);
        QFETCH(double, stored);
        TrackingNotchFilter f;
        f.setWidth(given);
        QCOMPARE(f.width(), stored);
        // The pole has to stay below 1 for the notch's transient to die away, at either end of the
        // width range.
        QVERIFY(f.pole() > 0.0 && f.pole() < 1.0);
    }

    void outOfRangePasses_data()
    {
        // The usable range excludes its ends: at exactly plus or minus 19531.25 Hz the block
        // already passes untouched.
        QTest::addColumn<double>("hz");
        QTest::newRow("+rate/2") << kRate / 2;
        QTest::newRow("-rate/2") << -kRate / 2;
        QTest::newRow("beyond") << 30000.0;
        QTest::newRow("far below") << -1e6;
    }
    void outOfRangePasses()
    {
        QFETCH(double, hz);
        TrackingNotchFilter f;
        // Switched on deliberately, so that the unchanged block is due to the frequency and not to
        // a disabled filter.
        f.setEnable(true);
        f.setFrequency(hz);
        auto x = randomBlock(400, 1);
        const auto before = x;
        f.process(x.data(), 400);
        QVERIFY(bitIdentical(x, before));
    }

    void response_data()
    {
        QTest::addColumn<double>("notchHz");
        QTest::addColumn<double>("widthHz");
        QTest::addColumn<double>("toneHz");
        QTest::addColumn<double>("minDb");
        QTest::addColumn<double>("maxDb");
        QTest::newRow("at the notch, 1234.5 Hz") << 1234.5 << 200.0 << 1234.5 << -400.0 << -60.0;
        // The samples are complex, so -3000 Hz is a frequency of its own and not the mirror of
        // +3000 Hz.
        QTest::newRow("at the notch, -3000 Hz") << -3000.0 << 200.0 << -3000.0 << -400.0 << -60.0;
        QTest::newRow("at the notch, wide") << 5000.0 << 2000.0 << 5000.0 << -400.0 << -60.0;
        // The tone is ten half widths away from the centre, which costs a one-pole notch only
        // about 0.04 dB.
        QTest::newRow("1 kHz above") << 1234.5 << 200.0 << 2234.5 << -0.5 << 0.5;
        QTest::newRow("1 kHz below") << -3000.0 << 200.0 << -4000.0 << -0.5 << 0.5;
        // A one-pole notch is 3 dB down half the width either side of its centre.
        QTest::newRow("edge of the width") << 2000.0 << 200.0 << 2100.0 << -3.4 << -2.6;
    }
    void response()
    {
        QFETCH(double, notchHz);
        QFETCH(double, widthHz);
        QFETCH(double, toneHz);
        QFETCH(double, minDb);
        QFETCH(double, maxDb);
        TrackingNotchFilter f;
        f.setFrequency(notchHz);
        f.setWidth(widthHz);
        f.setEnable(true);
        const double db = toneGainDb(f, toneHz);
        QVERIFY2(db >= minDb && db <= maxDb, qPrintable(QString("%1 dB").arg(db)));
    }

    void shifters()
    {
        TrackingNotchFilter f;
        f.setFrequency(-3000);
        // Shifts are in cycles per sample, and a negative one is wrapped by adding 1. Bringing
        // -3000 Hz to zero takes 3000 / 39062.5 = 0.0768; the way back, -0.0768, is held as
        // 0.9232.
        QCOMPARE(f.downShift(), 3000 / kRate);
        QCOMPARE(f.upShift(), 1 - 3000 / kRate);
        f.setFrequency(3000);
        QCOMPARE(f.downShift(), 1 - 3000 / kRate);
        QCOMPARE(f.upShift(), 3000 / kRate);
    }

    // While disabled neither the notch memories nor the shifters' phases move.
    void disabledKeepsMemories()
    {
        TrackingNotchFilter f;
        TrackingNotchFilter ref;
        for (TrackingNotchFilter* p : { &f, &ref }) {
            p->setFrequency(777);
            p->setEnable(true);
        }
        auto a = randomBlock(200, 2);
        auto a2 = a;
        f.process(a.data(), 200);
        ref.process(a2.data(), 200);
        f.setEnable(false);
        auto x = randomBlock(200, 3);
        const auto before = x;
        f.process(x.data(), 200);
        QVERIFY(bitIdentical(x, before));
        f.setEnable(true);
        auto b = randomBlock(200, 4);
        auto b2 = b;
        f.process(b.data(), 200);
        ref.process(b2.data(), 200);
        QVERIFY(bitIdentical(b, b2));
    }

    // A copy (the notch bank keeps its filters in a vector) continues exactly as the original.
    void copiesContinue()
    {
        TrackingNotchFilter ref;
        std::vector<TrackingNotchFilter> bank(1);
        for (TrackingNotchFilter* p : { &ref, &bank[0] }) {
            p->setFrequency(2500);
            p->setWidth(300);
            p->setEnable(true);
        }
        // After 333 samples a 2500 Hz shifter has made about 21.3 turns and stands in mid-turn, so
        // a copy that lost its phase would give other samples.
        auto a = randomBlock(333, 8);
        auto a2 = a;
        ref.process(a.data(), 333);
        bank[0].process(a2.data(), 333);
        bank.resize(5); // moves the filter by copying
        bank.push_back(bank[0]);
        // 150 is half of the 300 set before. A copy that passed its stored width through setWidth
        // again would show 75.
        QCOMPARE(bank[5].width(), 150.0);
        auto b = randomBlock(200, 9);
        auto c = b;
        auto d = b;
        ref.process(b.data(), 200);
        bank[0].process(c.data(), 200);
        bank[5].process(d.data(), 200);
        QVERIFY(bitIdentical(b, c));
        QVERIFY(bitIdentical(b, d));
    }

    // Blocks longer than the shifters' tone buffers give the result of small blocks.
    void longBlock()
    {
        TrackingNotchFilter one;
        TrackingNotchFilter many;
        for (TrackingNotchFilter* p : { &one, &many }) {
            p->setFrequency(-1500);
            p->setEnable(true);
        }
        auto a = randomBlock(20000, 5);
        auto b = a;
        one.process(a.data(), 20000);
        for (int i = 0; i < 20000; i += 200)
            many.process(b.data() + i, 200);
        double worst = 0.0;
        for (int i = 0; i < 20000; ++i)
            worst = std::max({ worst, std::fabs(a[i].re - b[i].re), std::fabs(a[i].im - b[i].im) });
        // The limit of 1e-9 replaces the bit comparison used elsewhere, so rounding may depend on
        // how the stream is cut, but a phase jump at a block border would fail.
        QVERIFY2(worst < 1e-9, qPrintable(QString::number(worst)));
    }
};

QTEST_GUILESS_MAIN(TestTrackingNotch)
#include "test_dsp_tracking_notch.moc"
