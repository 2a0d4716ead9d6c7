/*
 * Feeds flat power lines to the linear, RMS and exponential spectrum averagers and to the selector
 * that switches between them, then compares the decibel output with values worked out by hand.
 * Lines go in through write() as powers, and read() gives the averaged level in dB. The linear and
 * RMS kinds are judged by the lines they still keep, the exponential one by its smoothed state. As
 * the lines are flat, one expected number covers the whole output. A depth change restarts the
 * exponential averager, so the depth belongs before the writes.
 */
#include <QtTest>
#include <cmath>
#include <memory>
#include <vector>

#include "Dsp/blocks/spectrum/AveragerSectrum.h"
#include "support/MessageCapture.h"

using namespace zavrin2;

namespace {
// The averagers take lines of this length without a setSpectrumSize() call.
constexpr std::size_t kBins = 4096;

std::vector<float> line(float p) { return std::vector<float>(kBins, p); }

// Kinds 0 and 1 keep a store of lines; any other number gives the exponential averager.
std::unique_ptr<SpectrumAveragerAbstract> make(int kind)
{
    switch (kind) {
    case 0: return std::make_unique<SpectrumLinearAverager>();
    case 1: return std::make_unique<SpectrumRmsAverager>();
    default: return std::make_unique<SpectrumExpAverager>();
    }
}

// Expected output of the linear and RMS kinds for an averaged power p. The 1e-17 keeps the
// logarithm finite: p = 0 gives 10 * -17 + 0.7 = -169.3 dB, which stays distinct from the -180 dB
// read when no line is stored.
float dbRef(double p) { return static_cast<float>(10.0 * std::log10(p + 1e-17) + 0.7); }

bool allNear(const std::vector<float>& v, float want, float tol)
{
    // The negated comparison makes a NaN fail, which a plain greater-than test would let through.
    // A tolerance of 0 asks for equality.
    for (float x : v)
        if (!(std::fabs(x - want) <= tol))
            return false;
    return true;
}
} // namespace

class TestSpectrumAveragers : public QObject
{
    Q_OBJECT
private slots:
    void linearConstantInput_data()
    {
        QTest::addColumn<float>("p");
        QTest::newRow("unit") << 1.0f;
        QTest::newRow("small") << 3.5e-6f;
        QTest::newRow("large") << 2.0e4f;
        QTest::newRow("zero gives -169.3") << 0.0f;
    }
    void linearConstantInput()
    {
        QFETCH(float, p);
        SpectrumLinearAverager a;
        a.setAveragingSize(3);
        std::vector<float> in = line(p), out(kBins);
        // Five writes at depth 3 cover both the filling and the replacing of lines. The first read
        // must already give the full level, so the sum has to be divided by the lines present, not
        // by the depth: a third of the power would read 4.77 dB low.
        for (int i = 0; i < 5; ++i) {
            a.write(in.data(), kBins);
            a.read(out.data(), kBins);
            QVERIFY2(allNear(out, dbRef(p), 0.01f), qPrintable(QString("write %1 read %2").arg(i).arg(out[7])));
        }
        if (p == 0.0f)
            QVERIFY(std::fabs(out[0] + 169.3f) < 0.01f);
    }

    // The line store drops the oldest line: linear means powers, RMS means their squares.
    void depthTwoKeepsNewestLines_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("linear") << 0;
        QTest::newRow("rms") << 1;
    }
    void depthTwoKeepsNewestLines()
    {
        QFETCH(int, kind);
        auto a = make(kind);
        a->setAveragingSize(2);
        const float p[3] = {100.0f, 2.0f, 6.0f};
        std::vector<float> out(kBins);
        for (float v : p) {
            std::vector<float> in = line(v);
            a->write(in.data(), kBins);
        }
        a->read(out.data(), kBins);
        // Of 100, 2 and 6 only the last two may remain. Linear gives 8 / 2 = 4, about 6.72 dB with
        // the offset; RMS gives sqrt(40 / 2) = 4.47, about 7.2 dB.
        const double want = kind == 0 ? (2.0 + 6.0) / 2.0 : std::sqrt((4.0 + 36.0) / 2.0);
        QVERIFY2(allNear(out, dbRef(want), 0.01f), qPrintable(QString::number(out[0])));
    }

    void readBeforeWrite_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<float>("want");
        QTest::newRow("linear") << 0 << -180.0f;
        QTest::newRow("rms") << 1 << -180.0f;
        // The exponential kind reads 0 dB before its first line, unlike the two kinds that store
        // lines.
        QTest::newRow("exp") << 2 << 0.0f;
    }
    void readBeforeWrite()
    {
        QFETCH(int, kind);
        QFETCH(float, want);
        auto a = make(kind);
        a->setAveragingSize(4);
        // 123 is not an expected level of any kind, so an output left untouched cannot pass.
        std::vector<float> out(kBins, 123.0f);
        a->read(out.data(), kBins);
        QVERIFY(allNear(out, want, 0.0f));
        // After a reset the same holds again.
        std::vector<float> in = line(1.0f);
        a->write(in.data(), kBins);
        a->reset();
        std::fill(out.begin(), out.end(), 123.0f);
        a->read(out.data(), kBins);
        QVERIFY(allNear(out, want, 0.0f));
    }

    void wrongLengthIgnored_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("signature");
        QTest::newRow("linear") << 0 << "zavrin2::SpectrumLinearAverager::write(";
        QTest::newRow("rms") << 1 << "zavrin2::SpectrumRmsAverager::write(";
        QTest::newRow("exp") << 2 << "zavrin2::SpectrumExpAverager::write(";
    }
    void wrongLengthIgnored()
    {
        QFETCH(int, kind);
        QFETCH(QString, signature);
        auto a = make(kind);
        a->setAveragingSize(3);
        std::vector<float> in = line(5.0f), before(kBins), after(kBins);
        a->write(in.data(), kBins);
        a->read(before.data(), kBins);
        zvtest::MessageCapture capture;
        // The values are huge so that the second read would differ if any of them reached the
        // average.
        std::vector<float> shortLine(100, 1e6f);
        a->write(shortLine.data(), shortLine.size());
        QVERIFY2(capture.containsIgnoringBlanks("virtual void " + signature + "REAL32*, std::size_t) incorrect input buffer size!"),
                 qPrintable(capture.messages().join('\n')));
        a->read(after.data(), kBins);
        // This also needs read() to leave the state alone, since both reads follow the same
        // accepted write.
        QCOMPARE(after, before);
        std::vector<float> shortOut(100, 0.0f);
        a->read(shortOut.data(), shortOut.size());
        // A read of the wrong length fills the caller's buffer with -180 dB. That holds for the
        // exponential kind too, whose empty state reads 0 dB.
        QVERIFY(allNear(shortOut, -180.0f, 0.0f));
    }

    void clampsDepthAndType()
    {
        // The depth is clamped to 1..30, and a type out of range goes to the nearer end: Linear
        // below, Exp above.
        SpectrumAverager s;
        s.setAveragingSize(0);
        QCOMPARE(s.averagingSize(), std::size_t(1));
        s.setAveragingSize(100);
        QCOMPARE(s.averagingSize(), std::size_t(30));
        s.setType(static_cast<SpectrumAverager::Type>(5));
        QCOMPARE(s.type(), SpectrumAverager::Type::Exp);
        s.setType(static_cast<SpectrumAverager::Type>(-1));
        QCOMPARE(s.type(), SpectrumAverager::Type::Linear);
        SpectrumExpAverager e;
        e.setAveragingSize(100);
        QCOMPARE(e.averagingSize(), std::size_t(30));
        QCOMPARE(SpectrumExpAverager::coefficient(30), 0.9468966f);
    }

    // The depth-dependent constant must bring the smoother's gain back near the input level.
    void expSteadyLevel_data()
    {
        QTest::addColumn<int>("depth");
        for (int n : {1, 3, 8, 12, 25, 30})
            QTest::newRow(qPrintable(QString("N=%1").arg(n))) << n;
    }
    void expSteadyLevel()
    {
        QFETCH(int, depth);
        SpectrumExpAverager e;
        e.setAveragingSize(depth);
        const float p = 0.25f;
        std::vector<float> in = line(p), out(kBins);
        // 400 writes are far more than the largest depth of 30, so the start from zero no longer
        // shows in the level.
        for (int i = 0; i < 400; ++i)
            e.write(in.data(), kBins);
        e.read(out.data(), kBins);
        const float rise = out[10] - 10.0f * std::log10(p);
        // The level may sit 0.70 to 1.25 dB above the input, with 0.01 dB to spare. An input of
        // 0.25 is -6.02 dB, so the output lies between about -5.33 and -4.76 dB.
        QVERIFY2(rise >= 0.70f - 0.01f && rise <= 1.25f + 0.01f, qPrintable(QString::number(rise)));
    }

    // Mend: a store averager written before any depth counts its depth as one.
    void unsetDepthCountsAsOne_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("linear") << 0;
        QTest::newRow("rms") << 1;
    }
    void unsetDepthCountsAsOne()
    {
        QFETCH(int, kind);
        auto a = make(kind);
        std::vector<float> out(kBins);
        // At depth one the 9 replaces the 4. Both kinds then give the level of 9, as the mean and
        // the root mean square of a single line are the line itself.
        for (float p : {4.0f, 9.0f}) {
            std::vector<float> in = line(p);
            a->write(in.data(), kBins);
        }
        a->read(out.data(), kBins);
        QVERIFY2(allNear(out, dbRef(9.0), 0.01f), qPrintable(QString::number(out[0])));
        QCOMPARE(a->averagingSize(), std::size_t(1));
    }

    // Switching kinds resumes the chosen averager; the others are not written meanwhile.
    void selectorForwardsToChosenKind()
    {
        SpectrumAverager s;
        s.setAveragingSize(2);
        std::vector<float> a = line(2.0f), b = line(8.0f), out(kBins);
        s.write(a.data(), kBins);
        s.setType(SpectrumAverager::Type::Rms);
        // The RMS kind has received nothing yet, so it reads as empty although the linear kind
        // holds a line.
        s.read(out.data(), kBins);
        QVERIFY(allNear(out, -180.0f, 0.0f));
        s.write(b.data(), kBins);
        s.setType(SpectrumAverager::Type::Linear);
        // The linear kind still holds just the 2. Had it also received the 8, the mean would be 5
        // and the level about 4 dB higher.
        s.read(out.data(), kBins);
        QVERIFY(allNear(out, dbRef(2.0), 0.01f));
        // A new size drops the stored lines, so a read of the new length gives the empty level.
        // Bins from 1024 on keep older values in out, hence the limited range in the check.
        s.setSpectrumSize(1024);
        QCOMPARE(s.spectrumSize(), std::size_t(1024));
        s.read(out.data(), 1024);
        QVERIFY(std::all_of(out.begin(), out.begin() + 1024, [](float x) { return x == -180.0f; }));
    }

    // Depth and reset go to all three kinds, whichever is chosen: a kind chosen later runs
    // at the depth set before and starts from nothing after a reset made meanwhile. Depth 3:
    // the exponential kind's a = 0.7606897 and K = -4.2457 dB; the RMS kind the root of the
    // mean of the last three squares.
    void selectorHandsDepthAndResetToEveryKind()
    {
        SpectrumAverager s;
        s.setAveragingSize(3);
        std::vector<float> out(kBins);
        s.setType(SpectrumAverager::Type::Exp);
        std::vector<float> p = line(0.5f);
        s.write(p.data(), kBins);
        s.read(out.data(), kBins);
        // The first line enters a zero state, which becomes a * p = 0.7606897 * 0.5 = 0.3803, or
        // -4.20 dB. Adding K gives about -8.44 dB.
        const float expected = static_cast<float>(10 * std::log10(0.7606897 * 0.5) - 4.2457);
        QVERIFY2(allNear(out, expected, 0.02f), qPrintable(QString("%1 vs %2").arg(out[7]).arg(expected)));

        s.setType(SpectrumAverager::Type::Rms);
        // Four lines go into a depth of 3, so the 3 is dropped and sqrt(155 / 3) = 7.19 remains.
        // The depth was set while the linear kind was chosen, so this shows that it reached the
        // RMS kind as well.
        for (float v : { 3.0f, 5.0f, 7.0f, 9.0f }) {
            std::vector<float> in = line(v);
            s.write(in.data(), kBins);
        }
        s.read(out.data(), kBins);
        QVERIFY2(allNear(out, dbRef(std::sqrt((25.0 + 49.0 + 81.0) / 3)), 0.02f), qPrintable(QString::number(out[7])));

        // Reset while the linear kind is chosen.
        s.setType(SpectrumAverager::Type::Linear);
        s.reset();
        s.setType(SpectrumAverager::Type::Rms);
        s.read(out.data(), kBins);
        QVERIFY(allNear(out, -180.0f, 0.0f));
        s.setType(SpectrumAverager::Type::Exp);
        s.read(out.data(), kBins);
        QVERIFY(allNear(out, 0.0f, 0.0f));
        // The result must match the first write above: the old state is gone, but the depth of 3
        // has survived the reset.
        s.write(p.data(), kBins);
        s.read(out.data(), kBins);
        QVERIFY(allNear(out, expected, 0.02f));
    }

    // A new depth restarts the exponential averager: zero output, every state from zero.
    void expDepthRestartsTheStates()
    {
        SpectrumExpAverager e;
        e.setAveragingSize(3);
        std::vector<float> p = line(0.5f), out(kBins);
        // Builds up a state well above what one line leaves, so that a remainder would show after
        // the depth change.
        for (int i = 0; i < 50; ++i)
            e.write(p.data(), kBins);
        e.setAveragingSize(12);
        e.read(out.data(), kBins);
        QVERIFY(allNear(out, 0.0f, 0.0f));
        e.write(p.data(), kBins);
        e.read(out.data(), kBins);
        // At depth 12 the first line leaves 0.8227586 * 0.5 = 0.4114, or -3.86 dB; with the
        // constant for this depth that is about -9.79 dB.
        const float expected = static_cast<float>(10 * std::log10(0.8227586 * 0.5) - 5.9368);
        QVERIFY2(allNear(out, expected, 0.02f), qPrintable(QString("%1 vs %2").arg(out[7]).arg(expected)));
    }
};

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestSpectrumAveragers)
#include "test_dsp_spectrum_averagers.moc"
