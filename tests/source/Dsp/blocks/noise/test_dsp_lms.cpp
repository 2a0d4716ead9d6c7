// LMS noise reduction and automatic notch against a plain predictor, by tone levels, and
// the Kalman noise reduction.
#include <QtTest>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "Dsp/blocks/noise/Anf.h"
#include "Dsp/blocks/noise/LmsPredictor.h"
#include "Dsp/blocks/noise/Nr.h"
#include "support/AudioMeasure.h"

using zvtest::Cplx;

namespace
{
constexpr double kRate = 39062.5;

// The predictor written the obvious way: a 1024-entry ring, every reference and its energy
// taken afresh for each sample.
struct PlainPredictor {
    int taps, delay;
    double mu, leak;
    bool addFloor;
    std::vector<std::complex<double>> line = std::vector<std::complex<double>>(1024);
    // Twice as many weights as line entries. Beyond 1024 taps the index wraps, and the same
    // references are used and counted in the energy a second time.
    std::vector<std::complex<double>> w = std::vector<std::complex<double>>(2048);
    int pos = 0;

    void run(Cplx* x, int n, bool errorOut)
    {
        // The same limits as the blocks' own tap setting, so 5000 runs as 2048.
        const int L = std::clamp(taps, 0, 2048);
        for (int i = 0; i < n; ++i) {
            const std::complex<double> in(x[i].re, x[i].im);
            line[pos] = in;
            std::complex<double> y = 0;
            double e2 = 0;
            for (int k = 0; k < L; ++k) {
                // The write position moves backwards, so adding k to it reaches k samples into the
                // past. The mask also folds negative delays: -5 acts as 1019.
                const auto r = line[(pos + delay + k) & 1023];
                y += std::conj(w[k]) * r;
                e2 += std::norm(r);
            }
            const auto err = in - y;
            if (L > 0) {
                // Both forms keep the step finite when the references are silent, but they differ
                // slightly at every other energy. The reference must therefore use the same form
                // as the block it is compared with.
                const double g = mu / (addFloor ? e2 + 1e-10 : std::max(e2, 1e-10));
                for (int k = 0; k < L; ++k)
                    w[k] = (1 - mu * leak) * w[k] + g * line[(pos + delay + k) & 1023] * std::conj(err);
            }
            // With no taps y stays 0, so the error is the input itself and the prediction is
            // silence.
            const auto out = errorOut ? err : y;
            x[i] = { out.real(), out.imag() };
            // One step back modulo 1024: from 0 to 1023. It comes after the update, which must see
            // the same references as the prediction.
            pos = (pos + 1023) & 1023;
        }
    }
};

// The same real tone in both channels, each with its own seeded noise.
std::vector<Cplx> audioTone(double hz, int n, double amplitude, double noiseRms, unsigned seed)
{
    // The fixed seed repeats the noise from run to run with the same standard library;
    // normal_distribution may give other values elsewhere.
    std::mt19937 gen(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<Cplx> x(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        const double v = amplitude * std::cos(2 * M_PI * hz / kRate * k);
        x[k].re = v + noiseRms * noise(gen);
        x[k].im = v + noiseRms * noise(gen);
    }
    return x;
}

// Root of the sum, not of the mean, over both parts, so it grows with block length. The level
// formula for Nr uses this form.
double norm(const std::vector<Cplx>& x)
{
    double s = 0;
    for (const auto& v : x)
        s += v.re * v.re + v.im * v.im;
    return std::sqrt(s);
}

std::vector<Cplx> scaled(std::vector<Cplx> x, double factor)
{
    for (auto& v : x)
        v = { v.re * factor, v.im * factor };
    return x;
}

// A template because Nr and Anf offer the same setters without a shared interface being needed.
// Enabling matters: a new block is off and passes its input through.
template <typename Block> void configure(Block& b, int taps, int delay, double rate, double leak)
{
    b.setTaps(taps);
    b.setDelay(delay);
    b.setRate(rate);
    b.setLeak(leak);
    b.setEnable(true);
}
} // namespace

class TestLms : public QObject
{
    Q_OBJECT

private slots:
    void matchesThePlainPredictor_data()
    {
        QTest::addColumn<int>("taps");
        QTest::addColumn<int>("delay");
        QTest::addColumn<bool>("notch");
        QTest::newRow("anf defaults") << 60 << 64 << true;
        QTest::newRow("nr defaults") << 60 << 64 << false;
        QTest::newRow("anf 257 taps, delay 1") << 257 << 1 << true;
        QTest::newRow("anf delay 0 sees the newest sample") << 16 << 0 << true;
        // At k = 924 the offset reaches 1024, which folds back to the current sample, so the last
        // weights see the newest input.
        QTest::newRow("nr taps and delay wrap the ring") << 1000 << 100 << false;
        QTest::newRow("anf taps 2048 go twice round") << 2048 << 7 << true;
        QTest::newRow("anf negative delay") << 30 << -5 << true;
        QTest::newRow("nr taps above 2048 are clamped") << 5000 << 3 << false;
    }
    void matchesThePlainPredictor()
    {
        QFETCH(int, taps);
        QFETCH(int, delay);
        QFETCH(bool, notch);
        // The last value selects the guard: the energy plus a floor for Nr, the larger of energy
        // and floor for Anf.
        PlainPredictor plain { taps, delay, 0.01, 1e-3, !notch };
        auto x = zvtest::randomBlock(3000, 11);
        auto y = x;
        Anf anf;
        Nr nr;
        if (notch)
            configure(anf, taps, delay, 0.01, 1e-3);
        else
            configure(nr, taps, delay, 0.01, 1e-3);
        QCOMPARE(notch ? anf.taps() : nr.taps(), std::min(taps, 2048));
        // Twelve blocks against one pass of the reference, so this also shows that the blocks
        // carry their state across calls.
        for (int i = 0; i < 3000; i += 250) {
            if (notch)
                anf.process(x.data() + i, 250);
            else
                nr.process(x.data() + i, 250);
        }
        plain.run(y.data(), 3000, notch);
        if (!notch) {
            // Nr scales each block by its level factor: compare the shape of the last block.
            const double scale = x[2999].re / y[2999].re;
            for (int k = 2750; k < 3000; ++k) {
                y[k].re *= scale;
                y[k].im *= scale;
            }
            x.erase(x.begin(), x.begin() + 2750);
            y.erase(y.begin(), y.begin() + 2750);
        }
        const double diff = zvtest::maxAbsDiff(x, y);
        QVERIFY2(diff < 1e-9, qPrintable(QString::number(diff)));
    }

    void switchedOffLeavesEverythingAlone()
    {
        Nr nr;
        Anf anf;
        auto x = zvtest::randomBlock(200, 1);
        const auto in = x;
        nr.process(x.data(), 200);
        anf.process(x.data(), 200);
        QVERIFY(zvtest::bitIdentical(x, in));
        // The level starts at 1 and must not move while the block is off.
        QCOMPARE(nr.level(), 1.0);
        nr.setEnable(true);
        nr.process(x.data(), 200);
        const double level = nr.level();
        nr.setEnable(false);
        // Switching off resets the level, so a later start does not inherit the old one.
        QCOMPARE(nr.level(), 1.0);
        nr.process(x.data(), 200);
        QCOMPARE(nr.level(), 1.0);
        // Shows that processing had really moved the level; without this the reset could pass with
        // nothing to reset.
        QVERIFY(level != 1.0);
    }

    void zeroTaps()
    {
        Nr nr;
        Anf anf;
        configure(nr, 0, 64, 0.0007, 1e-5);
        configure(anf, 0, 64, 0.0007, 1e-5);
        auto x = zvtest::randomBlock(200, 2);
        const auto in = x;
        anf.process(x.data(), 200);
        QVERIFY(zvtest::bitIdentical(x, in));
        nr.process(x.data(), 200);
        // The prediction is zero, and the level that scales it stays finite because its target is
        // capped.
        for (const auto& s : x)
            QVERIFY(s.re == 0.0 && s.im == 0.0);
    }

    void anfRemovesASteadyTone()
    {
        Anf anf;
        configure(anf, 60, 64, 0.0007, 1e-5);
        const int n = static_cast<int>(10 * kRate);
        auto x = audioTone(1000, n, 0.5, 0.0, 3);
        // Only whole blocks are run: 390625 samples make 1953 blocks and leave 25 unprocessed,
        // about 0.3 percent of the 8000 measured.
        for (int i = 0; i + 200 <= n; i += 200)
            anf.process(x.data() + i, 200);
        const int tail = 8000;
        const double level = zvtest::realToneLevelDb(x.data() + n - tail, tail, 1000 / kRate);
        // Relative to the input amplitude of 0.5, so at most 0.05 of the tone may remain.
        QVERIFY2(level - zvtest::toDb(0.5) <= -20.0, qPrintable(QString("%1 dB").arg(level - zvtest::toDb(0.5))));
    }

    void nrPassesAToneAtHalfItsLevel()
    {
        Nr nr;
        configure(nr, 60, 64, 0.0007, 1e-5);
        const int n = 200000;
        auto x = audioTone(700, n, 0.3, 0.0, 4);
        auto in = x;
        for (int i = 0; i < n; i += 200)
            nr.process(x.data() + i, 200);
        const int tail = 20000;
        const double gain = zvtest::realToneLevelDb(x.data() + n - tail, tail, 700 / kRate)
            - zvtest::realToneLevelDb(in.data() + n - tail, tail, 700 / kRate);
        // Once the prediction matches the tone, A and B are nearly equal and the level's target is
        // 0.5, about -6.02 dB. The level closes 2 percent of the gap per block, so the 1000 blocks
        // here are ample for it to settle.
        QVERIFY2(std::fabs(gain - zvtest::toDb(0.5)) < 1.0, qPrintable(QString("%1 dB").arg(gain)));
        QVERIFY(std::fabs(nr.level() - 0.5) < 0.1);
    }

    void nrLowersNoiseAgainstTheTone()
    {
        Nr nr;
        configure(nr, 60, 64, 0.0007, 1e-5);
        const int n = 200000;
        auto x = audioTone(700, n, 0.3, 0.1, 5);
        const int tail = 20000;
        // Must be taken before the loop, which overwrites the signal.
        const double before = zvtest::realSinadDb(x.data() + n - tail, tail, 700 / kRate);
        for (int i = 0; i < n; i += 200)
            nr.process(x.data() + i, 200);
        const double after = zvtest::realSinadDb(x.data() + n - tail, tail, 700 / kRate);
        // A ratio of tone to everything else, so the halved output level does not count as a loss.
        QVERIFY2(after > before + 6.0, qPrintable(QString("%1 -> %2 dB").arg(before).arg(after)));
    }

    // Demands equal bits, so the predictor's bookkeeping must follow the sample count and not the
    // block boundaries. This holds for Anf only: Nr updates its level once per call, so splitting
    // a block changes its output.
    void splitBlocksEqualOneBlock()
    {
        Anf one;
        Anf two;
        configure(one, 60, 64, 0.0007, 1e-5);
        configure(two, 60, 64, 0.0007, 1e-5);
        auto a = audioTone(900, 5000, 0.4, 0.05, 6);
        auto b = a;
        one.process(a.data(), 5000);
        two.process(b.data(), 1777);
        two.process(b.data() + 1777, 5000 - 1777);
        QVERIFY(zvtest::bitIdentical(a, b));
    }

    void delayActsModulo1024()
    {
        Anf a;
        Anf b;
        configure(a, 60, 64, 0.0007, 1e-5);
        configure(b, 60, 64 + 1024, 0.0007, 1e-5);
        auto x = zvtest::randomBlock(3000, 7);
        auto y = x;
        a.process(x.data(), 3000);
        b.process(y.data(), 3000);
        QVERIFY(zvtest::bitIdentical(x, y));
        // The getter returns the delay as given, 1088, although it acts as 64.
        QCOMPARE(b.delay(), 64 + 1024);
    }

    void tapsAreClamped_data()
    {
        QTest::addColumn<int>("given");
        QTest::addColumn<int>("stored");
        QTest::newRow("above") << 4096 << 2048;
        QTest::newRow("negative") << -5 << 0;
        QTest::newRow("in range") << 257 << 257;
    }
    void tapsAreClamped()
    {
        QFETCH(int, given);
        QFETCH(int, stored);
        Nr nr;
        Anf anf;
        nr.setTaps(given);
        anf.setTaps(given);
        QCOMPARE(nr.taps(), stored);
        QCOMPARE(anf.taps(), stored);
    }

    // Nr's level factor, block by block, as documented: A and B the root sums of |x|^2 of the
    // block and of its predictions, t = min(30, 0.5 max(0.001, A) / max(0.001, B)), level =
    // 0.98 level + 0.02 t, and the block's predictions scaled by the level just updated. Short
    // blocks right after a clear meet an empty reference window (delay 64): nothing is
    // predicted, B = 0, and the floor and the cap decide.
    void nrLevelTrajectory_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("speech-like blocks") << "tone";
        QTest::newRow("loud block, nothing predicted: the cap") << "loud";
        QTest::newRow("quiet block, nothing predicted: the floor of B") << "quiet";
        QTest::newRow("faint block, nothing predicted: both floors") << "faint";
        QTest::newRow("silence") << "silence";
    }
    void nrLevelTrajectory()
    {
        QFETCH(QString, script);
        std::vector<std::vector<Cplx>> blocks;
        if (script == "tone") {
            const auto x = audioTone(700, 4000, 0.3, 0.05, 12);
            for (int i = 0; i < 4000; i += 200)
                blocks.emplace_back(x.begin() + i, x.begin() + i + 200);
        } else {
            // 50 samples: all references lie 64 or more samples back, in the cleared line.
            const double amplitude = script == "loud" ? 1.0 : script == "quiet" ? 1e-3 : script == "faint" ? 1e-5 : 0.0;
            // Only the first block lies wholly before the references arrive. The signal reaches
            // them at sample 64, in the second block, and predictions can become nonzero from
            // sample 65.
            for (int b = 0; b < 3; ++b)
                blocks.push_back(scaled(zvtest::randomBlock(50, 20 + static_cast<unsigned>(b)), amplitude));
        }
        Nr nr;
        configure(nr, 60, 64, 0.01, 1e-3);
        // Runs beside Nr over the same blocks and keeps its own weights and line between them,
        // giving the unscaled predictions.
        PlainPredictor plain { 60, 64, 0.01, 1e-3, true };
        double level = 1.0;
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            auto x = blocks[b];
            auto y = blocks[b];
            nr.process(x.data(), static_cast<int>(x.size()));
            plain.run(y.data(), static_cast<int>(y.size()), false);
            // Taken from the stored block, since both working copies have been overwritten by now.
            const double A = norm(blocks[b]);
            const double B = norm(y);
            // For silence both floors apply and t = 0.5, so the first level is 0.98 + 0.01 = 0.99.
            // At the cap t = 30 and the first level is 0.98 + 0.6 = 1.58.
            const double t = std::min(30.0, 0.5 * std::max(0.001, A) / std::max(0.001, B));
            level = 0.98 * level + 0.02 * t;
            QVERIFY2(std::fabs(nr.level() - level) < 1e-12 * level,
                qPrintable(QString("block %1: level %2, %3 documented").arg(b).arg(nr.level()).arg(level)));
            // Scaling by the updated level checks the order as well: using the level from before
            // this block would give a different output.
            const double diff = zvtest::maxAbsDiff(x, scaled(y, level));
            QVERIFY2(diff < 1e-9 * (1 + norm(x)), qPrintable(QString("block %1: %2").arg(b).arg(diff)));
        }
    }

    // A cleared predictor behaves exactly as a new one: weights, line, the running reference
    // energy and its resummation all start afresh (the position may differ; the ring does not
    // care where it starts).
    void clearedPredictorIsANewOne_data()
    {
        QTest::addColumn<bool>("notch");
        QTest::newRow("prediction") << false;
        QTest::newRow("error") << true;
    }
    void clearedPredictorIsANewOne()
    {
        QFETCH(bool, notch);
        LmsPredictor used(notch ? LmsPredictor::Guard::MaxFloor : LmsPredictor::Guard::AddFloor);
        LmsPredictor fresh(notch ? LmsPredictor::Guard::MaxFloor : LmsPredictor::Guard::AddFloor);
        for (LmsPredictor* p : { &used, &fresh }) {
            p->setRate(0.01);
            p->setLeak(1e-3);
        }
        // 1500 loud samples overwrite the whole 1024-entry line and leave the position away from
        // its start, so every part of the state differs from new before the clear.
        auto warm = scaled(zvtest::randomBlock(1500, 30), 3.0);
        used.run(warm.data(), 1500, notch);
        used.clear();
        auto a = zvtest::randomBlock(3000, 31);
        auto b = a;
        used.run(a.data(), 3000, notch);
        fresh.run(b.data(), 3000, notch);
        // Equal bits are required, so even a rounding residue left in the running energy would be
        // noticed.
        QVERIFY(zvtest::bitIdentical(a, b));
    }

    void nr2ConvergesPerChannel()
    {
        Nr2 nr2;
        std::vector<Cplx> x(400, Cplx { 0.6, -0.3 });
        const auto in = x;
        nr2.process(x.data(), 400);
        QVERIFY(zvtest::bitIdentical(x, in));
        nr2.setEnable(true);
        // An empty block is accepted while enabled and changes nothing.
        nr2.process(x.data(), 0);
        QVERIFY(zvtest::bitIdentical(x, in));
        for (int b = 0; b < 5; ++b) {
            // Restores the constant input, because the previous pass replaced it with output. The
            // filter's state is kept, so the five passes amount to 2000 samples of one steady
            // signal.
            x = in;
            nr2.process(x.data(), 400);
        }
        // In the steady state the output is the input divided by 0.15 and times the output gain:
        // 0.6 / 0.15 = 4 and -0.3 / 0.15 = -2, each times that gain.
        QVERIFY(std::fabs(x.back().re - Nr2::kOutputGain * 0.6 / 0.15) < 1e-9);
        QVERIFY(std::fabs(x.back().im - Nr2::kOutputGain * -0.3 / 0.15) < 1e-9);

        // Each channel's output depends only on its own input.
        Nr2 a;
        Nr2 b;
        a.setEnable(true);
        b.setEnable(true);
        auto p = zvtest::randomBlock(300, 8);
        auto q = p;
        for (auto& s : q)
            s.im = -3 * s.im + 0.1;
        a.process(p.data(), 300);
        b.process(q.data(), 300);
        for (int k = 0; k < 300; ++k)
            QCOMPARE(p[k].re, q[k].re);
    }

    void nr2SilenceEndsInExactZeros()
    {
        // Denormals cost a hundred times more on threads without flush-to-zero.
        Nr2 nr2;
        nr2.setEnable(true);
        auto x = zvtest::randomBlock(2000, 9);
        nr2.process(x.data(), 2000);
        std::vector<Cplx> zeros(2000, Cplx { 0, 0 });
        // 40000 silent samples in all, enough for the decaying state to pass through the range
        // where denormals would arise. The buffer is zeroed again each time because it holds the
        // last output.
        for (int b = 0; b < 20; ++b) {
            std::fill(zeros.begin(), zeros.end(), Cplx { 0, 0 });
            nr2.process(zeros.data(), 2000);
            for (const auto& s : zeros)
                QVERIFY(std::fpclassify(s.re) != FP_SUBNORMAL && std::fpclassify(s.im) != FP_SUBNORMAL);
        }
        // QCOMPARE's tolerance is relative, so against 0.0 it accepts nothing but zero; a tiny
        // remainder would fail.
        QCOMPARE(zeros.back().re, 0.0);
        QCOMPARE(zeros.back().im, 0.0);
    }
};

QTEST_GUILESS_MAIN(TestLms)
#include "test_dsp_lms.moc"
