// Fast-convolution FIR filters: FFT size, overlap-add continuity, splitting, band-pass
// response measured with tones and impulses, refused designs and blocks.
#include <QtTest>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "Dsp/blocks/filters/OverlapAdd.h"
#include "Dsp/blocks/filters/orvxFastFir.h"
#include "support/AlignedAllocationFailure.h"
#include "support/AllocationCounter.h"
#include "support/DspFormulas.h"
#include "support/DspMeasure.h"
#include "support/MessageCapture.h"
#include "vector/tqv.h"

using zvtest::bitIdentical;
using zvtest::Cplx;
using zvtest::randomBlock;

namespace
{

constexpr double kRate = 39062.5;

// Runs the whole signal through the filter in calls of the given sizes, cycling.
template <typename Filter> void runInCalls(Filter& f, std::vector<Cplx>& x, const std::vector<int>& calls)
{
    std::size_t done = 0;
    for (std::size_t i = 0; done < x.size(); ++i) {
        const int len = std::min<int>(calls[i % calls.size()], static_cast<int>(x.size() - done));
        f.process(x.data() + done, len);
        done += len;
    }
}

// Level of a tone after the filter has settled: 12000 samples in blocks of 200, the last
// 8192 measured.
template <typename Filter> double toneGainDb(Filter& f, double hz)
{
    f.clear();
    auto x = zvtest::complexTone(hz / kRate, 12000);
    runInCalls(f, x, { 200 });
    return zvtest::toneLevelDb(x.data() + 3808, 8192, hz / kRate);
}

// The kernel a design applies, from the formulas: the windowed taps divided by m and by N,
// where N is the transform of the whole kernel on one piece (the smallest power of two not
// below taps + length - 1) and m the largest of the 2N real and imaginary parts of the
// taps' N-point spectrum divided by N: signed for the WFM filter, by magnitude for the
// fixed one.
std::vector<Cplx> designedKernel(bool fixed, zvtest::FirKind kind, double f1, double f2, int taps, int length)
{
    int n = 1;
    int order = 0;
    while (n < taps + length - 1) {
        n <<= 1;
        ++order;
    }
    auto h = zvtest::fastFirTaps(kind, f1, f2, taps);
    std::vector<tqv::c64> padded(static_cast<std::size_t>(n), tqv::c64 { 0, 0 }), bins(padded.size());
    for (int t = 0; t < taps; ++t)
        padded[static_cast<std::size_t>(t)] = { h[t].re, h[t].im };
    tqv::FftSetup_C_64fc* plan = nullptr;
    tqv::fftInit_C_64fc(&plan, order);
    tqv::fftFwd_CToC_64fc(padded.data(), bins.data(), plan);
    tqv::fftFree_C_64fc(plan);
    double m = fixed ? 0.0 : bins[0].re;
    for (const tqv::c64& b : bins)
        m = fixed ? std::max({ m, std::fabs(b.re), std::fabs(b.im) }) : std::max({ m, b.re, b.im });
    for (Cplx& c : h)
        c = { c.re / (m * n), c.im / (m * n) };
    return h;
}

// The WFM filter's band-pass kernel for a design.
std::vector<Cplx> bandPassKernel(double low, double high, unsigned taps, unsigned length)
{
    return designedKernel(false, zvtest::FirKind::BandPass, low, high, static_cast<int>(taps), static_cast<int>(length));
}

// y[from..) += the convolution of x[from..to) (zero outside) with h.
void convolveInto(std::vector<Cplx>& y, const std::vector<Cplx>& x, std::size_t from, std::size_t to,
    const std::vector<Cplx>& h)
{
    for (std::size_t n = from; n < y.size(); ++n) {
        double re = 0, im = 0;
        const std::size_t first = n + 1 > h.size() ? std::max(from, n + 1 - h.size()) : from;
        for (std::size_t m = first; m <= n && m < to; ++m) {
            const Cplx a = h[n - m];
            const Cplx b = x[m];
            re += a.re * b.re - a.im * b.im;
            im += a.re * b.im + a.im * b.re;
        }
        y[n].re += re;
        y[n].im += im;
    }
}

} // namespace

class TestFastFir : public QObject
{
    Q_OBJECT

private slots:
    // The one transform of the whole kernel: the smallest power of two that holds a piece
    // convolved with it. The kernel's gain is still set on a transform of that size.
    void fftSizeRule_data()
    {
        QTest::addColumn<unsigned>("taps");
        QTest::addColumn<unsigned>("length");
        QTest::addColumn<unsigned>("size");
        QTest::newRow("1537/200") << 1537u << 200u << 2048u;
        QTest::newRow("500/200") << 500u << 200u << 1024u;
        QTest::newRow("7681/200") << 7681u << 200u << 8192u;
        QTest::newRow("1500/200") << 1500u << 200u << 2048u;
        QTest::newRow("1500/1600") << 1500u << 1600u << 4096u;
        QTest::newRow("exact power 1849/200") << 1849u << 200u << 2048u;
        QTest::newRow("one over 1850/200") << 1850u << 200u << 4096u;
    }
    void fftSizeRule()
    {
        QFETCH(unsigned, taps);
        QFETCH(unsigned, length);
        QFETCH(unsigned, size);
        QCOMPARE(fastFirFftSize(taps, length), size);
    }

    // Which form each kernel runs in and the transform it runs on (fftSize()): the whole
    // kernel in one transform of the size above where that is cheaper, else partitions of
    // whole blocks, each pair of transforms of the smallest power of two that holds a block
    // convolved with one partition. Long kernels on short blocks go in partitions; a
    // kernel that fits a transform twice the block's size, and the receiver's anti-alias
    // filter on its long blocks, stay whole.
    void formChoice_data()
    {
        QTest::addColumn<unsigned>("taps");
        QTest::addColumn<unsigned>("length");
        QTest::addColumn<bool>("split");
        QTest::addColumn<unsigned>("size");
        QTest::newRow("31/200 whole") << 31u << 200u << false << 256u;
        QTest::newRow("300/200 whole") << 300u << 200u << false << 512u;
        QTest::newRow("450/200 split") << 450u << 200u << true << 512u;
        QTest::newRow("500/200 split") << 500u << 200u << true << 512u;
        QTest::newRow("1537/200 split") << 1537u << 200u << true << 512u;
        QTest::newRow("1850/200 split") << 1850u << 200u << true << 512u;
        QTest::newRow("7681/200 split in 800s") << 7681u << 200u << true << 1024u;
        QTest::newRow("1500/1600 whole") << 1500u << 1600u << false << 4096u;
        QTest::newRow("13/4 whole") << 13u << 4u << false << 16u;
    }
    void formChoice()
    {
        QFETCH(unsigned, taps);
        QFETCH(unsigned, length);
        QFETCH(bool, split);
        QFETCH(unsigned, size);
        FastFirWFM f;
        f.setSignalLength(length);
        QVERIFY(f.init(-0.1, 0.1, taps));
        QCOMPARE(f.partitioned(), split);
        QCOMPARE(f.fftSize(), size);
        if (length == 200) {
            orvxFastFir o;
            QVERIFY(o.init(orvxFastFir::FiterType::BandPass, -0.1, 0.1, taps));
            QCOMPARE(o.partitioned(), split);
            QCOMPARE(o.fftSize(), size);
            // A new block length redesigns for it; a kernel shorter than one block is whole.
            f.setSignalLength(1600);
            if (taps < 1600) {
                QCOMPARE(f.fftSize(), fastFirFftSize(taps, 1600));
                QVERIFY(!f.partitioned());
            }
        }
        // Keeping every 8th output needs the whole kernel's transform.
        if (length == 1600) {
            QVERIFY(f.setDecimation(8));
            QVERIFY(!f.partitioned());
            QCOMPARE(f.fftSize(), 4096u);
        }
    }

    // Overlap-add carries the tail correctly: any split gives the output of one call, and
    // that output is the direct convolution of the input with the filter's impulse response.
    void continuityAndReference()
    {
        FastFirWFM f;
        QVERIFY(f.init(-5000 / kRate, 5000 / kRate, 1537));
        std::vector<Cplx> h(2048, Cplx { 0, 0 });
        h[0] = { 1, 0 };
        runInCalls(f, h, { 200 });
        for (std::size_t k = 1537; k < h.size(); ++k)
            QVERIFY2(std::hypot(h[k].re, h[k].im) < 1e-12, "the impulse response is longer than the kernel");

        const auto input = randomBlock(2048, 7);
        auto whole = input;
        f.clear();
        QVERIFY(f.process(whole.data(), 2048));
        auto split = input;
        f.clear();
        runInCalls(f, split, { 200, 201, 1647 });
        QVERIFY2(zvtest::maxAbsDiff(whole, split) < 1e-12,
            qPrintable(QString::number(zvtest::maxAbsDiff(whole, split))));

        double worst = 0.0;
        for (int n = 0; n < 2048; ++n) {
            Cplx y { 0, 0 };
            for (int k = 0; k <= n && k < 1537; ++k) {
                y.re += h[k].re * input[n - k].re - h[k].im * input[n - k].im;
                y.im += h[k].re * input[n - k].im + h[k].im * input[n - k].re;
            }
            worst = std::max({ worst, std::fabs(y.re - whole[n].re), std::fabs(y.im - whole[n].im) });
        }
        QVERIFY2(worst < 1e-9, qPrintable(QString::number(worst)));
    }

    // A block is cut into pieces of the block length; the same pieces in separate calls give
    // bit-identical output.
    void splitting_data()
    {
        QTest::addColumn<bool>("fixed");
        QTest::addColumn<int>("block");
        QTest::addColumn<QList<int>>("pieces");
        QTest::newRow("WFM 201 = 200 + 1") << false << 201 << QList<int> { 200, 1 };
        QTest::newRow("WFM 400 = 200 + 200") << false << 400 << QList<int> { 200, 200 };
        QTest::newRow("WFM 150 one piece") << false << 150 << QList<int> { 150 };
        QTest::newRow("WFM 1647 = 8 x 200 + 47")
            << false << 1647 << QList<int> { 200, 200, 200, 200, 200, 200, 200, 200, 47 };
        QTest::newRow("Fir 200 one piece") << true << 200 << QList<int> { 200 };
        QTest::newRow("Fir 201 = 200 + 1") << true << 201 << QList<int> { 200, 1 };
        QTest::newRow("Fir 450 = 200 + 200 + 50") << true << 450 << QList<int> { 200, 200, 50 };
    }
    void splitting()
    {
        QFETCH(bool, fixed);
        QFETCH(int, block);
        QFETCH(QList<int>, pieces);
        const auto lead = randomBlock(333, 1);
        const auto input = randomBlock(block, 2);
        auto run = [&](const std::vector<int>& calls) {
            auto a = lead;
            auto b = input;
            if (fixed) {
                orvxFastFir o;
                o.init(orvxFastFir::FiterType::BandPass, -0.05, 0.12, 777);
                runInCalls(o, a, { 200 });
                runInCalls(o, b, calls);
            } else {
                FastFirWFM w;
                w.init(-0.05, 0.12, 777);
                runInCalls(w, a, { 200 });
                runInCalls(w, b, calls);
            }
            return b;
        };
        const std::vector<int> separate(pieces.begin(), pieces.end());
        QVERIFY(bitIdentical(run({ block }), run(separate)));
    }

    // Keeping every d-th output inside the filter gives what filtering everything and then
    // keeping every d-th gives, in calls of several pieces, single pieces and short ones, and
    // over the join to the next call.
    void decimatedMatchesFilterThenKeep_data()
    {
        QTest::addColumn<int>("factor");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("taps");
        QTest::addColumn<QList<int>>("calls");
        QTest::newRow("312500 Hz: 8, 1600, 1500 taps")
            << 8 << 1600 << 1500 << QList<int> { 1600, 3200, 800, 1600 };
        QTest::newRow("156250 Hz: 4, 800") << 4 << 800 << 1500 << QList<int> { 800, 8, 792, 2400 };
        QTest::newRow("78125 Hz: 2, 400") << 2 << 400 << 1500 << QList<int> { 400, 400, 1200, 2 };
        QTest::newRow("a kernel shorter than the factor") << 8 << 1600 << 5 << QList<int> { 1600, 16 };
        QTest::newRow("factor 1 is plain filtering") << 1 << 200 << 777 << QList<int> { 200, 450, 1 };
    }
    void decimatedMatchesFilterThenKeep()
    {
        QFETCH(int, factor);
        QFETCH(int, length);
        QFETCH(int, taps);
        QFETCH(QList<int>, calls);
        FastFirWFM full, folded;
        const double edge = 0.5 * 0.96 / factor;
        for (FastFirWFM* f : { &full, &folded }) {
            f->setSignalLength(static_cast<unsigned>(length));
            QVERIFY(f->init(-edge, edge, static_cast<unsigned>(taps)));
        }
        QVERIFY(folded.setDecimation(static_cast<unsigned>(factor)));
        QCOMPARE(folded.decimation(), unsigned(factor));
        int seed = 3;
        for (int n : calls) {
            const auto input = randomBlock(n, seed++);
            auto a = input;
            auto b = input;
            QVERIFY(full.process(a.data(), static_cast<unsigned>(n)));
            QVERIFY(folded.processDecimated(b.data(), static_cast<unsigned>(n)));
            double worst = 0.0;
            for (int k = 0; k < n / factor; ++k)
                worst = std::max(
                    { worst, std::fabs(a[k * factor].re - b[k].re), std::fabs(a[k * factor].im - b[k].im) });
            QVERIFY2(worst < 1e-12, qPrintable(QString::number(worst)));
            // What lies behind the kept outputs is the input as it was.
            for (int k = n / factor; k < n; ++k)
                QVERIFY(bitIdentical({ input[k] }, { b[k] }));
        }
    }

    void decimatedRefusals()
    {
        FastFirWFM f;
        f.setSignalLength(1600);
        QVERIFY(f.init(-0.06, 0.06, 1500));
        zvtest::MessageCapture messages;
        QVERIFY(!f.setDecimation(3));
        QVERIFY(!f.setDecimation(0));
        QCOMPARE(f.decimation(), 1u);
        // 4096 points folded 512 times would leave 8.
        QVERIFY(!f.setDecimation(512));
        QCOMPARE(f.decimation(), 1u);
        QCOMPARE(messages.count("not a power of two"), 2);
        QVERIFY(messages.contains("too few"));
        QVERIFY(f.setDecimation(8));
        auto x = randomBlock(1604, 5);
        const auto before = x;
        QVERIFY(!f.processDecimated(x.data(), 1604)); // not a multiple of 8
        QVERIFY(!f.processDecimated(nullptr, 1600));
        QVERIFY(bitIdentical(x, before));
        // A redesign for a length the factor does not divide keeps the factor, but refuses blocks.
        f.setSignalLength(1500);
        QVERIFY(!f.processDecimated(x.data(), 1600));
        QVERIFY(bitIdentical(x, before));
    }

    // Against a direct convolution, within 1e-12 of the output's peak: long and short
    // kernels, whole and in partitions, calls of irregular lengths (1 up to 16384 samples,
    // pieces that straddle the partitions' blocks), and events between calls: a clear()
    // starts from nothing; a redesign (band, tap count, form or block length) filters the
    // input after it with the new kernel while the tail of the input before it plays out
    // with the old one, as the reference adds them.
    void matchesDirectConvolution_data()
    {
        QTest::addColumn<unsigned>("taps");
        QTest::addColumn<QList<int>>("calls");
        // Events, by the call they come before: 0 none, 1 clear, 2 new band, 3 new tap
        // count (another partition layout: 6001 partitions of 800 for 7681, the whole
        // kernel for 1537), 4 block length 333, 5 back to the first design, 6 a tap count of
        // the same layout (7601).
        QTest::addColumn<QList<int>>("events");
        const QList<int> steady { 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200 };
        const QList<int> ragged { 1, 199, 200, 37, 563, 16384, 200, 7, 1000, 200, 3333, 2 };
        const QList<int> none { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
        QTest::newRow("7681 taps, blocks of 200") << 7681u << steady << none;
        QTest::newRow("7681 taps, ragged calls") << 7681u << ragged << none;
        QTest::newRow("1537 taps, ragged calls") << 1537u << ragged << none;
        QTest::newRow("500 taps, ragged calls") << 500u << ragged << none;
        QTest::newRow("7681 taps, clear, band, taps, length, back")
            << 7681u << ragged << QList<int> { 0, 0, 1, 0, 2, 6, 3, 0, 4, 0, 5, 0 };
        QTest::newRow("1537 taps, whole and split")
            << 1537u << steady << QList<int> { 0, 3, 0, 5, 0, 2, 1, 3, 4, 5, 0, 0 };
        QTest::newRow("1537 taps, split to whole between two blocks")
            << 1537u << steady << QList<int> { 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
        QTest::newRow("1537 taps, a shorter kernel, then clear")
            << 1537u << steady << QList<int> { 0, 0, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0 };
        // A clear when what is still to come lies across the end of the tail's ring (32768
        // samples): before the end, and just after it.
        for (int before : { 163, 164 }) {
            QList<int> many;
            QList<int> clearAt;
            for (int i = 0; i < before + 12; ++i) {
                many << (i == before - 1 ? 168 : 200);
                clearAt << (i == before ? 1 : 0);
            }
            QTest::newRow(qPrintable(QStringLiteral("1537 taps, clear after %1 blocks").arg(before)))
                << 1537u << many << clearAt;
        }
    }
    void matchesDirectConvolution()
    {
        QFETCH(unsigned, taps);
        QFETCH(QList<int>, calls);
        QFETCH(QList<int>, events);
        struct Design {
            double low, high;
            unsigned taps, length;
        };
        const Design first { -5000 / kRate, 5000 / kRate, taps, 200 };
        const Design designs[] = {
            first,
            first, // clear
            { -3000 / kRate, -60 / kRate, taps, 200 },
            { -5000 / kRate, 5000 / kRate, taps == 7681 ? 6001u : 101u, 200 },
            { -5000 / kRate, 5000 / kRate, taps, 333 },
            first,
            { -4000 / kRate, 4500 / kRate, 7601u, 200 },
        };
        int total = 0;
        for (int n : calls)
            total += n;
        const auto x = randomBlock(total, 41);
        std::vector<Cplx> want(static_cast<std::size_t>(total), Cplx { 0, 0 });
        auto got = x;

        FastFirWFM f;
        QVERIFY(f.init(first.low, first.high, first.taps));
        Design current = first;
        std::vector<Cplx> h = bandPassKernel(first.low, first.high, first.taps, first.length);
        std::size_t segment = 0; // where the input of the current kernel starts
        std::size_t done = 0;
        for (int i = 0; i < calls.size(); ++i) {
            const int event = events[i];
            if (event != 0) {
                convolveInto(want, x, segment, done, h);
                segment = done;
                if (event == 1) {
                    f.clear();
                    // Nothing from before the clear reaches later outputs.
                    std::fill(want.begin() + static_cast<std::ptrdiff_t>(done), want.end(), Cplx { 0, 0 });
                } else {
                    current = designs[event];
                    if (current.length != f.signalLength())
                        f.setSignalLength(current.length);
                    QVERIFY(f.init(current.low, current.high, current.taps));
                    h = bandPassKernel(current.low, current.high, current.taps, current.length);
                }
            }
            QVERIFY(f.process(got.data() + done, static_cast<unsigned>(calls[i])));
            done += static_cast<std::size_t>(calls[i]);
        }
        convolveInto(want, x, segment, done, h);
        double peak = 0;
        for (const Cplx& c : want)
            peak = std::max({ peak, std::fabs(c.re), std::fabs(c.im) });
        const double worst = zvtest::maxAbsDiff(want, got);
        QVERIFY2(worst <= 1e-12 * peak, qPrintable(QString("deviation %1 of a peak %2").arg(worst).arg(peak)));
    }

    // The two-phase redesign, as an owner that holds a lock around process() uses it: the
    // design is prepared outside the lock while the filter runs on, then installed under the
    // lock; installing allocates nothing and hands the replaced design back, to be dropped
    // after the lock is let go. The output is the same as with init at the same block, and
    // preparing alone changes nothing. For both filters, within one partition layout, into
    // another and between the whole kernel and partitions.
    void twoPhaseRedesign_data()
    {
        QTest::addColumn<bool>("fixed");
        QTest::addColumn<unsigned>("fromTaps");
        QTest::addColumn<unsigned>("toTaps");
        for (bool fixed : { false, true }) {
            const char* who = fixed ? "Fir" : "WFM";
            QTest::newRow(qPrintable(QString("%1 7681, new band").arg(who))) << fixed << 7681u << 7681u;
            QTest::newRow(qPrintable(QString("%1 7681 to 1537").arg(who))) << fixed << 7681u << 1537u;
            QTest::newRow(qPrintable(QString("%1 101 to 7681").arg(who))) << fixed << 101u << 7681u;
            QTest::newRow(qPrintable(QString("%1 1537 to 101").arg(who))) << fixed << 1537u << 101u;
        }
    }
    void twoPhaseRedesign()
    {
        QFETCH(bool, fixed);
        QFETCH(unsigned, fromTaps);
        QFETCH(unsigned, toTaps);
        constexpr int kBlocks = 120;
        const auto input = randomBlock(200 * kBlocks, 77);
        const double low = -3000 / kRate;
        const double high = -60 / kRate;
        FastFirWFM w;
        orvxFastFir o;
        auto init = [&](unsigned taps, double f1, double f2) {
            return fixed ? o.init(orvxFastFir::FiterType::BandPass, f1, f2, taps) : w.init(f1, f2, taps);
        };
        auto prepare = [&](unsigned taps) {
            return fixed ? o.prepare(orvxFastFir::FiterType::BandPass, low, high, taps) : w.prepare(low, high, taps);
        };
        auto install = [&](std::unique_ptr<FastFirDesign> d) {
            return fixed ? o.install(std::move(d)) : w.install(std::move(d));
        };
        auto process = [&](Cplx* block) {
            if (fixed)
                o.process(block, 200);
            else
                w.process(block, 200);
        };

        // The owner's processing thread filters block after block under its lock, while this
        // (the setter's) thread prepares; the install comes in between two blocks.
        QVERIFY(init(fromTaps, -5000 / kRate, 5000 / kRate));
        auto got = input;
        std::mutex lock;
        std::atomic<int> filtered { 0 };
        std::atomic<bool> installed { false };
        std::thread worker([&] {
            for (int b = 0; b < kBlocks; ++b) {
                // Halfway the worker waits for the install, so that it lands in the stream.
                while (b >= kBlocks / 2 && !installed.load())
                    std::this_thread::yield();
                std::lock_guard<std::mutex> hold(lock);
                process(got.data() + 200 * b);
                filtered.store(b + 1);
            }
        });
        while (filtered.load() < 5)
            std::this_thread::yield();
        auto design = prepare(toTaps);
        QVERIFY(design != nullptr);
        std::unique_ptr<FastFirDesign> old;
        long allocations = 0;
        int at = 0;
        {
            std::lock_guard<std::mutex> hold(lock);
            zvtest::AllocationCounter counter;
            old = install(std::move(design));
            allocations = counter.count();
            at = filtered.load();
        }
        installed.store(true);
        old.reset();
        worker.join();
        QCOMPARE(allocations, 0L);
        QVERIFY2(at < kBlocks, "the worker finished before the install; nothing was shown");

        // The same blocks with init at the same place, on one thread.
        FastFirWFM w2;
        orvxFastFir o2;
        auto want = input;
        auto runRef = [&](int from, int to) {
            for (int b = from; b < to; ++b) {
                if (fixed)
                    o2.process(want.data() + 200 * b, 200);
                else
                    w2.process(want.data() + 200 * b, 200);
            }
        };
        QVERIFY(fixed ? o2.init(orvxFastFir::FiterType::BandPass, -5000 / kRate, 5000 / kRate, fromTaps)
                      : w2.init(-5000 / kRate, 5000 / kRate, fromTaps));
        runRef(0, at);
        // Preparing a design (and dropping it) changes nothing in the running filter.
        auto unused = fixed ? o2.prepare(orvxFastFir::FiterType::LowPass, 0.1, 0.0, 3001) : w2.prepare(0.2, 0.3, 3001);
        QVERIFY(unused != nullptr);
        unused.reset();
        QVERIFY(fixed ? o2.init(orvxFastFir::FiterType::BandPass, low, high, toTaps) : w2.init(low, high, toTaps));
        runRef(at, kBlocks);
        QVERIFY(bitIdentical(want, got));
        // A null design changes nothing and comes back null.
        QVERIFY(install(nullptr) == nullptr);
        QCOMPARE(fixed ? o.fftSize() : w.fftSize(), fixed ? o2.fftSize() : w2.fftSize());
    }

    void bandPass_data()
    {
        QTest::addColumn<bool>("fixed");
        QTest::addColumn<double>("lowHz");
        QTest::addColumn<double>("highHz");
        QTest::addColumn<double>("toneHz");
        QTest::addColumn<double>("minDb");
        QTest::addColumn<double>("maxDb");
        for (bool fixed : { false, true }) {
            const char* who = fixed ? "Fir" : "WFM";
            auto row = [&](const char* name) -> QTestData& {
                return QTest::newRow(qPrintable(QString("%1 %2").arg(who, name))) << fixed;
            };
            row("pass 1 kHz") << -5000.0 << 5000.0 << 1000.0 << -0.2 << 0.2;
            row("pass -4500 Hz") << -5000.0 << 5000.0 << -4500.0 << -0.2 << 0.2;
            // 100 Hz past the edge the Blackman-Nuttall kernel is down some 116 dB.
            row("stop 5100 Hz") << -5000.0 << 5000.0 << 5100.0 << -400.0 << -105.0;
            row("stop -5100 Hz") << -5000.0 << 5000.0 << -5100.0 << -400.0 << -105.0;
            row("stop 5300 Hz") << -5000.0 << 5000.0 << 5300.0 << -400.0 << -80.0;
            row("stop -5300 Hz") << -5000.0 << 5000.0 << -5300.0 << -400.0 << -80.0;
            row("stop 12 kHz") << -5000.0 << 5000.0 << 12000.0 << -400.0 << -80.0;
            row("one-sided pass -1 kHz") << -3000.0 << -60.0 << -1000.0 << -0.2 << 0.2;
            row("one-sided stop +1 kHz") << -3000.0 << -60.0 << 1000.0 << -400.0 << -80.0;
            row("one-sided stop +240 Hz") << -3000.0 << -60.0 << 240.0 << -400.0 << -80.0;
        }
    }
    void bandPass()
    {
        QFETCH(bool, fixed);
        QFETCH(double, lowHz);
        QFETCH(double, highHz);
        QFETCH(double, toneHz);
        QFETCH(double, minDb);
        QFETCH(double, maxDb);
        double db = 0.0;
        if (fixed) {
            orvxFastFir o;
            QVERIFY(o.init(orvxFastFir::FiterType::BandPass, lowHz / kRate, highHz / kRate, 1537));
            db = toneGainDb(o, toneHz);
        } else {
            FastFirWFM w;
            QVERIFY(w.init(lowHz / kRate, highHz / kRate, 1537));
            db = toneGainDb(w, toneHz);
        }
        QVERIFY2(db >= minDb && db <= maxDb, qPrintable(QString("%1 dB").arg(db)));
    }

    // The impulse response is the documented kernel, taps times the Blackman-Nuttall window
    // of the tap count, times one constant, starting at the first output: every kind of both
    // filters, the band-pass ones with a gain of 0 dB at the centre of their band.
    void impulseResponseIsTheKernel_data()
    {
        using zvtest::FirKind;
        QTest::addColumn<bool>("fixed");
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("f1");
        QTest::addColumn<double>("f2");
        QTest::addColumn<int>("taps");
        QTest::newRow("WFM +-5 kHz, 1537") << false << int(FirKind::BandPass) << -5000 / kRate << 5000 / kRate << 1537;
        QTest::newRow("WFM -3000..-60 Hz, 1000") << false << int(FirKind::BandPass) << -3000 / kRate << -60 / kRate << 1000;
        QTest::newRow("Fir band-pass +-5 kHz, 1537") << true << int(FirKind::BandPass) << -5000 / kRate << 5000 / kRate << 1537;
        QTest::newRow("Fir band-pass 65..69 Hz, 1500") << true << int(FirKind::BandPass) << 65 / kRate << 69 / kRate << 1500;
        QTest::newRow("Fir low-pass 0.05, 1001") << true << int(FirKind::LowPass) << 0.05 << 0.0 << 1001;
        QTest::newRow("Fir low-pass 0.1, 300") << true << int(FirKind::LowPass) << 0.1 << 0.0 << 300;
        QTest::newRow("Fir high-pass 0.05, 1001") << true << int(FirKind::HighPass) << 0.05 << 0.0 << 1001;
        QTest::newRow("Fir band-stop 0.05..0.15, 1001") << true << int(FirKind::BandStop) << 0.05 << 0.15 << 1001;
        QTest::newRow("Fir band-stop -0.1..0.02, 500") << true << int(FirKind::BandStop) << -0.1 << 0.02 << 500;
    }
    void impulseResponseIsTheKernel()
    {
        QFETCH(bool, fixed);
        QFETCH(int, kind);
        QFETCH(double, f1);
        QFETCH(double, f2);
        QFETCH(int, taps);
        const int n = taps + 600;
        std::vector<Cplx> y(static_cast<std::size_t>(n), Cplx { 0, 0 });
        y[0] = { 1, 0 };
        if (fixed) {
            orvxFastFir o;
            QVERIFY(o.init(static_cast<orvxFastFir::FiterType>(kind), f1, f2, static_cast<unsigned>(taps)));
            runInCalls(o, y, { 200 });
        } else {
            FastFirWFM w;
            QVERIFY(w.init(f1, f2, static_cast<unsigned>(taps)));
            runInCalls(w, y, { 200 });
        }
        const auto h = zvtest::fastFirTaps(static_cast<zvtest::FirKind>(kind), f1, f2, taps);
        const auto fit = zvtest::fitScale(y.data(), h.data(), taps);
        QVERIFY2(fit.worst < 1e-9, qPrintable(QString("largest deviation from the kernel %1").arg(fit.worst)));
        for (int k = taps; k < n; ++k)
            QVERIFY2(std::hypot(y[k].re, y[k].im) < 1e-12, qPrintable(QString("output %1 after the kernel").arg(k)));
        // (A band narrower than the kernel resolves, 4 Hz in 1500 taps, ends up near, not at, 0 dB.)
        if (kind == int(zvtest::FirKind::BandPass) && (f2 - f1) * taps > 20) {
            const double centre = zvtest::responseDb(y.data(), taps, (f1 + f2) / 2);
            QVERIFY2(std::fabs(centre) < 0.1, qPrintable(QString("%1 dB at the centre").arg(centre)));
        }
    }

    // The kernel's gain is set as it always was, whatever transform the filter runs on: the
    // impulse response is the windowed taps divided by m and by N, where N is the transform
    // of the whole kernel on one piece (the smallest power of two not below taps + piece -
    // 1) and m the largest of the 2N real and imaginary parts of the taps' N-point spectrum
    // (divided by N): signed for the WFM filter, by magnitude for the fixed one.
    void gainSetOnTheWholeKernelTransform_data()
    {
        using zvtest::FirKind;
        QTest::addColumn<bool>("fixed");
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("f1");
        QTest::addColumn<double>("f2");
        QTest::addColumn<int>("taps");
        QTest::addColumn<int>("length");
        QTest::newRow("WFM +-5 kHz, 1537 on 200") << false << int(FirKind::BandPass) << -5000 / kRate << 5000 / kRate << 1537 << 200;
        QTest::newRow("WFM -3000..-60 Hz, 7681 on 200") << false << int(FirKind::BandPass) << -3000 / kRate << -60 / kRate << 7681 << 200;
        QTest::newRow("WFM +-0.06, 1500 on 1600") << false << int(FirKind::BandPass) << -0.06 << 0.06 << 1500 << 1600;
        QTest::newRow("Fir band-pass 300..2700 Hz, 4001") << true << int(FirKind::BandPass) << 300 / kRate << 2700 / kRate << 4001 << 200;
        QTest::newRow("Fir band-stop 0.05..0.15, 1001") << true << int(FirKind::BandStop) << 0.05 << 0.15 << 1001 << 200;
    }
    void gainSetOnTheWholeKernelTransform()
    {
        QFETCH(bool, fixed);
        QFETCH(int, kind);
        QFETCH(double, f1);
        QFETCH(double, f2);
        QFETCH(int, taps);
        QFETCH(int, length);
        const auto want = designedKernel(fixed, static_cast<zvtest::FirKind>(kind), f1, f2, taps, length);
        std::vector<Cplx> y(static_cast<std::size_t>(taps), Cplx { 0, 0 });
        y[0] = { 1, 0 };
        if (fixed) {
            orvxFastFir o;
            QVERIFY(o.init(static_cast<orvxFastFir::FiterType>(kind), f1, f2, static_cast<unsigned>(taps)));
            runInCalls(o, y, { 200 });
        } else {
            FastFirWFM w;
            w.setSignalLength(static_cast<unsigned>(length));
            QVERIFY(w.init(f1, f2, static_cast<unsigned>(taps)));
            runInCalls(w, y, { length });
        }
        double peak = 0, worst = 0;
        for (int t = 0; t < taps; ++t) {
            peak = std::max(peak, std::hypot(want[t].re, want[t].im));
            worst = std::max(worst, std::hypot(y[t].re - want[t].re, y[t].im - want[t].im));
        }
        QVERIFY2(worst < 1e-9 * peak, qPrintable(QString("deviation %1 of a peak %2").arg(worst).arg(peak)));
    }

    // A redesign with the same band mid-stream keeps the overlap: the output goes on as if
    // nothing had happened.
    // A design used where it was not made: copied to another filter (both channels of a
    // receiver run one band), or installed after another design changed the filter's grid.
    // Either filters as a design of its own made at that place would.
    void designUsedElsewhere_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<unsigned>("taps");
        for (unsigned taps : { 1537u, 7681u, 101u }) {
            for (const char* how : { "copy to a running filter", "copy to a new filter", "another grid came in between" })
                QTest::newRow(qPrintable(QStringLiteral("%1, %2 taps").arg(QLatin1String(how)).arg(taps)))
                    << QString::fromLatin1(how) << taps;
        }
    }
    void designUsedElsewhere()
    {
        QFETCH(QString, how);
        QFETCH(unsigned, taps);
        constexpr int kBlocks = 40;
        const auto input = randomBlock(200 * kBlocks, 31);
        const double low = -2700 / kRate;
        const double high = -300 / kRate;
        const bool fresh = how.contains(QLatin1String("new filter"));
        const bool between = how.contains(QLatin1String("between"));

        FastFirWFM source;
        FastFirWFM got;
        FastFirWFM want;
        QVERIFY(source.init(-5000 / kRate, 5000 / kRate, taps));
        if (!fresh) {
            QVERIFY(got.init(-5000 / kRate, 5000 / kRate, taps));
            QVERIFY(want.init(-5000 / kRate, 5000 / kRate, taps));
        }
        auto a = input;
        auto b = input;
        for (int k = 0; k < kBlocks / 2; ++k) {
            got.process(a.data() + 200 * k, 200);
            want.process(b.data() + 200 * k, 200);
        }
        std::unique_ptr<FastFirDesign> design;
        if (between) {
            // Made for the grid the filter has, installed after a design of another length.
            design = got.prepare(low, high, taps);
            QVERIFY(got.init(low, high, taps + 400));
            QVERIFY(want.init(low, high, taps + 400));
        } else {
            const auto made = source.prepare(low, high, taps);
            QVERIFY(made != nullptr);
            design = got.copyOf(*made);
        }
        QVERIFY(design != nullptr);
        got.install(std::move(design));
        QVERIFY(want.init(low, high, taps));
        for (int k = kBlocks / 2; k < kBlocks; ++k) {
            got.process(a.data() + 200 * k, 200);
            want.process(b.data() + 200 * k, 200);
        }
        QVERIFY(bitIdentical(a, b));

        // A filter of another block length does not take the copy.
        FastFirWFM other;
        other.setSignalLength(400);
        const auto made = source.prepare(low, high, taps);
        QVERIFY(other.copyOf(*made) == nullptr);
    }

    // A design made in what an install handed back (prepare's or copyOf's spare) filters as a
    // design made afresh does, bit for bit, whatever the spare held; one whose buffers fit is
    // made without allocating.
    void designMadeInASpare_data()
    {
        QTest::addColumn<bool>("copy");
        QTest::addColumn<unsigned>("taps");
        QTest::addColumn<unsigned>("spareTaps");
        QTest::addColumn<unsigned>("decimation");
        QTest::newRow("a new band, split") << false << 1537u << 1537u << 1u;
        QTest::newRow("a copy, split") << true << 1537u << 1537u << 1u;
        QTest::newRow("a new band, decimating") << false << 1500u << 1500u << 8u;
        QTest::newRow("a copy, decimating") << true << 1500u << 1500u << 8u;
        QTest::newRow("a spare of another grid") << false << 1537u << 7681u << 1u;
    }
    void designMadeInASpare()
    {
        QFETCH(bool, copy);
        QFETCH(unsigned, taps);
        QFETCH(unsigned, spareTaps);
        QFETCH(unsigned, decimation);
        const unsigned length = 200 * decimation;
        constexpr int kPieces = 24;
        FastFirWFM source;
        FastFirWFM got;
        FastFirWFM want;
        for (FastFirWFM* f : { &source, &got, &want }) {
            f->setSignalLength(length);
            QVERIFY(f->setDecimation(decimation));
        }
        // got and want run the same two designs; what got's second install hands back is the
        // spare, holding the first. want's designs are all made afresh.
        const auto fresh = [&want](double low, double high, unsigned n) {
            auto d = want.prepare(low, high, n);
            return d != nullptr && want.install(std::move(d)) != nullptr;
        };
        QVERIFY(got.init(-5000 / kRate, 5000 / kRate, spareTaps));
        QVERIFY(fresh(-5000 / kRate, 5000 / kRate, spareTaps));
        auto spare = got.install(got.prepare(-3000 / kRate, 1000 / kRate, taps));
        QVERIFY(spare != nullptr && spare->kernel != nullptr);
        QVERIFY(fresh(-3000 / kRate, 1000 / kRate, taps));
        auto a = randomBlock(int(length) * kPieces, 57);
        auto b = a;
        const auto run = [&](int from, int to) {
            for (int k = from; k < to; ++k) {
                QVERIFY(got.processDecimated(a.data() + length * k, length));
                QVERIFY(want.processDecimated(b.data() + length * k, length));
            }
        };
        run(0, kPieces / 2);

        const double low = 400 / kRate;
        const double high = 2600 / kRate;
        const auto made = copy ? source.prepare(low, high, taps) : nullptr;
        std::unique_ptr<FastFirDesign> design;
        long allocations = 0;
        {
            const zvtest::AllocationCounter counter;
            design = copy ? got.copyOf(*made, std::move(spare)) : got.prepare(low, high, taps, std::move(spare));
            allocations = counter.count();
        }
        QVERIFY(design != nullptr);
        if (spareTaps == taps)
            QCOMPARE(allocations, 0L);
        got.install(std::move(design));
        QVERIFY(fresh(low, high, taps));
        QCOMPARE(got.taps(), want.taps());
        QCOMPARE(got.fftSize(), want.fftSize());
        run(kPieces / 2, kPieces);
        QVERIFY(bitIdentical(a, b));
    }

    // A design the overlap-add core hands back changes nothing: here one made to take over
    // the running products of its grid, installed after another grid came in, whose own
    // products cannot be made (memory runs out). The filter says it runs what it ran, filters
    // as it did, and the design comes back as it was; it is taken once memory is there again.
    void refusedDesignChangesNothing_data()
    {
        QTest::addColumn<bool>("fixed");
        QTest::addColumn<bool>("designed");
        QTest::newRow("WFM running another grid") << false << true;
        QTest::newRow("WFM never designed") << false << false;
        QTest::newRow("Fir running another grid") << true << true;
        QTest::newRow("Fir never designed") << true << false;
    }
    void refusedDesignChangesNothing()
    {
        QFETCH(bool, fixed);
        QFETCH(bool, designed);
        constexpr unsigned kTaps = 1537; // split: a new band takes over the waiting products
        constexpr unsigned kRunning = 7681; // split on another grid
        constexpr int kBlocks = 40;
        const double low = -2700 / kRate;
        const double high = -300 / kRate;
        FastFirWFM source;
        QVERIFY(source.init(-5000 / kRate, 5000 / kRate, kTaps));
        auto design = source.prepare(low, high, kTaps);
        QVERIFY(design != nullptr);
        const OverlapAddKernel* kernel = design->kernel.get();

        // got is offered the design; want never is.
        FastFirWFM gotW;
        FastFirWFM wantW;
        orvxFastFir gotO;
        orvxFastFir wantO;
        const auto init = [&](FastFirWFM& w, orvxFastFir& o) {
            return fixed ? o.init(orvxFastFir::FiterType::BandPass, -5000 / kRate, 5000 / kRate, kRunning)
                         : w.init(-5000 / kRate, 5000 / kRate, kRunning);
        };
        if (designed) {
            QVERIFY(init(gotW, gotO));
            QVERIFY(init(wantW, wantO));
        }
        const auto input = randomBlock(200 * kBlocks, 43);
        auto got = input;
        auto want = input;
        const auto run = [&](int from, int to) {
            for (int b = from; b < to; ++b) {
                if (fixed) {
                    gotO.process(got.data() + 200 * b, 200);
                    wantO.process(want.data() + 200 * b, 200);
                } else {
                    gotW.process(got.data() + 200 * b, 200);
                    wantW.process(want.data() + 200 * b, 200);
                }
            }
        };
        const auto install = [&](std::unique_ptr<FastFirDesign> d) {
            return fixed ? gotO.install(std::move(d)) : gotW.install(std::move(d));
        };
        const auto describesWant = [&] {
            if (fixed)
                return gotO.isActive() == wantO.isActive() && gotO.fftSize() == wantO.fftSize()
                    && gotO.partitioned() == wantO.partitioned();
            return gotW.taps() == wantW.taps() && gotW.lowEdge() == wantW.lowEdge()
                && gotW.highEdge() == wantW.highEdge() && gotW.fftSize() == wantW.fftSize()
                && gotW.partitioned() == wantW.partitioned();
        };
        run(0, kBlocks / 2);

        std::unique_ptr<FastFirDesign> back;
        long refused = 0;
        {
            zvtest::AlignedAllocationFailure noMemory;
            back = install(std::move(design));
            refused = noMemory.refused();
        }
        QCOMPARE(refused, 1L); // the products it had to make
        QVERIFY(back != nullptr);
        QVERIFY(back->kernel.get() == kernel);
        QCOMPARE(back->taps, kTaps);
        QCOMPARE(back->f1, low);
        QCOMPARE(back->f2, high);
        QVERIFY2(describesWant(), "the filter describes the design it was refused");
        run(kBlocks / 2, kBlocks);
        QVERIFY(bitIdentical(got, want));

        // With memory there again the same design is taken; what comes back describes what ran.
        auto replaced = install(std::move(back));
        QVERIFY(replaced != nullptr);
        QVERIFY(replaced->kernel.get() != kernel);
        if (designed)
            QCOMPARE(replaced->taps, kRunning);
        if (fixed) {
            QVERIFY(gotO.isActive());
            QCOMPARE(gotO.fftSize(), 512u);
        } else {
            QCOMPARE(gotW.taps(), kTaps);
            QCOMPARE(gotW.lowEdge(), low);
            QCOMPARE(gotW.highEdge(), high);
            QCOMPARE(gotW.fftSize(), 512u);
        }
    }

    void redesignKeepsTheOverlap_data()
    {
        QTest::addColumn<bool>("fixed");
        QTest::newRow("WFM") << false;
        QTest::newRow("Fir") << true;
    }
    void redesignKeepsTheOverlap()
    {
        QFETCH(bool, fixed);
        auto x = randomBlock(2000, 21);
        auto y = x;
        auto run = [&](std::vector<Cplx>& v, bool redesign) {
            orvxFastFir o;
            FastFirWFM w;
            auto design = [&] {
                if (fixed)
                    QVERIFY(o.init(orvxFastFir::FiterType::BandPass, -0.1, 0.05, 501));
                else
                    QVERIFY(w.init(-0.1, 0.05, 501));
            };
            design();
            for (int i = 0; i < 2000; i += 200) {
                if (redesign && i == 1000)
                    design();
                if (fixed)
                    o.process(v.data() + i, 200);
                else
                    w.process(v.data() + i, 200);
            }
        };
        run(x, false);
        run(y, true);
        QVERIFY(bitIdentical(x, y));
    }

    void delayIsKernelCentre()
    {
        FastFirWFM w;
        QVERIFY(w.init(-5000 / kRate, 5000 / kRate, 1537));
        std::vector<Cplx> x(2000, Cplx { 0, 0 });
        x[0] = { 1, 0 };
        runInCalls(w, x, { 200 });
        int peak = 0;
        for (int k = 0; k < 2000; ++k)
            if (std::hypot(x[k].re, x[k].im) > std::hypot(x[peak].re, x[peak].im))
                peak = k;
        QCOMPARE(peak, 767);
    }

    void edgesClamped()
    {
        FastFirWFM w;
        QVERIFY(w.init(-0.7, 0.9, 301));
        QCOMPARE(w.lowEdge(), -0.5);
        QCOMPARE(w.highEdge(), 0.5);
        for (double f : { -0.45, 0.0, 0.3, 0.45 }) {
            auto x = zvtest::complexTone(f, 2000);
            runInCalls(w, x, { 200 });
            const double db = zvtest::toneLevelDb(x.data() + 1000, 1000, f);
            QVERIFY2(std::fabs(db) < 0.05, qPrintable(QString("%1 dB at %2").arg(db).arg(f)));
        }
    }

    void refusedBlocks_data()
    {
        QTest::addColumn<bool>("designed");
        QTest::addColumn<int>("n");
        QTest::addColumn<bool>("nullBlock");
        QTest::newRow("before init") << false << 200 << false;
        QTest::newRow("n = 0") << true << 0 << false;
        QTest::newRow("null block") << true << 200 << true;
        QTest::newRow("larger than the buffers") << true << 16385 << false;
    }
    void refusedBlocks()
    {
        QFETCH(bool, designed);
        QFETCH(int, n);
        QFETCH(bool, nullBlock);
        FastFirWFM w;
        if (designed)
            QVERIFY(w.init(-0.1, 0.1, 501));
        auto x = randomBlock(std::max(n, 1), 3);
        const auto before = x;
        QVERIFY(!w.process(nullBlock ? nullptr : x.data(), n));
        QVERIFY(bitIdentical(x, before));
        if (designed) {
            // Nothing reached the accumulator: the next block comes out as from a fresh filter.
            FastFirWFM fresh;
            fresh.init(-0.1, 0.1, 501);
            auto a = randomBlock(200, 4);
            auto b = a;
            w.process(a.data(), 200);
            fresh.process(b.data(), 200);
            QVERIFY(bitIdentical(a, b));
        }
    }

    // A design the buffers or the FFT engine cannot take is refused and the old one runs on.
    void refusedDesigns_data()
    {
        QTest::addColumn<unsigned>("taps");
        QTest::addColumn<unsigned>("length");
        QTest::newRow("taps + 199 > 16384") << 16200u << 200u;
        QTest::newRow("length 16000 with 1537 taps") << 1537u << 16000u;
        QTest::newRow("no taps") << 0u << 200u;
    }
    void refusedDesigns()
    {
        QFETCH(unsigned, taps);
        QFETCH(unsigned, length);
        zvtest::MessageCapture capture;
        FastFirWFM w;
        QVERIFY(w.init(-5000 / kRate, 5000 / kRate, 1537));
        const double before = toneGainDb(w, 1000);
        if (length == 200) {
            QVERIFY(!w.init(-0.2, 0.2, taps));
        } else {
            w.setSignalLength(length);
            QCOMPARE(w.signalLength(), 200u);
        }
        QVERIFY(capture.contains("FastFirWFM::init("));
        QCOMPARE(w.fftSize(), 512u);
        QCOMPARE(w.taps(), 1537u);
        QCOMPARE(w.lowEdge(), -5000 / kRate);
        QCOMPARE(toneGainDb(w, 1000), before);
        QVERIFY(toneGainDb(w, 7000) < -80.0);
    }

    // The largest design the buffers take: a transform of their full size.
    void largestDesignRuns()
    {
        FastFirWFM w;
        QVERIFY(w.init(-0.2, 0.2, 1537));
        w.setSignalLength(16384 - 1536);
        QCOMPARE(w.signalLength(), 16384u - 1536);
        QCOMPARE(w.fftSize(), 16384u);
        const double hz = 1000;
        auto x = zvtest::complexTone(hz / kRate, 4 * 14848);
        runInCalls(w, x, { 14848 });
        QVERIFY(std::abs(zvtest::toneLevelDb(x.data() + 20000, 8192, hz / kRate)) < 0.1);
    }

    // 3 taps on pieces of 4 need 8 points, below what the FFT engine takes.
    void refusedTinyTransform()
    {
        zvtest::MessageCapture capture;
        FastFirWFM w;
        w.setSignalLength(4);
        QCOMPARE(w.signalLength(), 4u);
        QVERIFY(!w.init(-0.2, 0.2, 3));
        QCOMPARE(w.taps(), 0u);
        auto x = randomBlock(4, 9);
        QVERIFY(!w.process(x.data(), 4));
        QVERIFY(w.init(-0.2, 0.2, 13));
        QCOMPARE(w.fftSize(), 16u);
    }

    void fixedKinds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("toneF");
        QTest::addColumn<double>("minDb");
        QTest::addColumn<double>("maxDb");
        QTest::newRow("low-pass passes") << 0 << 0.01 << -0.5 << 0.5;
        QTest::newRow("low-pass stops") << 0 << 0.2 << -400.0 << -70.0;
        QTest::newRow("high-pass passes") << 1 << 0.3 << -0.5 << 0.5;
        QTest::newRow("high-pass stops") << 1 << 0.01 << -400.0 << -70.0;
    }
    void fixedKinds()
    {
        QFETCH(int, kind);
        QFETCH(double, toneF);
        QFETCH(double, minDb);
        QFETCH(double, maxDb);
        orvxFastFir o;
        QVERIFY(o.init(static_cast<orvxFastFir::FiterType>(kind), 0.05, 0.0, 1001));
        const double db = toneGainDb(o, toneF * kRate);
        QVERIFY2(db >= minDb && db <= maxDb, qPrintable(QString("%1 dB").arg(db)));
    }

    void fixedUnknownKindPasses()
    {
        orvxFastFir o;
        auto x = randomBlock(200, 5);
        auto before = x;
        o.process(x.data(), 200);
        QVERIFY2(bitIdentical(x, before), "an undesigned filter must pass blocks");

        QVERIFY(o.init(orvxFastFir::FiterType::BandPass, -0.1, 0.1, 501));
        QVERIFY(o.init(orvxFastFir::FiterType::BandStop, -0.1, 0.1, 501));
        QVERIFY(o.isActive());
        QVERIFY(!o.init(static_cast<orvxFastFir::FiterType>(4), -0.1, 0.1, 501));
        QVERIFY(!o.isActive());
        o.process(x.data(), 200);
        QVERIFY(bitIdentical(x, before));

        // A kernel whose transform would not fit the buffers leaves the filter inactive.
        zvtest::MessageCapture capture;
        QVERIFY(o.init(orvxFastFir::FiterType::BandPass, -0.1, 0.1, 501));
        QVERIFY(!o.init(orvxFastFir::FiterType::BandPass, -0.1, 0.1, 16200));
        QVERIFY(!o.isActive());
        QVERIFY(capture.contains("orvxFastFir::init("));
        o.process(x.data(), 200);
        QVERIFY(bitIdentical(x, before));
    }

    void fixedEmptyBlockLogsCopy()
    {
        zvtest::MessageCapture capture;
        orvxFastFir o;
        QVERIFY(o.init(orvxFastFir::FiterType::BandPass, -0.1, 0.1, 501));
        auto a = randomBlock(200, 6);
        o.process(a.data(), 200);
        o.process(a.data(), 0);
        QCOMPARE(capture.count("FastFir::process("), 1);
        QVERIFY(capture.contains(") : Copy: "));
        o.process(nullptr, 50);
        QCOMPARE(capture.count("FastFir::process("), 2);

        // The accumulator is as it was: the next block matches a filter that saw no empty call.
        orvxFastFir ref;
        ref.init(orvxFastFir::FiterType::BandPass, -0.1, 0.1, 501);
        auto r = randomBlock(200, 6);
        ref.process(r.data(), 200);
        auto b = randomBlock(200, 8);
        auto c = b;
        o.process(b.data(), 200);
        ref.process(c.data(), 200);
        QVERIFY(bitIdentical(b, c));
    }

    void absMax()
    {
        orvxFastFir o;
        std::vector<Cplx> x { { 0.5, -2.5 }, { 1.0, 2.0 }, { -0.1, 0.0 } };
        QCOMPARE(o.absMax(x.data(), 3), 2.5);
        QCOMPARE(o.absMax(x.data(), 0), 0.0);
    }
};

QTEST_GUILESS_MAIN(TestFastFir)
#include "test_dsp_fastfir.moc"
