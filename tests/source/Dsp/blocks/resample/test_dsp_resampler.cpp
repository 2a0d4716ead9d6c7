#include <QtTest>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Dsp/blocks/resample/orvxResampler.h"
#include "support/DspFormulas.h"
#include "support/DspMeasure.h"
#include "support/MessageCapture.h"

namespace
{
// The conversion written out plainly from the taps: every output at phase p of input t is
// L times sum_i c[p + i L] x[t - i], history zero before the first input.
std::vector<COMPLEX> reference(const orvxResampler::resampleF_state& s, const std::vector<COMPLEX>& x)
{
    const int L = s.interpolation, M = s.decimation;
    const float* c = s.coefficients->coefs;
    std::vector<COMPLEX> y;
    int phase = 0;
    for (int t = 0; t < int(x.size()); ++t) {
        for (; phase < L; phase += M) {
            double re = 0, im = 0;
            for (int k = phase, back = 0; k < s.tapCount && t - back >= 0; k += L, ++back) {
                re += double(c[k]) * float(x[std::size_t(t - back)].re);
                im += double(c[k]) * float(x[std::size_t(t - back)].im);
            }
            y.push_back({ re * L, im * L });
        }
        phase -= L;
    }
    return y;
}

// Runs x through r in pieces of the given sizes, repeating the pattern.
std::vector<COMPLEX> convert(orvxResampler& r, const std::vector<COMPLEX>& x, const std::vector<int>& pieces)
{
    std::vector<COMPLEX> out, chunk(orvxResampler::kInputCapacity * 8);
    std::size_t pos = 0;
    for (std::size_t i = 0; pos < x.size(); ++i) {
        const int n = std::min<int>(pieces[i % pieces.size()], int(x.size() - pos));
        int k = -1;
        r.process(const_cast<COMPLEX*>(x.data() + pos), chunk.data(), n, k);
        out.insert(out.end(), chunk.begin(), chunk.begin() + k);
        pos += std::size_t(n);
    }
    return out;
}
} // namespace

class TestDspResampler : public QObject
{
    Q_OBJECT
private slots:
    void ratios_data()
    {
        QTest::addColumn<double>("in");
        QTest::addColumn<double>("out");
        QTest::addColumn<int>("L");
        QTest::addColumn<int>("M");
        QTest::addColumn<int>("taps");
        QTest::addColumn<int>("history");
        QTest::newRow("39062.5 -> 48000") << 39062.5 << 48000.0 << 768 << 625 << 49152 << 65536;
        QTest::newRow("48000 -> 39062.5") << 48000.0 << 39062.5 << 625 << 768 << 5000 << 65536;
        QTest::newRow("39062.5 -> 44100") << 39062.5 << 44100.0 << 3528 << 3125 << 225792 << 65536;
        QTest::newRow("equal rates") << 39062.5 << 39062.5 << 1 << 1 << 8 << 65536;
        QTest::newRow("44100 -> 39062.5") << 44100.0 << 39062.5 << 3125 << 3528 << 25000 << 65536;
    }
    void ratios()
    {
        QFETCH(double, in);
        QFETCH(double, out);
        QFETCH(int, L);
        QFETCH(int, M);
        QFETCH(int, taps);
        QFETCH(int, history);
        orvxResampler r;
        QVERIFY(r.init(in, out));
        for (const auto* s : { r.realState(), r.imagState() }) {
            QVERIFY(s != nullptr);
            QCOMPARE(s->interpolation, L);
            QCOMPARE(s->decimation, M);
            QCOMPARE(s->tapCount, taps);
            QCOMPARE(s->historyLength, history);
            QCOMPARE(s->mask, history - 1);
            QVERIFY(s->coefficients != nullptr);
            QCOMPARE(s->coefficients->length, taps);
            double sum = 0;
            for (int i = 0; i < taps; ++i)
                sum += s->coefficients->coefs[i];
            QVERIFY2(
                std::abs(sum - 1.0) < 1e-5, qPrintable(QString("coefficient sum %1").arg(sum, 0, 'g', 10)));
        }
        int L2 = 0, M2 = 0;
        orvxResampler::gdc(in, out, L2, M2);
        QCOMPARE(L2, L);
        QCOMPARE(M2, M);

        // M inputs from the start (and again after Clear) give exactly L outputs.
        std::vector<COMPLEX> x = zvtest::randomBlock(M, 5), y(std::size_t(orvxResampler::kOutputCapacity));
        for (int pass = 0; pass < 2; ++pass) {
            int k = -1;
            r.process(x.data(), y.data(), M, k);
            QCOMPARE(k, L);
            QCOMPARE(r.realState()->phase, 0);
            r.Clear();
        }
    }

    // A tone keeps its level and frequency; what else comes out (images of the input rate,
    // rounding) stays far below it.
    void toneThroughTheConverter_data()
    {
        QTest::addColumn<double>("in");
        QTest::addColumn<double>("out");
        QTest::addColumn<double>("hz");
        QTest::addColumn<double>("sinad"); // dB at least
        QTest::newRow("1 kHz up to 48000") << 39062.5 << 48000.0 << 1000.0 << 100.0;
        QTest::newRow("15 kHz up to 48000") << 39062.5 << 48000.0 << 15000.0 << 100.0;
        QTest::newRow("5 kHz up to 44100") << 39062.5 << 44100.0 << 5000.0 << 100.0;
        QTest::newRow("1 kHz down to 39062.5") << 48000.0 << 39062.5 << 1000.0 << 100.0;
        QTest::newRow("equal rates") << 39062.5 << 39062.5 << 3000.0 << 100.0;
    }
    void toneThroughTheConverter()
    {
        QFETCH(double, in);
        QFETCH(double, out);
        QFETCH(double, hz);
        QFETCH(double, sinad);
        orvxResampler r;
        QVERIFY(r.init(in, out));
        const auto x = zvtest::complexTone(hz / in, 16000, 0.5);
        const auto y = convert(r, x, { 512 });
        const int skip = 2000; // past the filter's start-up
        const COMPLEX* p = y.data() + skip;
        const int n = int(y.size()) - skip;
        const double level = zvtest::toneLevelDb(p, n, hz / out);
        const double measured = zvtest::sinadDb(p, n, hz / out);
        QVERIFY2(std::abs(level - zvtest::toDb(0.5)) < 0.1, qPrintable(QString("tone at %1 dB").arg(level)));
        QVERIFY2(measured > sinad, qPrintable(QString("SINAD %1 dB").arg(measured)));
    }

    // The polyphase low-pass against the documented design worked out here: N taps of
    // sin(2 pi f (i - mid)) / (pi (i - mid)), 2f at the centre mid = (N - 1) / 2, f = 0.49 / L,
    // times the Blackman-Nuttall window of N points, divided by their sum; at the ratios of
    // the sound card and line-outs, the microphone, and a 44100 Hz cable.
    void lowPassIsTheDocumentedDesign_data()
    {
        QTest::addColumn<double>("in");
        QTest::addColumn<double>("out");
        QTest::newRow("39062.5 -> 48000") << 39062.5 << 48000.0;
        QTest::newRow("48000 -> 39062.5") << 48000.0 << 39062.5;
        QTest::newRow("39062.5 -> 44100") << 39062.5 << 44100.0;
        // Designs are shared within the process: these two have the same length (64 x 3 and
        // 8 x 24 taps) and different cutoffs, each its own.
        QTest::newRow("8000 -> 24000") << 8000.0 << 24000.0;
        QTest::newRow("25000 -> 24000") << 25000.0 << 24000.0;
    }
    void lowPassIsTheDocumentedDesign()
    {
        QFETCH(double, in);
        QFETCH(double, out);
        orvxResampler r;
        QVERIFY(r.init(in, out));
        const auto* s = r.realState();
        const int L = s->interpolation;
        const int N = s->tapCount;
        const double f = 0.49 / L;
        const double mid = (N - 1) * 0.5;
        std::vector<double> c(static_cast<std::size_t>(N));
        double sum = 0;
        for (int i = 0; i < N; ++i) {
            const double t = i - mid;
            const double v = t == 0 ? 2 * f : std::sin(2 * M_PI * f * t) / (M_PI * t);
            c[static_cast<std::size_t>(i)] = v * zvtest::blackmanNuttall(i, N);
            sum += c[static_cast<std::size_t>(i)];
        }
        double peak = 0;
        for (double& v : c) {
            v /= sum;
            peak = std::max(peak, std::abs(v));
        }
        double worst = 0;
        int at = 0;
        for (int i = 0; i < N; ++i) {
            const double d = std::abs(s->coefficients->coefs[i] - c[static_cast<std::size_t>(i)]);
            if (d > worst) {
                worst = d;
                at = i;
            }
        }
        QVERIFY2(worst < 1e-5 * peak, qPrintable(QString("tap %1 of %2: %3 from the design").arg(at).arg(N).arg(worst / peak)));
        for (int i = 0; i < N; ++i)
            QCOMPARE(r.imagState()->coefficients->coefs[i], s->coefficients->coefs[i]);
    }

    void equalRatesCutoff()
    {
        orvxResampler r;
        QVERIFY(r.init(48000, 48000));
        QCOMPARE(r.realState()->coefficients->cutoff, 0.485f);
        // Upsampling keeps the cutoff at 0.49 of the input rate.
        QVERIFY(r.init(39062.5, 48000));
        QCOMPARE(r.realState()->coefficients->cutoff, 0.49f);
    }

    // The fast path against the plain sum, on noise cut into irregular blocks.
    void matchesPlainPolyphaseSum_data()
    {
        QTest::addColumn<double>("in");
        QTest::addColumn<double>("out");
        QTest::newRow("up 48000") << 39062.5 << 48000.0;
        QTest::newRow("down 39062.5") << 48000.0 << 39062.5;
        QTest::newRow("up 44100") << 39062.5 << 44100.0;
        QTest::newRow("equal") << 39062.5 << 39062.5;
    }
    void matchesPlainPolyphaseSum()
    {
        QFETCH(double, in);
        QFETCH(double, out);
        orvxResampler r;
        QVERIFY(r.init(in, out));
        const auto x = zvtest::randomBlock(3000, 11);
        const auto got = convert(r, x, { 1, 200, 37, 512, 4096 });
        const auto want = reference(*r.realState(), x);
        QCOMPARE(got.size(), want.size());
        double worst = 0;
        for (std::size_t i = 0; i < got.size(); ++i)
            worst = std::max({ worst, std::abs(got[i].re - want[i].re), std::abs(got[i].im - want[i].im) });
        QVERIFY2(worst < 2e-5, qPrintable(QString("largest difference %1").arg(worst)));
        // Both parts carry signal, so a swapped or shared state would show.
        QVERIFY(std::abs(got[1000].re - got[1000].im) > 1e-3);
    }

    // The per-part filter on its own, as a state from newPolyPhaseFIRF runs it.
    void singleStateFilter()
    {
        orvxResampler r;
        orvxResampler::resampleF_state* s = r.newPolyPhaseFIRF(1024, 0, 5, 0, 3);
        QCOMPARE(s->tapCount, 320);
        QCOMPARE(s->historyLength, 1024);
        const auto x = zvtest::randomBlock(2500, 21);
        std::vector<float> in(x.size()), out(5000);
        for (std::size_t i = 0; i < x.size(); ++i)
            in[i] = float(x[i].re);
        s->input = in.data();
        s->output = out.data();
        s->inputCount = int(in.size());
        orvxResampler::PolyPhaseFIRF(s);
        const auto want = reference(*s, x);
        QCOMPARE(s->outputCount, int(want.size()));
        QCOMPARE(s->writeIndex, 2500 % 1024);
        for (std::size_t i = 0; i < want.size(); ++i)
            QVERIFY2(std::abs(out[i] - want[i].re) < 2e-5, qPrintable(QString("output %1").arg(i)));
        orvxResampler::deleteState(s);
    }

    // Only the filter's window behind the write position is read: a history of any length past
    // it, and one taken over from a state let go of with other samples in it, give the same
    // outputs bit for bit, across the shorter history's wrap. The ratio is a 44100 Hz cable's,
    // whose 225792 taps once set a history four times the minimum.
    void historyLengthAndReuseChangeNoOutput()
    {
        constexpr int L = 3528;
        constexpr int M = 3125;
        orvxResampler r;
        orvxResampler::resampleF_state* dirty
            = r.newPolyPhaseFIRF(orvxResampler::kHistoryMinimum, 0, L, 0, M);
        std::fill(dirty->history, dirty->history + dirty->historyCapacity, 0.75f);
        orvxResampler::resampleF_state* taken
            = r.newPolyPhaseFIRF(orvxResampler::kHistoryMinimum, 0, L, 0, M, {}, dirty);
        const std::vector<orvxResampler::resampleF_state*> states {
            r.newPolyPhaseFIRF(orvxResampler::kHistoryMinimum, 0, L, 0, M),
            r.newPolyPhaseFIRF(1 << 19, 0, L, 0, M),
            taken,
        };
        QCOMPARE(states[0]->historyLength, orvxResampler::kHistoryMinimum);
        QCOMPARE(states[1]->historyLength, 1 << 19);
        const auto x = zvtest::randomBlock(70000, 31);
        std::vector<std::vector<float>> outs(states.size());
        std::vector<float> in(orvxResampler::kInputCapacity), out(orvxResampler::kOutputCapacity);
        for (std::size_t from = 0; from < x.size(); from += in.size()) {
            const std::size_t n = std::min(in.size(), x.size() - from);
            for (std::size_t i = 0; i < n; ++i)
                in[i] = float(x[from + i].re);
            for (std::size_t k = 0; k < states.size(); ++k) {
                states[k]->input = in.data();
                states[k]->output = out.data();
                states[k]->inputCount = int(n);
                orvxResampler::PolyPhaseFIRF(states[k]);
                outs[k].insert(outs[k].end(), out.begin(), out.begin() + states[k]->outputCount);
            }
        }
        QVERIFY(outs[0].size() > 70000);
        for (std::size_t k = 1; k < states.size(); ++k) {
            QCOMPARE(outs[k].size(), outs[0].size());
            const auto first = std::mismatch(outs[0].begin(), outs[0].end(), outs[k].begin());
            QVERIFY2(first.first == outs[0].end(),
                qPrintable(QString("state %1 differs first at output %2")
                               .arg(k)
                               .arg(first.first - outs[0].begin())));
        }
        for (auto* s : states)
            orvxResampler::deleteState(s);
    }

    void clearZeroesHistoryOnly()
    {
        orvxResampler r;
        QVERIFY(r.init(39062.5, 48000));
        auto x = zvtest::randomBlock(300, 3);
        std::vector<COMPLEX> y(1000);
        int k = 0;
        r.process(x.data(), y.data(), 300, k);
        const int phase = r.realState()->phase;
        const int write = r.realState()->writeIndex;
        r.Clear();
        QCOMPARE(r.realState()->phase, phase);
        QCOMPARE(r.realState()->writeIndex, write);
        std::vector<COMPLEX> zeros(100, COMPLEX { 0, 0 });
        r.process(zeros.data(), y.data(), 100, k);
        for (int i = 0; i < k; ++i)
            QCOMPARE(y[std::size_t(i)].re, 0.0);
    }

    // After a clear the converter goes on exactly as one whose history held only zeros, wherever
    // its write position stands: in the middle of the history, just past its wrap (the window
    // then reaches into the copy kept behind the history) and on the wrap itself.
    void clearedLikeAZeroHistory_data()
    {
        QTest::addColumn<double>("in");
        QTest::addColumn<double>("out");
        QTest::addColumn<int>("before"); // samples converted before the clear
        const int wrap = orvxResampler::kHistoryMinimum;
        QTest::newRow("up, mid-history") << 39062.5 << 48000.0 << 300;
        QTest::newRow("up, just past the wrap") << 39062.5 << 48000.0 << wrap + 3;
        QTest::newRow("up, on the wrap") << 39062.5 << 48000.0 << wrap;
        QTest::newRow("down, just past the wrap") << 48000.0 << 39062.5 << wrap + 5;
        QTest::newRow("to a cable's 44100 Hz") << 39062.5 << 44100.0 << 1000;
    }
    void clearedLikeAZeroHistory()
    {
        QFETCH(double, in);
        QFETCH(double, out);
        QFETCH(int, before);
        orvxResampler cleared;
        orvxResampler zeroed;
        QVERIFY(cleared.init(in, out) && zeroed.init(in, out));
        const std::vector<int> pieces { orvxResampler::kInputCapacity };
        convert(cleared, zvtest::randomBlock(before, 7), pieces);
        convert(zeroed, std::vector<COMPLEX>(std::size_t(before), COMPLEX { 0, 0 }), pieces);
        cleared.Clear();
        QCOMPARE(cleared.realState()->writeIndex, zeroed.realState()->writeIndex);
        QCOMPARE(cleared.realState()->phase, zeroed.realState()->phase);
        const std::vector<COMPLEX> x = zvtest::randomBlock(500, 8);
        const std::vector<COMPLEX> got = convert(cleared, x, pieces);
        const std::vector<COMPLEX> want = convert(zeroed, x, pieces);
        QCOMPARE(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            QVERIFY2(got[i].re == want[i].re && got[i].im == want[i].im,
                qPrintable(QStringLiteral("output %1: (%2, %3) where a zeroed history gives (%4, %5)")
                               .arg(i)
                               .arg(got[i].re)
                               .arg(got[i].im)
                               .arg(want[i].re)
                               .arg(want[i].im)));
    }

    void refusedRates_data()
    {
        QTest::addColumn<double>("in");
        QTest::addColumn<double>("out");
        QTest::newRow("input below 0.1 Hz") << 0.05 << 48000.0;
        QTest::newRow("output below 0.1 Hz") << 48000.0 << 0.0;
        QTest::newRow("ratio 8") << 39062.5 << 312500.0;
        QTest::newRow("not a number") << std::nan("") << 48000.0;
        QTest::newRow("filter too long") << 39062.5 << 44056.3;
    }
    void refusedRates()
    {
        QFETCH(double, in);
        QFETCH(double, out);
        orvxResampler r;
        QVERIFY(r.init(39062.5, 48000));
        zvtest::MessageCapture capture;
        QVERIFY(!r.init(in, out));
        QVERIFY(capture.containsIgnoringBlanks("bool orvxResampler::init(double, double)"));
        QCOMPARE(r.realState()->interpolation, 768);
        QCOMPARE(r.outputRateHz(), 48000.0f);
    }

    void processRefusesBadBlocks()
    {
        orvxResampler r;
        std::vector<COMPLEX> x(orvxResampler::kInputCapacity + 1),
            y(std::size_t(orvxResampler::kOutputCapacity));
        int k = -1;
        r.process(x.data(), y.data(), 10, k); // before init
        QCOMPARE(k, 0);
        QVERIFY(r.init(39062.5, 48000));
        r.process(x.data(), y.data(), orvxResampler::kInputCapacity + 1, k);
        QCOMPARE(k, 0);
        r.process(x.data(), y.data(), 0, k);
        QCOMPARE(k, 0);
        r.process(nullptr, y.data(), 10, k);
        QCOMPARE(k, 0);
        r.process(x.data(), y.data(), orvxResampler::kInputCapacity, k);
        QVERIFY(k > 5000);
    }
};

QTEST_GUILESS_MAIN(TestDspResampler)
#include "test_dsp_resampler.moc"
