// The NFM loop demodulator on generated FM, and the FM compressor it carries switched off.
#include <QtTest>
#include <cmath>
#include <vector>

#include "Dsp/blocks/demod/orvxDemodNFM.h"
#include "Dsp/blocks/dynamics/CompressorFm.h"
#include "support/AudioMeasure.h"

using zvtest::Cplx;

namespace
{
// Tone, deviation and offset are divided by this rate before they reach the generator, which
// therefore works in cycles per sample: 1 kHz becomes 0.0256. No test gives the demodulator a
// rate, so the levels and constants expected below hold for this value.
constexpr double kRate = 39062.5;

// The comparison is exact, without a tolerance: one tiny residue or a NaN in either part makes the
// block count as not silent. An empty block counts as silent.
bool allZero(const Cplx* x, int n)
{
    for (int k = 0; k < n; ++k)
        if (x[k].re != 0.0 || x[k].im != 0.0)
            return false;
    return true;
}

// Only the left part is measured, and n must be above zero because the sum is divided by it.
double rms(const Cplx* x, int n)
{
    double s = 0;
    for (int k = 0; k < n; ++k)
        s += x[k].re * x[k].re;
    return std::sqrt(s / n);
}

// Steady gain of the compressor for a constant peak (dB full scale).
double settledGain(CompressorFm& c, double peakDb, int samples = 200000)
{
    const double a = std::pow(10.0, peakDb / 20.0);
    std::vector<Cplx> x(1000);
    for (int done = 0; done < samples; done += 1000) {
        // The block is refilled on every round because process works in place. Otherwise the
        // second round would measure samples that already carry the gain, and the level would no
        // longer be peakDb. Both parts have the same size, so -60 dB gives 0.001 and -0.001.
        std::fill(x.begin(), x.end(), Cplx { a, -a });
        c.process(x.data(), 1000);
    }
    return c.gain();
}
} // namespace

// Each test builds its own demodulator or compressor, so no loop, filter or gain state leaks from
// one slot to the next. Demodulation overwrites the IQ block with audio, the left channel in re
// and the right in im, which is why the checks read the same vector that was fed in.
class TestDemodNfm : public QObject
{
    Q_OBJECT

private slots:
    // The mute ends on block boundaries. Eight blocks of 200 make 1600 samples and six of 300 make
    // 1800, while one block fewer (1400 and 1500) is still too short, so both rows fit a single
    // limit between 1500 and 1600 samples.
    void startUpMute_data()
    {
        QTest::addColumn<int>("block");
        QTest::addColumn<int>("silentBlocks");
        QTest::addColumn<bool>("afterClear");
        QTest::newRow("200 after construction") << 200 << 8 << false;
        QTest::newRow("300 after construction") << 300 << 6 << false;
        QTest::newRow("200 after clear") << 200 << 8 << true;
        QTest::newRow("300 after clear") << 300 << 6 << true;
    }
    void startUpMute()
    {
        QFETCH(int, block);
        QFETCH(int, silentBlocks);
        QFETCH(bool, afterClear);
        orvxDemodNFM d;
        if (afterClear) {
            // 4000 samples are well past the mute, so the demodulator is audible before clear and
            // the silence measured afterwards can only come from clear itself.
            auto warm = zvtest::fmSignal(4000, 1000 / kRate, 3000 / kRate, 0, 1, 0, 1);
            for (int i = 0; i < 4000; i += 200)
                d.process(warm.data() + i, 200);
            QVERIFY(!d.muted());
            d.clear();
        }
        const int n = block * (silentBlocks + 2);
        auto x = zvtest::fmSignal(n, 1000 / kRate, 3000 / kRate, 0, 1, 0, 2);
        for (int b = 0; b < silentBlocks + 2; ++b) {
            QVERIFY(d.process(x.data() + b * block, static_cast<unsigned>(block)));
            // This checks both directions: each of the first silentBlocks blocks must be wholly
            // zero, and the two after them must not be.
            QCOMPARE(allZero(x.data() + b * block, block), b < silentBlocks);
        }
    }

    void discriminatorLevels_data()
    {
        QTest::addColumn<double>("toneHz");
        QTest::addColumn<double>("amplitude");
        QTest::newRow("100 Hz") << 100.0 << 0.27;
        QTest::newRow("1 kHz") << 1000.0 << 0.18;
        QTest::newRow("2 kHz") << 2000.0 << 0.10;
    }
    void discriminatorLevels()
    {
        QFETCH(double, toneHz);
        QFETCH(double, amplitude);
        orvxDemodNFM d;
        // The slow frequency average has a time constant of 10000 samples, so 80000 samples leave
        // about e^-8, or 0.03 percent, of its start. The 39063 samples measured are about one
        // second, which holds nearly whole cycles of each tone.
        const int settle = 80000;
        const int measure = 39063;
        auto x = zvtest::fmSignal(settle + measure, toneHz / kRate, 3000 / kRate, 0, 1, 0, 3);
        // The total of 119063 samples is no multiple of 200, so the last call gets only the
        // remaining 63. demod is called directly here, without the start-up mute that process
        // applies.
        for (int i = 0; i < settle + measure; i += 200)
            d.demod(x.data() + i, static_cast<unsigned>(std::min(200, settle + measure - i)));
        const double level = std::pow(10.0, zvtest::realToneLevelDb(x.data() + settle, measure, toneHz / kRate) / 20);
        QVERIFY2(std::fabs(level - amplitude) < 0.012, qPrintable(QString::number(level)));
        const double levelRight
            = std::pow(10.0, zvtest::realToneLevelDb(x.data() + settle, measure, toneHz / kRate, true) / 20);
        QCOMPARE(levelRight, level);
    }

    void recoversTheToneFromNoisyIq()
    {
        orvxDemodNFM d;
        const int settle = 40000;
        const int measure = 20000;
        // Carrier-to-noise about 30 dB in the whole band.
        auto x = zvtest::fmSignal(settle + measure, 1000 / kRate, 2500 / kRate, 200 / kRate, 1, 0.02, 4);
        for (int i = 0; i < settle + measure; i += 200)
            QVERIFY(d.process(x.data() + i, 200));
        const double sinad = zvtest::realSinadDb(x.data() + settle, measure, 1000 / kRate);
        QVERIFY2(sinad >= 25.0, qPrintable(QString("SINAD %1 dB").arg(sinad)));
    }

    void offCentreCarrierSettlesToSilence()
    {
        orvxDemodNFM d;
        const int settle = 80000;
        const int measure = 20000;
        auto x = zvtest::fmSignal(settle + measure, 0, 0, 500 / kRate, 1, 0, 5);
        for (int i = 0; i < settle + measure; i += 200)
            d.process(x.data() + i, 200);
        // The loop frequency is in radians per sample: 500 Hz is 2 pi times 0.0128, about 0.0804.
        // The register has to hold the offset itself even though the audio is silent.
        QVERIFY(std::fabs(d.omega() - 2 * M_PI * 500 / kRate) < 1e-6);
        QVERIFY2(rms(x.data() + settle, measure) < 1e-4, qPrintable(QString::number(rms(x.data() + settle, measure))));
    }

    // A carrier 1 kHz off centre: the frequency register holds the offset; its slow average g
    // (weight 0.0001, a time constant of 10000 samples) takes it off, and the DC blocker (pole
    // 0.995) the part g has not taken yet, which leaves a small negative tail that decays with
    // g. The output's mean over windows follows that chain, written out here from the moment
    // the loop holds the offset, delayed by the audio low-pass's 249 samples and turned over
    // by it: its kernel carries the design's factor -2, the normalisation only its size.
    void offCentreCarrierLeavesTheDocumentedDc()
    {
        orvxDemodNFM d;
        const double f0 = 1000 / kRate;
        const int n = 60000;
        auto x = zvtest::fmSignal(n, 0, 0, f0, 1, 0, 7);
        for (int i = 0; i < n; i += 200)
            d.process(x.data() + i, 200);
        const double w = 2 * M_PI * f0;
        // This is the value outputScale() is expected to return, about 0.5595, written out from
        // the rate.
        const double scale = 0.45 * kRate / M_PI / 10000;
        std::vector<double> model(static_cast<std::size_t>(n));
        double g = 0, u1 = 0, y1 = 0;
        for (auto& m : model) {
            g = 0.0001 * w + 0.9999 * g;
            // The first u is almost w times scale, about 0.09, a jump that the 0.995 pole forgets
            // with a time constant of 200 samples. What remains follows the slow fall of u and is
            // negative, roughly -0.0018 at first.
            const double u = (w - g) * scale;
            m = u - u1 + 0.995 * y1;
            u1 = u;
            y1 = m;
        }
        const int delay = 249;
        // The first window starts at 2000, past the start-up mute and late enough for the jump to
        // have died away. It must never start below 249, or k - delay would index before the
        // model.
        for (auto [from, to] : { std::pair { 2000, 4000 }, { 4000, 8000 }, { 8000, 16000 }, { 16000, 32000 }, { 32000, 60000 } }) {
            double got = 0, want = 0;
            for (int k = from; k < to; ++k) {
                got += x[static_cast<std::size_t>(k)].re;
                want -= model[static_cast<std::size_t>(k - delay)];
            }
            got /= to - from;
            want /= to - from;
            // Three percent decides in the early windows. In the last one the mean is only about
            // 2.5e-5, so the fixed 2e-6 is the larger part of the allowance.
            QVERIFY2(std::fabs(got - want) < 0.03 * std::fabs(want) + 2e-6,
                qPrintable(QString("samples %1..%2: mean %3, %4 documented").arg(from).arg(to).arg(got).arg(want)));
        }
    }

    // Off centre or not, a 1 kHz tone at 3 kHz deviation comes out at the same level, with no
    // DC left once g has settled.
    void offCentreToneKeepsItsLevel()
    {
        const int settle = 80000;
        const int measure = 39063;
        double levels[2] = {};
        for (int offset : { 0, 1 }) {
            orvxDemodNFM d;
            auto x = zvtest::fmSignal(settle + measure, 1000 / kRate, 3000 / kRate, offset * 1000 / kRate, 1, 0, 8);
            for (int i = 0; i < settle + measure; i += 200)
                d.process(x.data() + i, static_cast<unsigned>(std::min(200, settle + measure - i)));
            // The loop variable doubles as the index: levels[0] is the centred carrier and
            // levels[1] the one 1 kHz off, both in dB.
            levels[offset] = zvtest::realToneLevelDb(x.data() + settle, measure, 1000 / kRate);
            double mean = 0;
            for (int k = settle; k < settle + measure; ++k)
                mean += x[static_cast<std::size_t>(k)].re;
            mean /= measure;
            QVERIFY2(std::fabs(mean) < 1e-4, qPrintable(QString("offset %1 kHz: DC %2").arg(offset).arg(mean)));
        }
        QVERIFY2(std::fabs(levels[1] - levels[0]) < 0.05, qPrintable(QString("%1 dB vs %2 dB").arg(levels[1]).arg(levels[0])));
        // process must reach the same 0.18 that discriminatorLevels expects from demod for a 1 kHz
        // tone.
        QVERIFY2(std::fabs(std::pow(10.0, levels[0] / 20) - 0.18) < 0.012, qPrintable(QString::number(levels[0])));
    }

    // clear resets the phase and starts the mute again but leaves the frequency where the loop had
    // settled, so a carrier that stays put need not be acquired from zero.
    void clearKeepsTheFrequencyRegister()
    {
        orvxDemodNFM d;
        auto x = zvtest::fmSignal(20000, 0, 0, 500 / kRate, 1, 0, 6);
        for (int i = 0; i < 20000; i += 200)
            d.process(x.data() + i, 200);
        const double omega = d.omega();
        d.clear();
        QCOMPARE(d.omega(), omega);
        QCOMPARE(d.theta(), 0.0);
        QVERIFY(d.muted());
    }

    // A zero length is refused with false whatever the pointer is, and the sample behind a valid
    // pointer stays as it was.
    void emptyBlock()
    {
        orvxDemodNFM d;
        Cplx one { 1, 0 };
        QVERIFY(!d.process(&one, 0));
        QCOMPARE(one.re, 1.0);
        QVERIFY(!d.process(nullptr, 0));
    }

    void constructionConstants()
    {
        orvxDemodNFM d;
        QCOMPARE(d.alpha(), 0.4825486315913922);
        QCOMPARE(d.beta(), 0.058213295462681294);
        QCOMPARE(d.outputScale(), 0.5595290968074446);
        QVERIFY(!d.compressor().enable());
        QCOMPARE(d.compressor().attack(), 5.0);
        QCOMPARE(d.compressor().threshold(), -50.0);
    }

    // Each row goes past one end of a range and expects that end to be stored, so the ranges are
    // 0.1 to 5 for attack, 10 to 3000 for decay, 1 to 15 for ratio, -80 to 0 for threshold and 1
    // to 40 for knee size.
    void compressorClamps_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<double>("given");
        QTest::addColumn<double>("stored");
        QTest::newRow("attack above") << "attack" << 15.0 << 5.0;
        QTest::newRow("attack below") << "attack" << 0.01 << 0.1;
        QTest::newRow("decay below") << "decay" << 5.0 << 10.0;
        QTest::newRow("decay above") << "decay" << 5000.0 << 3000.0;
        QTest::newRow("ratio below") << "ratio" << 0.5 << 1.0;
        QTest::newRow("ratio above") << "ratio" << 20.0 << 15.0;
        QTest::newRow("threshold above") << "threshold" << 10.0 << 0.0;
        QTest::newRow("threshold below") << "threshold" << -90.0 << -80.0;
        QTest::newRow("knee size below") << "knee" << 0.0 << 1.0;
        QTest::newRow("knee size above") << "knee" << 50.0 << 40.0;
    }
    void compressorClamps()
    {
        QFETCH(QString, setting);
        QFETCH(double, given);
        QFETCH(double, stored);
        CompressorFm c;
        if (setting == "attack") {
            c.setAttack(given);
            QCOMPARE(c.attack(), stored);
        } else if (setting == "decay") {
            c.setDecay(given);
            QCOMPARE(c.decay(), stored);
        } else if (setting == "ratio") {
            c.setCompress(given);
            QCOMPARE(c.ratio(), stored);
        } else if (setting == "threshold") {
            c.setThreshold(given);
            QCOMPARE(c.threshold(), stored);
        } else {
            c.setKneeSize(given);
            QCOMPARE(c.kneeSize(), stored);
        }
    }

    void compressorKneeKindAndNoCompression()
    {
        CompressorFm c;
        // Knee values outside the enumeration go to the nearer end: 7 becomes Soft and -2 becomes
        // Hard.
        c.setKnee(static_cast<CompressorFm::Knee>(7));
        QCOMPARE(c.knee(), CompressorFm::Soft);
        c.setKnee(static_cast<CompressorFm::Knee>(-2));
        QCOMPARE(c.knee(), CompressorFm::Hard);
        // 0.5 is clamped to a ratio of 1, where input and output levels are equal, so the curve
        // returns -10 for -10 and there is nothing to make up.
        c.setCompress(0.5);
        QCOMPARE(c.makeUp(), 0.0);
        QCOMPARE(c.hardCurve(-10.0), -10.0);
    }

    // A gain of 100 is 40 dB. The two quiet levels get the same gain although they lie 10 dB
    // apart, while a full-scale peak comes out unchanged.
    void compressorSettles_data()
    {
        QTest::addColumn<double>("peakDb");
        QTest::addColumn<double>("gain");
        QTest::newRow("full scale") << 0.0 << 1.0;
        QTest::newRow("-60 dB") << -60.0 << 100.0;
        QTest::newRow("-70 dB") << -70.0 << 100.0;
    }
    void compressorSettles()
    {
        QFETCH(double, peakDb);
        QFETCH(double, gain);
        CompressorFm c;
        c.setEnable(true);
        QVERIFY(std::fabs(settledGain(c, peakDb) - gain) < 1e-6 * gain);
    }

    void compressorSoftKnee()
    {
        CompressorFm c;
        c.setEnable(true);
        c.setKnee(CompressorFm::Soft);
        c.setThreshold(-5);
        c.setKneeSize(10);
        c.setCompress(3);
        QVERIFY(std::fabs(c.softCurve(0.0) + 3.75) < 1e-12);
        QVERIFY(std::fabs(c.makeUp() - 10.0 / 3) < 1e-12);
        const double g = settledGain(c, 0.0);
        // The settled gain is the curve's change plus the make-up: -3.75 + 3.3333 = -0.4167 dB,
        // and 10^(-0.4167/20) is 0.9532.
        QVERIFY2(std::fabs(g - 0.9532) < 1e-4, qPrintable(QString::number(g)));
    }

    void compressorOffOrEmptyLeavesAlone()
    {
        CompressorFm c;
        auto x = zvtest::randomBlock(100, 9);
        const auto in = x;
        c.process(x.data(), 100);
        QVERIFY(zvtest::bitIdentical(x, in));
        c.setEnable(true);
        c.process(x.data(), 0);
        QVERIFY(zvtest::bitIdentical(x, in));
        QCOMPARE(c.gain(), 1.0);
        // Hard knee: silence gives no comparable target and leaves the gain where it was.
        std::vector<Cplx> zeros(100, Cplx { 0, 0 });
        c.process(zeros.data(), 100);
        QCOMPARE(c.gain(), 1.0);
    }

    void compressorRateChangeResetsGain()
    {
        CompressorFm c;
        c.setEnable(true);
        // The gain need not settle here. It only has to move clearly away from 1, so that the
        // value of 1 after the rate change proves a reset.
        settledGain(c, -60.0, 20000);
        QVERIFY(c.gain() > 2.0);
        c.setSampleRate(kRate);
        QCOMPARE(c.gain(), 1.0);
    }
};

// The test class is declared in this source file, so its generated meta-object code has to be
// included after it.
QTEST_GUILESS_MAIN(TestDemodNfm)
#include "test_dsp_demod_nfm.moc"
