#include <QSignalSpy>
#include <QtTest>

#include <cstring>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <memory>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Dsp/blocks/spectrum/PanSpectrum.h"
#include "dsp/SpectrumInterpolator.h"
#include "support/AllocationCounter.h"
#include "support/MessageCapture.h"
#include "vector/tqv.h"

namespace {
constexpr int kBlock = 200;

std::vector<COMPLEX> tone(int bin, int fftSize, int n, double amplitude = 1.0)
{
    std::vector<COMPLEX> v(static_cast<std::size_t>(n));
    const double w = 2.0 * M_PI * bin / fftSize;
    for (int i = 0; i < n; ++i)
        v[static_cast<std::size_t>(i)] = COMPLEX{amplitude * std::cos(w * i), amplitude * std::sin(w * i)};
    return v;
}

// Feeds a whole signal in blocks of kBlock samples.
void feed(PanSpectrumZavrin2& job, const std::vector<COMPLEX>& signal)
{
    for (std::size_t at = 0; at < signal.size(); at += kBlock)
        job.addBuffer(signal.data() + at, static_cast<int>(std::min<std::size_t>(kBlock, signal.size() - at)));
}

int peakIndex(const std::vector<float>& line)
{
    return static_cast<int>(std::max_element(line.begin(), line.end()) - line.begin());
}

// The pass computed step by step, each step a line of its own: convert, window, the scaled
// single-precision transform, the power, the swap of halves; the kinds of averaging with
// the stored lines summed afresh in single precision and the exact logarithm; the crop.
class PlainPass
{
public:
    PlainPass(int n, Window::WINDOW kind, int averagerKind, int depth, bool smoothing, bool crop)
        : m_n(n), m_kind(averagerKind), m_depth(depth), m_smoothing(smoothing), m_crop(crop)
        , m_y(static_cast<std::size_t>(n), 0.0f), m_waterfallY(static_cast<std::size_t>(n), 0.0f)
    {
        m_window.init(kind, n);
        int order = 0;
        while ((1 << order) < n)
            ++order;
        tqv::fftInit_C_32fc(&m_fft, order);
    }
    ~PlainPass() { tqv::fftFree_C_32fc(m_fft); }

    // samples: the newest n fed to the job.
    void run(const COMPLEX* samples, std::vector<float>& averaged, std::vector<float>& waterfall)
    {
        const int n = m_n;
        std::vector<COMPLEX32> x(static_cast<std::size_t>(n)), X(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            x[i] = { static_cast<float>(samples[i].re), static_cast<float>(samples[i].im) };
        m_window.process(x.data(), n);
        tqv::fftFwd_CToC_32fc(x.data(), X.data(), m_fft);
        std::vector<float> power(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            power[i] = X[i].re * X[i].re + X[i].im * X[i].im;
        std::rotate(power.begin(), power.begin() + n / 2, power.end());

        averaged.assign(static_cast<std::size_t>(n), 0.0f);
        if (m_kind == 2) {
            expAverage(power, m_y, m_depth, averaged);
        } else {
            std::vector<float> stored = power;
            if (m_kind == 1)
                for (float& v : stored)
                    v = v * v;
            if (static_cast<int>(m_lines.size()) <= m_index)
                m_lines.push_back(stored);
            else
                m_lines[static_cast<std::size_t>(m_index)] = stored;
            m_index = (m_index + 1) % m_depth;
            const float scale = static_cast<float>(1.0 / static_cast<double>(m_lines.size()));
            for (int i = 0; i < n; ++i) {
                float sum = m_lines[0][i];
                for (std::size_t l = 1; l < m_lines.size(); ++l)
                    sum += m_lines[l][i];
                float mean = sum * scale;
                if (m_kind == 1)
                    mean = std::sqrt(mean);
                averaged[i] = 10.0f * std::log10(mean + 1e-17f) + 0.7f;
            }
        }
        waterfall.assign(static_cast<std::size_t>(n), 0.0f);
        if (m_smoothing)
            expAverage(power, m_waterfallY, 3, waterfall);
        else
            for (int i = 0; i < n; ++i)
                waterfall[i] = 10.0f * std::log10(power[i] + 1e-17f);
        if (m_crop) {
            cropLine(averaged);
            cropLine(waterfall);
        }
    }

private:
    // One smoother per bin, y = a y + a x, and the constant that takes its gain out.
    static void expAverage(const std::vector<float>& power, std::vector<float>& y, int depth, std::vector<float>& out)
    {
        const float n = static_cast<float>(depth);
        const float a = 0.74f + n * 0.0068965517f;
        const float k = 0.0449f * n + 0.005f * n * n - 0.0002f * n * n * n - 0.01f - 0.27f * n - 3.6f;
        for (std::size_t i = 0; i < power.size(); ++i) {
            y[i] = a * y[i] + a * power[i];
            out[i] = 10.0f * std::log10(y[i] + 1e-17f) + k;
        }
    }
    void cropLine(std::vector<float>& line)
    {
        const int d = static_cast<int>(m_n * (36000.0 / 39062.5) + 0.5) + 2;
        std::vector<float> cropped(static_cast<std::size_t>(m_n));
        SpectrumInterpolator interp;
        interp.process(line.data() + (m_n - d) / 2 + 1, static_cast<unsigned>(d), cropped.data(), static_cast<unsigned>(m_n));
        cropped[0] = cropped[1];
        line = cropped;
    }

    int m_n;
    int m_kind;
    int m_depth;
    bool m_smoothing;
    bool m_crop;
    Window m_window;
    tqv::FftSetup_C_32fc* m_fft = nullptr;
    std::vector<std::vector<float>> m_lines;
    int m_index = 0;
    std::vector<float> m_y;
    std::vector<float> m_waterfallY;
};

tp::ThreadPoolOptions smallPool(std::size_t queue)
{
    tp::ThreadPoolOptions o;
    o.threadCount = 1;
    o.queueSize = queue;
    return o;
}
} // namespace

class TestPanSpectrum : public QObject
{
    Q_OBJECT
private:
    tp::HostThreadPool m_pool{smallPool(16)};

    std::unique_ptr<PanSpectrumZavrin2> ready(int size, Window::WINDOW kind = Window::Hann)
    {
        auto job = std::make_unique<PanSpectrumZavrin2>(7u, m_pool);
        if (!job->init(size, kind))
            return nullptr;
        job->setSendSpectrum(true);
        return job;
    }

private slots:
    // The counter reaches N with the 21st block of 200; the call after it sets ready.
    void readyFromTheTwentySecondBlock()
    {
        auto job = ready(4096);
        QVERIFY(job);
        job->clear();
        QSignalSpy spy(job.get(), &PanSpectrumZavrin2::spectrum);
        const std::vector<COMPLEX> block = tone(5, 4096, kBlock);
        for (int i = 1; i <= 22; ++i) {
            job->addBuffer(block.data(), kBlock);
            job->process();
            QCOMPARE(spy.count(), i < 22 ? 0 : 1);
        }
        QCOMPARE(spy.takeFirst().at(0).toUInt(), 7u);
        // Without a new block the next pass has nothing to show.
        job->process();
        QCOMPARE(spy.count(), 0);
    }

    void updateIntervalClamped_data()
    {
        QTest::addColumn<int>("ms");
        QTest::addColumn<int>("stored");
        QTest::newRow("below") << 5 << 10;
        QTest::newRow("above") << 100 << 40;
        QTest::newRow("negative") << -3 << 10;
        QTest::newRow("inside") << 25 << 25;
    }
    void updateIntervalClamped()
    {
        QFETCH(int, ms);
        QFETCH(int, stored);
        PanSpectrumZavrin2 job(0u, m_pool);
        job.setUpdateInterval(ms);
        QCOMPARE(job.updateInterval(), stored);

        // addBuffer asks for a pass at most once per interval, whatever the block rate. Each ask
        // is bracketed by the clock before and after its call: the widest bracket of two asks
        // holds their true distance, however long the machine held the thread around a call.
        const std::vector<COMPLEX> block = tone(1, 1024, 16);
        QElapsedTimer clock;
        clock.start();
        std::vector<std::pair<qint64, qint64>> asks;
        while (clock.elapsed() < 4 * stored + 20) {
            const qint64 before = clock.nsecsElapsed();
            if (job.addBuffer(block.data(), 16))
                asks.emplace_back(before, clock.nsecsElapsed());
        }
        QVERIFY(!asks.empty());
        for (std::size_t i = 1; i < asks.size(); ++i)
            QVERIFY2(asks[i].second - asks[i - 1].first > qint64(stored) * 1000000,
                qPrintable(QString("asks at most %1 ns apart").arg(asks[i].second - asks[i - 1].first)));
    }

    void silentPasses_data()
    {
        QTest::addColumn<bool>("initialised");
        QTest::addColumn<int>("samples");
        QTest::addColumn<bool>("send");
        QTest::newRow("before init") << false << 8192 << true;
        QTest::newRow("before a full window") << true << 800 << true;
        QTest::newRow("sending off") << true << 8192 << false;
    }
    void silentPasses()
    {
        QFETCH(bool, initialised);
        QFETCH(int, samples);
        QFETCH(bool, send);
        PanSpectrumZavrin2 job(1u, m_pool);
        if (initialised)
            QVERIFY(job.init(1024, Window::Hann));
        job.setSendSpectrum(send);
        QSignalSpy spy(&job, &PanSpectrumZavrin2::spectrum);
        feed(job, tone(3, 1024, samples));
        job.process();
        QCOMPARE(spy.count(), 0);
    }

    void tonePeaksWithDcInTheMiddle_data()
    {
        QTest::addColumn<int>("bin");
        QTest::addColumn<bool>("smoothing");
        QTest::newRow("dc") << 0 << false;
        QTest::newRow("positive") << 100 << false;
        QTest::newRow("negative") << -300 << false;
        QTest::newRow("positive smoothed") << 37 << true;
        QTest::newRow("negative smoothed") << -1 << true;
    }
    void tonePeaksWithDcInTheMiddle()
    {
        QFETCH(int, bin);
        QFETCH(bool, smoothing);
        const int n = 1024;
        auto job = ready(n);
        job->setEnableKeyClickFilter(smoothing);
        QSignalSpy spy(job.get(), &PanSpectrumZavrin2::spectrum);
        feed(*job, tone(bin, n, 2 * n));
        job->process();
        QCOMPARE(spy.count(), 1);
        std::vector<float> averaged, waterfall;
        job->getSpectrum(averaged, waterfall);
        QCOMPARE(int(averaged.size()), n);
        QCOMPARE(int(waterfall.size()), n);
        const int want = ((bin + n / 2) % n + n) % n;
        QCOMPARE(peakIndex(averaged), want);
        QCOMPARE(peakIndex(waterfall), want);
        // The engine's window keeps a tone's level: amplitude 1 reads 0 dB plus the averager's 0.7.
        QVERIFY2(std::fabs(averaged[want] - 0.7f) < 0.1f, qPrintable(QString::number(averaged[want])));
    }

    void silenceFloor()
    {
        auto job = ready(1024);
        feed(*job, std::vector<COMPLEX>(2048, COMPLEX{0.0, 0.0}));
        job->process();
        std::vector<float> averaged, waterfall;
        job->getSpectrum(averaged, waterfall);
        for (int i = 0; i < 1024; ++i) {
            QVERIFY2(std::fabs(waterfall[i] + 170.0f) < 0.01f, qPrintable(QString::number(waterfall[i])));
            QVERIFY2(std::fabs(averaged[i] + 169.3f) < 0.01f, qPrintable(QString::number(averaged[i])));
        }
    }

    // Hidden slopes: d = int(N 0.9216 + 0.5) + 2 points from (N - d) / 2 + 1 of the plain line
    // (160..3936 for N = 4096, 40..985 for 1024) stretched over the whole line, in both lines,
    // then index 0 := index 1.
    void hideSlopesStretchesTheCentre_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::newRow("4096") << 4096 << 160 << 3936;
        QTest::newRow("1024") << 1024 << 40 << 985;
    }
    void hideSlopesStretchesTheCentre()
    {
        QFETCH(int, n);
        QFETCH(int, first);
        QFETCH(int, last);
        auto plain = ready(n);
        auto cropped = ready(n);
        cropped->setHideSpectrumSlopes(true);
        std::vector<COMPLEX> signal = tone(n / 6, n, 2 * n, 1.0);
        const std::vector<COMPLEX> second = tone(-n / 3, n, 2 * n, 0.01);
        for (std::size_t i = 0; i < signal.size(); ++i) {
            signal[i].re += second[i].re;
            signal[i].im += second[i].im;
        }
        QSignalSpy plainSpy(plain.get(), &PanSpectrumZavrin2::spectrum);
        QSignalSpy croppedSpy(cropped.get(), &PanSpectrumZavrin2::spectrum);
        feed(*plain, signal);
        feed(*cropped, signal);
        plain->process();
        cropped->process();
        QCOMPARE(plainSpy.count(), 1);
        QCOMPARE(croppedSpy.count(), 1);
        std::vector<float> a, w, ca, cw;
        plain->getSpectrum(a, w);
        cropped->getSpectrum(ca, cw);
        QVERIFY(*std::max_element(a.begin(), a.end()) > -10.0f);
        for (auto [line, out] : {std::make_pair(&a, &ca), std::make_pair(&w, &cw)}) {
            std::vector<float> ref(static_cast<std::size_t>(n));
            SpectrumInterpolator interp;
            interp.process(line->data() + first, static_cast<unsigned>(last - first + 1), ref.data(), static_cast<unsigned>(n));
            ref[0] = ref[1];
            for (int i = 0; i < n; ++i)
                QVERIFY2(std::fabs((*out)[i] - ref[i]) < 1e-3f, qPrintable(QString("index %1: %2 vs %3").arg(i).arg((*out)[i]).arg(ref[i])));
            QCOMPARE((*out)[0], (*out)[1]);
        }
    }

    // Waterfall smoothing runs the power line through the job's own exponential averager of
    // depth 3 (a = 0.7606897, K = -4.2457 dB), not the panorama's averager: after one pass,
    // 10 log10(a p) + K where the plain waterfall shows 10 log10 p.
    void waterfallSmoothingHasItsOwnAverager()
    {
        const int n = 1024;
        auto plain = ready(n);
        auto smoothed = ready(n);
        smoothed->setEnableKeyClickFilter(true);
        const auto signal = tone(100, n, 2 * n);
        for (auto* job : { plain.get(), smoothed.get() }) {
            feed(*job, signal);
            job->process();
        }
        std::vector<float> a, w, sa, sw;
        plain->getSpectrum(a, w);
        smoothed->getSpectrum(sa, sw);
        const float shift = static_cast<float>(10 * std::log10(0.7606897) - 4.2457);
        for (int i = 0; i < n; ++i)
            if (w[i] > -120.0f)
                QVERIFY2(std::fabs(sw[i] - (w[i] + shift)) < 0.02f, qPrintable(QString("bin %1: %2 vs %3").arg(i).arg(sw[i]).arg(w[i] + shift)));
        QCOMPARE(sa, a);
    }

    // clear() restarts the panorama's averaging: the next pass shows what a new job shows.
    void clearRestartsTheAveraging()
    {
        const int n = 1024;
        auto used = ready(n);
        auto fresh = ready(n);
        feed(*used, tone(37, n, 2 * n, 0.3));
        used->process();
        used->clear();
        const auto signal = tone(-200, n, 2 * n);
        for (auto* job : { used.get(), fresh.get() }) {
            feed(*job, signal);
            job->process();
        }
        std::vector<float> a, w, fa, fw;
        used->getSpectrum(a, w);
        fresh->getSpectrum(fa, fw);
        QCOMPARE(a, fa);
    }

    // The depth widens with its sign: a negative depth is the deepest.
    void averagingDepth_data()
    {
        QTest::addColumn<int>("given");
        QTest::addColumn<int>("depth");
        QTest::newRow("-1") << -1 << 30;
        QTest::newRow("0") << 0 << 1;
        QTest::newRow("12") << 12 << 12;
        QTest::newRow("31") << 31 << 30;
    }
    void averagingDepth()
    {
        QFETCH(int, given);
        QFETCH(int, depth);
        PanSpectrumZavrin2 job(0u, m_pool);
        job.setAverSpectrNum(given);
        QCOMPARE(int(job.averager().averagingSize()), depth);
    }

    // Pass after pass, the lines the host reads stay within 0.01 dB of the plain step-by-step
    // computation, for every averaging kind, size and crop setting, with and without the
    // waterfall's smoothing: through the line store's growth, a strong burst leaving the
    // bins it filled and digital silence (where the floor shows), the window lying anywhere
    // in the job's ring.
    void passMatchesThePlainComputation_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("n");
        QTest::addColumn<bool>("crop");
        const char* kinds[] = { "linear", "rms", "exp" };
        for (int kind = 0; kind < 3; ++kind)
            for (int n : { 1024, 4096, 16384 })
                for (bool crop : { false, true })
                    QTest::newRow(qPrintable(QString("%1 %2 %3").arg(kinds[kind]).arg(n).arg(crop ? "crop" : "full")))
                        << kind << n << crop;
    }
    void passMatchesThePlainComputation()
    {
        QFETCH(int, kind);
        QFETCH(int, n);
        QFETCH(bool, crop);
        const int depth = 5;
        const bool smoothing = n != 4096;
        auto job = ready(n, Window::BlackmanNuttall);
        job->setAverSpectrType(kind);
        job->setAverSpectrNum(depth);
        job->setHideSpectrumSlopes(crop);
        job->setEnableKeyClickFilter(smoothing);
        PlainPass plain(n, Window::BlackmanNuttall, kind, depth, smoothing, crop);
        std::mt19937 rng(5);
        std::normal_distribution<double> noise(0.0, 1e-4);
        std::vector<COMPLEX> window(static_cast<std::size_t>(n), COMPLEX { 1e-3, 0.0 });
        // A window ahead, so that the first of the windows below finds the job ready.
        feed(*job, window);
        for (int pass = 0; pass < 16; ++pass) {
            // A tone throughout; a strong broad burst in passes 3 to 5; silence in 9 to 11.
            const bool burst = pass >= 3 && pass <= 5;
            const bool silent = pass >= 9 && pass <= 11;
            for (int i = 0; i < n; ++i) {
                const double w = 2 * M_PI * (0.1 + 0.01 * pass) * i;
                COMPLEX v { 0.3 * std::cos(w) + noise(rng), 0.3 * std::sin(w) + noise(rng) };
                if (burst)
                    v = { v.re + 0.9 * std::cos(0.37 * i * i), v.im + 0.9 * std::sin(0.23 * i * i) };
                window[static_cast<std::size_t>(i)] = silent ? COMPLEX { 0.0, 0.0 } : v;
            }
            // Samples ahead of the window move where it lies in the job's ring.
            feed(*job, std::vector<COMPLEX>(static_cast<std::size_t>(137 * pass + 333), COMPLEX { 0.5, -0.5 }));
            feed(*job, window);
            job->process();
            std::vector<float> a, w, pa, pw;
            job->getSpectrum(a, w);
            plain.run(window.data(), pa, pw);
            float worst = 0.0f;
            int at = 0;
            for (int i = 0; i < n; ++i) {
                const float d = std::max(std::fabs(a[i] - pa[i]), std::fabs(w[i] - pw[i]));
                if (!(d <= worst)) {
                    worst = d;
                    at = i;
                }
            }
            QVERIFY2(worst <= 0.01f, qPrintable(QString("pass %1, bin %2: %3 / %4 dB against %5 / %6")
                                                    .arg(pass).arg(at).arg(a[at]).arg(w[at]).arg(pa[at]).arg(pw[at])));
        }
    }

    // Once the averager holds its full line store, a pass allocates nothing.
    void passAllocatesNothing_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("linear") << 0;
        QTest::newRow("rms") << 1;
        QTest::newRow("exp") << 2;
    }
    void passAllocatesNothing()
    {
        QFETCH(int, kind);
        const int n = 2048;
        auto job = ready(n);
        job->setAverSpectrType(kind);
        job->setHideSpectrumSlopes(true);
        job->setEnableKeyClickFilter(true);
        const std::vector<COMPLEX> signal = tone(9, n, n + kBlock);
        for (int i = 0; i < 6; ++i) {
            feed(*job, signal);
            job->process();
        }
        feed(*job, signal);
        long allocations = 0;
        {
            zvtest::AllocationCounter counter;
            job->process();
            allocations = counter.count();
        }
        QCOMPARE(allocations, 0L);
    }

    // Refused sizes leave the job exactly as it was; 16..16384 powers of two are taken.
    void initSizes_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("not a power of two") << 3000 << false;
        QTest::newRow("two") << 2 << false;
        QTest::newRow("eight") << 8 << false;
        QTest::newRow("zero") << 0 << false;
        QTest::newRow("negative") << -16 << false;
        QTest::newRow("above the buffers") << 32768 << false;
        QTest::newRow("smallest") << 16 << true;
        QTest::newRow("4096") << 4096 << true;
        QTest::newRow("largest") << 16384 << true;
    }
    void initSizes()
    {
        QFETCH(int, size);
        QFETCH(bool, accepted);
        auto job = ready(1024);
        QCOMPARE(job->ringCapacity(), 1024u);
        QCOMPARE(job->init(size, Window::Hann), accepted);
        const int now = accepted ? size : 1024;
        QCOMPARE(job->getFftSize(), now);
        QCOMPARE(int(job->ringCapacity()), now);
        QCOMPARE(int(job->averager().spectrumSize()), now);
        // The job keeps working at whatever size it holds.
        QSignalSpy spy(job.get(), &PanSpectrumZavrin2::spectrum);
        job->clear();
        feed(*job, tone(2, now, 2 * now + 2 * kBlock));
        job->process();
        QCOMPARE(spy.count(), 1);
    }

    // A size or window the job had before is made again in what the last change let go of:
    // nothing is allocated, and its lines are, bit for bit, those of a job made at it afresh.
    void sizeHadBeforeAllocatesNothing_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("kind");
        QTest::newRow("back to the smaller size") << 4096 << 1024 << int(Window::Hann);
        QTest::newRow("back to the larger size") << 1024 << 4096 << int(Window::Hann);
        QTest::newRow("the same size, another window") << 4096 << 4096 << int(Window::BlackmanNuttall);
    }
    void sizeHadBeforeAllocatesNothing()
    {
        QFETCH(int, from);
        QFETCH(int, size);
        QFETCH(int, kind);
        auto job = ready(8192);
        QVERIFY(job->init(1024, Window::Hann));
        QVERIFY(job->init(8192, Window::BlackmanNuttall));
        QVERIFY(job->init(from, Window::Hann));
        long allocations = 0;
        {
            zvtest::AllocationCounter counter;
            QVERIFY(job->init(size, Window::WINDOW(kind)));
            allocations = counter.count();
        }
        QCOMPARE(allocations, 0L);
        auto fresh = ready(size, Window::WINDOW(kind));
        job->clear();
        const auto signal = tone(size / 8, size, 2 * size + 2 * kBlock);
        std::vector<float> got;
        std::vector<float> want;
        std::vector<float> waterfall;
        feed(*job, signal);
        job->process();
        job->getSpectrum(got, waterfall);
        feed(*fresh, signal);
        fresh->process();
        fresh->getSpectrum(want, waterfall);
        QCOMPARE(int(got.size()), size);
        QCOMPARE(want.size(), got.size());
        QVERIFY(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)) == 0);
    }

    // After a size change the ring holds no fresh window: such a pass shows nothing.
    void sizeChangeWaitsForAFreshWindow()
    {
        auto job = ready(1024);
        feed(*job, tone(10, 1024, 2048));
        job->process();
        std::vector<float> before, w;
        job->getSpectrum(before, w);
        QVERIFY(job->init(2048, Window::Hann));
        QSignalSpy spy(job.get(), &PanSpectrumZavrin2::spectrum);
        const std::vector<COMPLEX> block = tone(10, 2048, kBlock);
        job->addBuffer(block.data(), kBlock); // full is still set from the old size
        job->process();
        QCOMPARE(spy.count(), 0);
        feed(*job, tone(10, 2048, 2048));
        job->process();
        QCOMPARE(spy.count(), 1);
        std::vector<float> after;
        job->getSpectrum(after, w);
        QCOMPARE(peakIndex(after), 10 + 1024);
    }

    void destructionWaitsForThePass()
    {
        auto job = ready(1024);
        feed(*job, tone(4, 1024, 2048));
        std::atomic<bool> entered{false};
        std::atomic<bool> finished{false};
        connect(
            job.get(), &PanSpectrumZavrin2::spectrum, job.get(),
            [&](unsigned int) {
                entered = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                finished = true;
            },
            Qt::DirectConnection);
        PanSpectrumZavrin2* raw = job.get();
        std::thread pass([raw] { raw->process(); });
        QElapsedTimer guard;
        guard.start();
        while (!entered && guard.elapsed() < 5000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QVERIFY(entered);
        job.reset();
        QVERIFY(finished);
        pass.join();
    }

    // A full host queue refuses the pass; the posting thread goes on at once.
    void fullQueueDropsThePass()
    {
        std::atomic<bool> release{false};
        std::atomic<bool> started{false};
        tp::HostThreadPool pool(smallPool(2));
        // Frees the worker before the pool joins it, also when a check fails early.
        struct Releaser
        {
            std::atomic<bool>& flag;
            ~Releaser() { flag = true; }
        } releaser{release};
        pool.post([&] {
            started = true;
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        while (!started)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        auto job = std::make_shared<PanSpectrumZavrin2>(3u, pool);
        QVERIFY(job->init(1024, Window::Hann));
        job->setSendSpectrum(true);
        feed(*job, tone(8, 1024, 2048));
        // The passes run on the pool's threads and emit there: counted atomically, where a
        // QSignalSpy's list would be written there and read here with nothing between.
        std::atomic<int> spectra{0};
        QObject::connect(job.get(), &PanSpectrumZavrin2::spectrum, [&spectra] { ++spectra; });

        QVERIFY(PanSpectrumZavrin2::postProcess(job));
        QVERIFY(PanSpectrumZavrin2::postProcess(job));
        bool thrown = false;
        try {
            pool.post([] {});
        } catch (const std::runtime_error& e) {
            thrown = QString(e.what()) == "thread pool queue is full";
        }
        QVERIFY2(thrown, "the host pool refuses a post to a full queue");

        zvtest::MessageCapture capture;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 50; ++i)
            QVERIFY(!PanSpectrumZavrin2::postProcess(job));
        QVERIFY2(clock.elapsed() < 1000, "posting must not wait for room");
        QCOMPARE(capture.count("thread pool queue is full"), 1);

        release = true;
        QTRY_COMPARE_WITH_TIMEOUT(spectra.load(), 1, 5000);
        // Room again: the next interval's pass goes through.
        feed(*job, tone(8, 1024, 1024));
        bool posted = false;
        for (clock.start(); !posted && clock.elapsed() < 5000;) {
            posted = PanSpectrumZavrin2::postProcess(job);
            if (!posted)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        QVERIFY(posted);
        QTRY_COMPARE_WITH_TIMEOUT(spectra.load(), 2, 5000);
    }
};

QTEST_GUILESS_MAIN(TestPanSpectrum)
#include "test_dsp_panspectrum.moc"
