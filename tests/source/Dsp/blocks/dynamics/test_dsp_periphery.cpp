#include <QtTest>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Dsp/blocks/demod/orvxDemodPllNFM.h"
#include "Dsp/blocks/dynamics/Compressor.h"
#include "Dsp/blocks/dynamics/cppAgc.h"
#include "Dsp/blocks/dynamics/orvxAgc.h"
#include "support/DspMeasure.h"
#include "support/MessageCapture.h"
#include "vector/tqv.h"

struct orvxDemodPllNFMTestAccess {
    static void logStepFailure(const void* block, const void* out, int n, const char* label, int status)
    {
        orvxDemodPllNFM::logStepFailure(block, out, n, label, status);
    }
};

namespace {
std::vector<COMPLEX> noise(std::size_t n, double amplitude, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-amplitude, amplitude);
    std::vector<COMPLEX> v(n);
    for (auto& x : v)
        x = {u(rng), u(rng)};
    return v;
}

std::vector<COMPLEX> tone(std::size_t n, double f, double amplitude)
{
    std::vector<COMPLEX> v(n);
    for (std::size_t k = 0; k < n; ++k)
        v[k] = {amplitude * std::cos(2 * M_PI * f * k), amplitude * std::sin(2 * M_PI * f * k)};
    return v;
}

double mag(const COMPLEX& c)
{
    return std::hypot(c.re, c.im);
}

bool bitEqual(const std::vector<COMPLEX>& a, const std::vector<COMPLEX>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(COMPLEX)) == 0;
}

constexpr double kRate = 39062.5;

// orvxAgc's documented fast level (dB) and power of ten.
double documentedLevel(double m)
{
    if (m == 0)
        return -140;
    const float f = static_cast<float>(m);
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    const int e = static_cast<int>((bits >> 23) & 0xFF) - 127;
    const std::uint32_t mantissaBits = (bits & 0x7FFFFF) | 0x3F800000;
    float m1;
    std::memcpy(&m1, &mantissaBits, 4);
    const float log2 = static_cast<float>(e) + (m1 - 1.0f) * 1.4426950216293335f;
    return 20.0 * static_cast<double>(0.3010300099849701f * log2);
}
double documentedGain(double d)
{
    const auto high = static_cast<std::int32_t>(0.05 * d * 3468673 + 1072632447);
    const std::uint64_t bits = static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32;
    double g;
    std::memcpy(&g, &bits, 8);
    return g;
}

// |output| / |input delay samples earlier| of a constant-magnitude input: the gain applied.
std::vector<double> appliedGains(const std::vector<COMPLEX>& in, const std::vector<COMPLEX>& out, int delay)
{
    std::vector<double> g(out.size(), 1.0);
    for (std::size_t k = static_cast<std::size_t>(delay); k < out.size(); ++k)
        g[k] = mag(out[k]) / mag(in[k - static_cast<std::size_t>(delay)]);
    return g;
}
}

class TestDspPeriphery : public QObject
{
    Q_OBJECT
private slots:
    // --- Compressor -----------------------------------------------------------------------
    void compressorOffAndNeutral()
    {
        Compressor c;
        const auto in = noise(300, 0.5, 1);
        auto x = in;
        c.process(x.data(), 300);
        QVERIFY(bitEqual(x, in)); // off
        c.setEnable(true);
        c.process(x.data(), 300); // -180 dB, ratio 1: every sample keeps its value
        for (std::size_t i = 0; i < x.size(); ++i) {
            QVERIFY(std::abs(x[i].re - in[i].re) <= 1e-12 * std::abs(in[i].re) + 1e-300);
            QVERIFY(std::abs(x[i].im - in[i].im) <= 1e-12 * std::abs(in[i].im) + 1e-300);
        }
    }

    void compressorCurve_data()
    {
        QTest::addColumn<double>("level");
        QTest::addColumn<double>("out");
        QTest::addColumn<double>("hard");
        QTest::newRow("below the knee") << -30.0 << -30.0 << -30.0;
        QTest::newRow("threshold, t = 0.5") << -20.0 << -20.75 << -20.0;
        QTest::newRow("knee end") << -14.0 << -17.0 << -17.0;
        QTest::newRow("full scale") << 0.0 << -10.0 << -10.0;
    }
    void compressorCurve()
    {
        QFETCH(double, level);
        QFETCH(double, out);
        QFETCH(double, hard);
        Compressor c;
        c.setCompress(2);
        c.setThreshold(-20);
        QVERIFY(std::abs(c.out(level) - out) < 1e-12);
        QVERIFY(std::abs(c.out2(level) - hard) < 1e-12);
        const double m = std::pow(10.0, level / 20.0);
        QVERIFY(std::abs(c.calcGain(m) * m - std::pow(10.0, out / 20.0)) < 1e-12);
    }

    void compressorProcess()
    {
        Compressor c;
        c.setEnable(true);
        c.setCompress(2);
        c.setThreshold(-20);
        const double quiet = 1e-3; // -60 dB
        std::vector<COMPLEX> x{{0.6, 0.8}, {quiet * 0.6, -quiet * 0.8}, {0.0, 0.0}};
        c.process(x.data(), 3);
        QVERIFY(std::abs(mag(x[0]) - 1.0) < 1e-12);
        QVERIFY(std::abs(x[0].re / x[0].im - 0.75) < 1e-12); // phase kept
        QVERIFY(std::abs(20 * std::log10(mag(x[1]) / quiet) - 10.0) < 1e-9);
        QVERIFY(std::abs(x[1].re / x[1].im + 0.75) < 1e-12);
        QCOMPARE(x[2].re, 0.0);
        QCOMPARE(x[2].im, 0.0);
    }

    void compressorClampsAndLongBlocks()
    {
        Compressor c;
        c.setCompress(20);
        QCOMPARE(c.compress(), 10.0);
        c.setCompress(0.5);
        QCOMPARE(c.compress(), 1.0);
        c.setThreshold(-250); // not clamped
        QCOMPARE(c.threshold(), -250.0);
        c.setAttack(7);
        c.setDecay(9);
        c.setSampleRate(48000);
        QCOMPARE(c.attack(), 7.0);
        QCOMPARE(c.decay(), 9.0);
        QCOMPARE(c.sampleRate(), 48000.0);

        // A block longer than the magnitude buffer equals its pieces (the curve is memoryless).
        Compressor a, b;
        for (Compressor* k : {&a, &b}) {
            k->setEnable(true);
            k->setCompress(3);
            k->setThreshold(-30);
        }
        const auto in = noise(10000, 1.0, 2);
        auto whole = in, parts = in;
        a.process(whole.data(), 10000);
        b.process(parts.data(), 4096);
        b.process(parts.data() + 4096, 5904);
        QVERIFY(bitEqual(whole, parts));
    }

    // --- orvxAgc --------------------------------------------------------------------------
    void fastLevelAndGain_data()
    {
        QTest::addColumn<double>("magnitude");
        QTest::addColumn<double>("level");
        QTest::addColumn<double>("tolerance");
        QTest::newRow("1") << 1.0 << 0.0 << 1e-12;
        QTest::newRow("0.5") << 0.5 << -6.0206 << 1e-4;
        QTest::newRow("3 (approximation)") << 3.0 << 10.36 << 0.01;
        QTest::newRow("0") << 0.0 << -140.0 << 0.0;
    }
    void fastLevelAndGain()
    {
        QFETCH(double, magnitude);
        QFETCH(double, level);
        QFETCH(double, tolerance);
        QVERIFY2(std::abs(orvxAgc::level(magnitude) - level) <= tolerance, qPrintable(QString::number(orvxAgc::level(magnitude))));
        const double g0 = orvxAgc::gainOf(0);
        QCOMPARE(g0, 0.9710078239440918);
        quint64 bits;
        std::memcpy(&bits, &g0, 8);
        QCOMPARE(quint32(bits >> 32), 1072632447u);
        QCOMPARE(quint32(bits), 0u);
        QVERIFY(std::abs(orvxAgc::gainOf(-20) - 0.1) < 0.01);
    }

    void agcDelayLengths()
    {
        orvxAgc a;
        QCOMPARE(a.delayLength(), 1323);
        a.setSampleRate(39062.5);
        QCOMPARE(a.delayLength(), 1172);
        {
            zvtest::MessageCapture log;
            a.setSampleRate(44100);
            a.setAttack(50); // 44100 samples: more than the delayed-magnitude buffer
            QCOMPARE(a.delayLength(), orvxAgc::kMaxDelay);
            a.setAttack(60);
            QCOMPARE(log.count("limited to"), 1);
        }
    }

    void agcOffIsFixedGain()
    {
        orvxAgc a;
        const auto in = noise(500, 0.7, 3);
        auto x = in;
        a.process(x.data(), 500);
        QVERIFY(bitEqual(x, in));
    }

    void agcFadeInAfterClear()
    {
        orvxAgc a;
        a.setSampleRate(39062.5);
        a.setEnable(true);
        a.clear();
        const int d = a.delayLength();
        auto x = noise(4 * d, 0.5, 4);
        a.process(x.data(), static_cast<unsigned>(x.size()));
        for (int i = 0; i < d - 1; ++i)
            QVERIFY2(x[i].re == 0.0 && x[i].im == 0.0, qPrintable(QString::number(i)));
        // The fade gain rises 1 - keep^k: about 63 % after 15 ms, not before.
        const int ms15 = int(0.015 * 39062.5);
        QVERIFY(mag(x[d + 10]) < mag(x[d + 3 * ms15]) + 1.0); // sanity: outputs are finite
        for (const auto& s : x)
            QVERIFY(std::isfinite(s.re) && std::isfinite(s.im));
    }

    void agcSilenceRaisesGainAfterHold()
    {
        orvxAgc a;
        a.setSampleRate(39062.5);
        a.setEnable(true);
        a.setMaxGain(40);
        a.setMinGain(-20);
        // A loud start brings the gain down; once the delay line has played it out, silence
        // holds the gain for the hang time plus the delay, then lets it rise.
        auto loud = noise(4000, 1.0, 5);
        a.process(loud.data(), 4000);
        std::vector<COMPLEX> silence(512, COMPLEX{0, 0});
        std::vector<COMPLEX> flush(a.delayLength(), COMPLEX{0, 0});
        a.process(flush.data(), unsigned(flush.size()));
        const double lowered = a.gain();
        QVERIFY(lowered < 1.0);
        const int hold = int(0.4 * 39062.5) + a.delayLength();
        int fed = 0;
        while (fed + 512 < hold) {
            a.process(silence.data(), 512);
            fed += 512;
            QCOMPARE(a.gain(), lowered); // held
        }
        for (int i = 0; i < 200; ++i)
            a.process(silence.data(), 512);
        QVERIFY(a.gain() > lowered);
        QVERIFY(a.gain() <= std::pow(10.0, 40 / 20.0));
    }

    // Step responses, the gain read after every sample: a quiet start (target far above the
    // maximum) holds the gain for trunc(hang rate) + delay samples, then lifts it towards the
    // maximum (20 dB) with 1.5 times the decay time; a loud step lowers it at once with the
    // attack time, towards the fast power of ten of 0 dB over the magnitude.
    void agcStepResponse()
    {
        orvxAgc a;
        a.setSampleRate(kRate);
        a.setEnable(true);
        a.setAttack(1.5);
        a.setDecay(20);
        a.setHangTime(50);
        a.setMaxGain(20);
        a.setMinGain(-20);
        const int L = a.delayLength();
        QCOMPARE(L, 1172);
        const int hold = static_cast<int>(0.05 * kRate) + L;
        const double tauDecay = 1.5 * 20 * kRate / 1000;
        const double tauAttack = 1.5 * kRate / 1000;
        std::vector<double> g { a.gain() };
        auto feed = [&](double amplitude, int n) {
            auto x = tone(static_cast<std::size_t>(n), 0.01, amplitude);
            for (auto& s : x) {
                a.process(&s, 1);
                g.push_back(a.gain());
            }
        };
        feed(0.01, hold + 2 + static_cast<int>(12 * tauDecay));
        // g[k + 1] is the gain after sample k: it first moves on sample hold + 1.
        const std::size_t rise = zvtest::firstMove(g, 1);
        QCOMPARE(static_cast<int>(rise) - 1, hold + 1);
        const double up = zvtest::stepsToTimeConstant(g, rise, 1.0, 10.0);
        QVERIFY2(std::fabs(up - tauDecay) < 0.01 * tauDecay, qPrintable(QString("rise %1 samples, %2 expected").arg(up).arg(tauDecay)));
        QVERIFY2(std::fabs(g.back() - 10.0) < 1e-4, qPrintable(QString::number(g.back())));
        const std::size_t loud = g.size();
        feed(1.0, static_cast<int>(15 * tauAttack));
        QVERIFY(g[loud] < g[loud - 1]);
        const double target = documentedGain(0);
        const double down = zvtest::stepsToTimeConstant(g, loud, g[loud - 1], target);
        QVERIFY2(std::fabs(down - tauAttack) < 0.01 * tauAttack + 0.2, qPrintable(QString("fall %1 samples, %2 expected").arg(down).arg(tauAttack)));
        QVERIFY2(std::fabs(g.back() - target) < 1e-5, qPrintable(QString::number(g.back())));
    }

    // Settled output level of a steady tone: below the threshold the level is lifted by the
    // reference, above it the slope (at most 0.01) compresses it towards the reference; the
    // target never asks for more than 0 dB relative to the reference.
    void agcSettledLevels_data()
    {
        QTest::addColumn<double>("inputDb");
        QTest::addColumn<double>("threshold");
        QTest::addColumn<double>("slope");
        QTest::newRow("-60 dB, defaults") << -60.0 << -120.0 << 0.0;
        QTest::newRow("-60 dB, threshold -40") << -60.0 << -40.0 << 0.01;
        QTest::newRow("-50 dB, threshold -40, slope 0.005") << -50.0 << -40.0 << 0.005;
        QTest::newRow("-20 dB, threshold -40") << -20.0 << -40.0 << 0.01;
        QTest::newRow("-20 dB, threshold -40, slope 1 acts as 0.01") << -20.0 << -40.0 << 1.0;
    }
    void agcSettledLevels()
    {
        QFETCH(double, inputDb);
        QFETCH(double, threshold);
        QFETCH(double, slope);
        orvxAgc a;
        a.setSampleRate(kRate);
        a.setEnable(true);
        a.setDecay(5);
        a.setHangTime(0);
        a.setMaxGain(60);
        a.setMinGain(-20);
        a.setSlope(slope);
        a.setTreshold(threshold);
        const double m = std::pow(10.0, inputDb / 20);
        auto x = tone(60000, 0.013, m);
        a.process(x.data(), 60000);
        // As documented: L' = L below T, else (L - T) min(slope, 0.01) / min(-1, T) + T; the
        // reference is L' of 0 dB; the target gain(min(L' - reference, 0)) / m.
        const double s = std::min(slope, 0.01);
        const double inv = 1 / std::min(-1.0, threshold);
        const double reference = threshold > 0 ? 0.0 : (0 - threshold) * inv * s + threshold;
        double L = documentedLevel(m);
        if (L >= threshold)
            L = (L - threshold) * s * inv + threshold;
        const double expected = documentedGain(std::min(L - reference, 0.0));
        QVERIFY2(std::fabs(mag(x.back()) / expected - 1) < 1e-3, qPrintable(QString("%1, %2 documented").arg(mag(x.back())).arg(expected)));
    }

    void agcSlopeTakesEffectAtThreshold()
    {
        orvxAgc a;
        a.setTreshold(-60);
        const double before = a.reference();
        a.setSlope(0.005);
        QCOMPARE(a.reference(), before);
        a.setTreshold(-60);
        QVERIFY(a.reference() != before);
    }

    // --- cppAgc ---------------------------------------------------------------------------
    void modeAgcConstruction()
    {
        cppAgc a;
        QCOMPARE(int(a.Mode()), 0);
        QCOMPARE(a.Attack(), 2.5);
        QCOMPARE(a.Decay(), 750.0);
        QCOMPARE(a.hangTime(), 750.0);
        QCOMPARE(a.delayLength(), 977);
        QVERIFY(std::abs(a.maxGain() - 120) < 1e-9);
        QVERIFY(std::abs(a.minGain() + 20) < 1e-9);
        QVERIFY(std::abs(a.fixedGain()) < 1e-12);
        QVERIFY(std::abs(a.hangTreshold() - 100.0) < 1e-9); // the minimum gain, x1000
        const auto in = noise(700, 0.5, 6);
        auto x = in;
        a.process(x.data(), 700);
        QVERIFY(bitEqual(x, in)); // mode 0, fixed gain 0 dB
    }

    void modeAgcModes()
    {
        cppAgc a;
        a.setSampleRate(39062.5);
        a.setMode(cppAgc::Medium);
        QCOMPARE(a.delayLength(), 586);
        a.setAttackUser(4);
        QCOMPARE(a.Attack(), 1.5);
        QCOMPARE(a.AttackUser(), 4.0);
        a.setMode(cppAgc::User);
        a.setAttackUser(2);
        QCOMPARE(a.delayLength(), 781);
        a.setHangTimeUser(300);
        QCOMPARE(a.hangTime(), 300.0);
    }

    void modeAgcDelaysAndSettles()
    {
        cppAgc a;
        a.setSampleRate(39062.5);
        a.setMode(cppAgc::Long);
        a.clear();
        const int d = a.delayLength();
        auto x = tone(3 * 39063, 1000 / 39062.5, 1.0);
        const auto in = x;
        a.process(x.data(), unsigned(x.size()));
        for (int i = 0; i < d; ++i)
            QVERIFY(x[i].re == 0.0 && x[i].im == 0.0);
        // Each input leaves delay-length samples later, scaled by a real gain.
        for (int i = d; i < 2000; ++i) {
            const double ratio = mag(x[i]) / mag(in[i - d]);
            QVERIFY(std::abs(x[i].re - ratio * in[i - d].re) < 1e-9);
        }
        QVERIFY2(std::abs(mag(x.back()) - 1.0) < 1e-6, qPrintable(QString::number(mag(x.back()))));
        // A block longer than the buffers gives what its pieces give.
        cppAgc b, c;
        for (cppAgc* k : {&b, &c}) {
            k->setSampleRate(39062.5);
            k->setMode(cppAgc::Fast);
        }
        const auto in2 = noise(40000, 0.3, 7);
        auto whole = in2, parts = in2;
        b.process(whole.data(), 40000);
        c.process(parts.data(), 15000);
        c.process(parts.data() + 15000, 25000);
        QVERIFY(bitEqual(whole, parts));
    }

    // Step responses measured on the output (each sample leaves delay-length samples later,
    // times the smaller of the two gains). A quiet start (target 20 dB): the output gain holds
    // for the fast hang (0.1 s), then follows the fast gain, which rises in dB with the decay
    // weight, until the slow gain (a tenth of that weight, rising since the end of its own
    // hang of 0.01 s) is the smaller one. A loud step then lowers the output gain with the
    // attack weight in the linear domain; a target beyond the maximum stops at the maximum.
    void modeAgcStepResponse()
    {
        cppAgc a;
        a.setSampleRate(kRate);
        a.setMode(cppAgc::User);
        a.setAttackUser(1.1);
        a.setDecayUser(100);
        a.setHangTimeUser(100);
        a.setMaxGain(30);
        a.setMinGain(-20);
        a.resetNowGain();
        a.clear();
        const int d = a.delayLength();
        const long hang = static_cast<long>(0.1 * kRate);
        const long slowHang = static_cast<long>(0.01 * kRate);
        const double wD = 1 - std::exp(-1000 / (100 * kRate));
        const double tauAttack = 1.1 * kRate / 1000;

        std::vector<COMPLEX> in = tone(400000, 0.01, 0.1);
        const std::vector<COMPLEX> loud = tone(4000, 0.01, 1.0);
        in.insert(in.end(), loud.begin(), loud.end());
        const std::vector<COMPLEX> faint = tone(200000, 0.01, 0.001);
        in.insert(in.end(), faint.begin(), faint.end());
        auto out = in;
        for (std::size_t i = 0; i < out.size(); i += 1000)
            QVERIFY(a.process(out.data() + i, static_cast<unsigned>(std::min<std::size_t>(1000, out.size() - i))));
        const auto g = appliedGains(in, out, d);
        // The gain worked out on input sample k scales output k, which carries input k - d.
        auto gainAt = [&](long k) { return g[static_cast<std::size_t>(k)]; };

        QCOMPARE(gainAt(hang), 1.0);
        QVERIFY(gainAt(hang + 1) > 1.0);
        const double fastDb = 20 * (1 - std::pow(1 - wD, 200.0));
        QVERIFY2(std::fabs(20 * std::log10(gainAt(hang + 200)) - fastDb) < 1e-6, qPrintable(QString::number(20 * std::log10(gainAt(hang + 200)))));
        const long late = hang + 30000;
        const double slowDb = 20 * (1 - std::pow(1 - 0.1 * wD, static_cast<double>(late - slowHang)));
        QVERIFY2(std::fabs(20 * std::log10(gainAt(late)) - slowDb) < 1e-6, qPrintable(QString::number(20 * std::log10(gainAt(late)))));
        const double settled = gainAt(399999);
        QVERIFY2(std::fabs(settled - 10.0) < 1e-3, qPrintable(QString::number(settled)));

        std::vector<double> fall(g.begin() + 400000 - 1, g.begin() + 404000);
        const double down = zvtest::stepsToTimeConstant(fall, 1, settled, 1.0);
        QVERIFY2(std::fabs(down - tauAttack) < 0.01 * tauAttack + 0.2, qPrintable(QString("fall %1 samples, %2 expected").arg(down).arg(tauAttack)));
        QVERIFY2(std::fabs(g.back() - std::pow(10.0, 30 / 20.0)) < 1e-9, qPrintable(QString::number(g.back())));
    }

    // Settled output level of a steady tone: below the threshold T the level is lifted by the
    // reference's distance from 0 dB; above it (L - T) / (T / max(0.1, slope)) + T takes over,
    // and nothing asks for more than the reference.
    void modeAgcSettledLevels_data()
    {
        QTest::addColumn<double>("inputDb");
        QTest::addColumn<double>("threshold");
        QTest::addColumn<double>("slope");
        QTest::newRow("-60 dB, defaults") << -60.0 << -120.0 << 0.1;
        QTest::newRow("-60 dB, threshold -40, slope 0.5") << -60.0 << -40.0 << 0.5;
        QTest::newRow("+6 dB, threshold -40, slope 0.5") << 6.0 << -40.0 << 0.5;
        QTest::newRow("+6 dB, threshold -40, slope 4") << 6.0 << -40.0 << 4.0;
        QTest::newRow("+6 dB, threshold -40, slope 0.01 acts as 0.1") << 6.0 << -40.0 << 0.01;
    }
    void modeAgcSettledLevels()
    {
        QFETCH(double, inputDb);
        QFETCH(double, threshold);
        QFETCH(double, slope);
        cppAgc a;
        a.setSampleRate(kRate);
        a.setMode(cppAgc::User);
        a.setAttackUser(1);
        a.setDecayUser(2);
        a.setHangTimeUser(1);
        a.setMaxGain(60);
        a.setMinGain(-20);
        a.setTreshold(threshold);
        a.setSlope(slope);
        const double m = std::pow(10.0, inputDb / 20);
        auto x = tone(200000, 0.013, m);
        for (std::size_t i = 0; i < x.size(); i += 1000)
            a.process(x.data() + i, 1000);
        const double s = std::max(0.1, slope);
        auto mapped = [&](double L) { return L < threshold ? L : (L - threshold) / (threshold / s) + threshold; };
        const double reference = threshold > 0 ? 0.0 : mapped(0.0);
        const double expectedDb = std::min(mapped(inputDb) - reference, 0.0);
        const double gotDb = 20 * std::log10(mag(x.back()));
        QVERIFY2(std::fabs(gotDb - expectedDb) < 1e-3, qPrintable(QString("%1 dB, %2 dB documented").arg(gotDb).arg(expectedDb)));
    }

    // --- orvxDemodPllNFM --------------------------------------------------------------------
    void pllNfmInit()
    {
        orvxDemodPllNFM d;
        zvtest::MessageCapture log;
        QVERIFY(!d.init(0));
        QVERIFY(!d.init(-1));
        QCOMPARE(log.count("orvxDemodPllNFM::init("), 2);
        QCOMPARE(log.count("): Incorrect sample rate!"), 2);
        QVERIFY(d.init(39062.5));
        QCOMPARE(d.scale(), 39062.5 / (2 * M_PI));
    }

    void pllNfmRefusals()
    {
        orvxDemodPllNFM d;
        d.init(39062.5);
        std::vector<COMPLEX> x(10);
        std::vector<double> out(10);
        zvtest::MessageCapture log;
        QVERIFY(!d.process(nullptr, out.data(), 10));
        QVERIFY(!d.process(x.data(), nullptr, 10));
        QVERIFY(!d.process(x.data(), out.data(), 0));
        QCOMPARE(log.count("DemodFMN::process("), 3);
        QCOMPARE(log.count("): Incorrect input parameters!"), 3);
    }

    // A failed step's warning: the call's arguments, then the step's label, which closes
    // them, then the library's text. Valid inputs never make a step fail, so the warning is
    // written directly.
    void pllNfmStepFailureText()
    {
        zvtest::MessageCapture log;
        int block = 0, out = 0;
        orvxDemodPllNFMTestAccess::logStepFailure(&block, &out, 5, "): InDiv(): ", tqv::SizeErr);
        const QString expected = QString::asprintf("DemodFMN::process(%p,%p,5): InDiv(): ", static_cast<void*>(&block),
                                     static_cast<void*>(&out))
            + tqv::statusText(tqv::SizeErr);
        QCOMPARE(log.messages().value(0), expected);
    }

    void pllNfmTone_data()
    {
        QTest::addColumn<double>("amplitude");
        QTest::newRow("1.0") << 1.0;
        QTest::newRow("0.5") << 0.5;
    }
    void pllNfmTone()
    {
        QFETCH(double, amplitude);
        const double f = 1000 / 39062.5;
        orvxDemodPllNFM d;
        d.init(39062.5);
        auto x = tone(100000, f, amplitude);
        const auto in = x;
        std::vector<double> out(x.size());
        QVERIFY(d.process(x.data(), out.data(), int(x.size())));
        QVERIFY(bitEqual(x, in));
        const double expected = -std::sin(2 * M_PI * f) / (2 * M_PI);
        QVERIFY2(std::abs(out.back() - expected) < 1e-4, qPrintable(QString::number(out.back())));
        QVERIFY(std::abs(expected + 0.02549) < 1e-5);
    }

    void pllNfmSplitting()
    {
        orvxDemodPllNFM a, b;
        a.init(39062.5);
        b.init(39062.5);
        auto x = tone(200, 0.01, 0.8);
        std::vector<double> whole(200), parts(200);
        a.process(x.data(), whole.data(), 200);
        b.process(x.data(), parts.data(), 100);
        b.process(x.data() + 100, parts.data() + 100, 100);
        QVERIFY(std::memcmp(whole.data(), parts.data(), 200 * sizeof(double)) == 0);
    }
};

QTEST_GUILESS_MAIN(TestDspPeriphery)
#include "test_dsp_periphery.moc"
