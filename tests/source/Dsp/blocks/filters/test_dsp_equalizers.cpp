// Receive parametric equaliser and FFT equaliser, measured with tones and impulses.
#include <QtTest>
#include <cstring>
#include <vector>

#include "Dsp/blocks/filters/orvxEqualizer10.h"
#include "Dsp/blocks/filters/orvxIirFilter.h"
#include "support/DspFormulas.h"
#include "support/DspMeasure.h"
#include "support/MessageCapture.h"

using zvtest::bitIdentical;
using zvtest::Cplx;
using zvtest::randomBlock;

namespace
{

constexpr double kRate = 39062.5;
// All FFT-equaliser bands at 0 dB: -2 at the kernel centre, the Hann window's 1.9953 there,
// and the kernel scale 250/1024.
const double kUnityGainDb
    = zvtest::toDb(2.0 * 0.5 * (1 + std::cos(M_PI / 199)) / 0.5011872336272722 * 250.0 / 1024.0);

// Measures the gain at one frequency by sending a tone of amplitude 1 through the block. The first
// 20000 samples let the filters settle and are left out of the measurement. The equaliser keeps
// its memories afterwards, so callers clear it before another measurement that must start fresh.
template <typename Eq> double toneGainDb(Eq& eq, double hz, double rate = kRate, int block = 200)
{
    const int settle = 20000;
    const int measure = 40000;
    auto x = zvtest::complexTone(hz / rate, settle + measure);
    for (int i = 0; i < settle + measure; i += block)
        eq.process(x.data() + i, static_cast<unsigned>(std::min(block, settle + measure - i)));
    return zvtest::toneLevelDb(x.data() + settle, measure, hz / rate);
}

// The list has 18 entries, one per band, so the band must lie in 0..17.
std::vector<int> gainsAt(int band, int db)
{
    std::vector<int> g(18, 0);
    g[band] = db;
    return g;
}

QList<int> fftGains(std::initializer_list<int> g)
{
    return QList<int>(g);
}

// The count is free so that a list of the wrong length can be made as well.
QList<int> filled(int count, int db)
{
    QList<int> g;
    for (int i = 0; i < count; ++i)
        g << db;
    return g;
}

} // namespace

class TestEqualizers : public QObject
{
    Q_OBJECT

private slots:
    // The same samples can be used twice because the first pass must leave them untouched. Process
    // returns true in both cases, on or off, unlike the FFT equaliser, which returns false when
    // off.
    void parametricPassesWhenFlat()
    {
        ParametricEqualizer eq;
        auto x = randomBlock(1000, 1);
        const auto before = x;
        QVERIFY(eq.process(x.data(), 1000));
        QVERIFY2(bitIdentical(x, before), "off");
        eq.setEnable(true);
        QVERIFY(eq.process(x.data(), 1000));
        QVERIFY2(bitIdentical(x, before), "on with all gains 0");
    }

    void parametricBand9()
    {
        ParametricEqualizer eq;
        // Band 9 is centred on 1000 Hz.
        QVERIFY(eq.init(gainsAt(9, 12)));
        eq.setEnable(true);
        const double at1k = toneGainDb(eq, 1000);
        QVERIFY2(std::fabs(at1k - 12.0) < 0.5, qPrintable(QString("%1 dB").arg(at1k)));
        // Clearing drops the ringing of the first tone, which would otherwise leak into the next
        // reading, but leaves the gains in place.
        eq.clear();
        const double at5k = toneGainDb(eq, 5000);
        QVERIFY2(std::fabs(at5k) < 1.0, qPrintable(QString("%1 dB").arg(at5k)));

        // A list of another length is refused and the gains stay.
        QVERIFY(!eq.init(std::vector<int>(17, 3)));
        QVERIFY(!eq.init(std::vector<int>(19, 3)));
        eq.clear();
        QVERIFY(std::fabs(toneGainDb(eq, 1000) - at1k) < 1e-9);
    }

    // Gains and rate set while off take effect at switch-on; off again passes, on restores.
    void parametricGainsWhileOff()
    {
        ParametricEqualizer eq;
        QVERIFY(eq.init(gainsAt(9, 12)));
        // The new rate must reach the filter design: sections still designed for the old rate
        // would have their peak at 1228.8 Hz when run at 48000.
        eq.setSampleRate(48000);
        auto x = randomBlock(500, 2);
        const auto before = x;
        eq.process(x.data(), 500);
        QVERIFY(bitIdentical(x, before));

        eq.setEnable(true);
        const double on = toneGainDb(eq, 1000, 48000);
        QVERIFY2(std::fabs(on - 12.0) < 0.5, qPrintable(QString("%1 dB").arg(on)));
        // Switching off must bring 0 dB while the gains are kept for the next switch-on.
        eq.setEnable(false);
        eq.clear();
        QVERIFY(std::fabs(toneGainDb(eq, 1000, 48000)) < 1e-9);
        eq.setEnable(true);
        eq.clear();
        QVERIFY(std::fabs(toneGainDb(eq, 1000, 48000) - on) < 1e-9);
    }

    void parametricCut()
    {
        ParametricEqualizer eq;
        // Here the block is switched on before the gains arrive, the reverse of the band 9 test,
        // so a design made while running is covered.
        eq.setEnable(true);
        QVERIFY(eq.init(gainsAt(5, -12)));
        const double db = toneGainDb(eq, 250);
        QVERIFY2(std::fabs(db + 12.0) < 0.5, qPrintable(QString("%1 dB").arg(db)));
    }

    void fftFlatIsDelayedImpulse()
    {
        orvxEqualizer10 eq;
        eq.setsampleRate(kRate);
        QVERIFY(eq.init(filled(18, 0)));
        eq.setEnable(true);
        // With no boosted band there is nothing to make headroom for, so the output gain is 1.
        QCOMPARE(eq.outputGain(), 1.0);
        std::vector<Cplx> h(1000, Cplx { 0, 0 });
        h[0] = { 1, 0 };
        for (int i = 0; i < 1000; i += 200)
            QVERIFY(eq.process(h.data() + i, 200));
        // With all bands equal the kernels add up to a single tap at 99. Its size is 2 * 1.9951 *
        // 250 / 1024 = 0.974, and its sign is negative.
        QVERIFY2(std::fabs(h[99].re + 0.974) < 0.001 && std::fabs(h[99].im) < 1e-9,
            qPrintable(QString::number(h[99].re)));
        for (int k = 0; k < 1000; ++k)
            if (k != 99)
                QVERIFY2(std::hypot(h[k].re, h[k].im) < 1e-9, qPrintable(QString::number(k)));
    }

    void fftResponse_data()
    {
        QTest::addColumn<QList<int>>("gains");
        QTest::addColumn<double>("hz");
        QTest::addColumn<double>("expectDb");
        QTest::addColumn<double>("tolDb");
        const QList<int> flat = fftGains({ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 });
        // The boosts add up to 47 dB. The output is lowered by a twelfth of that, 3.92 dB, in
        // every band.
        const QList<int> speech = fftGains({ 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 5, 6, 8, 10, 12, 0 });
        QList<int> cut = flat;
        // Entry 14 covers 4800 to 6800 Hz and its mirror below zero, so 5800 Hz on either side is
        // the middle of the cut. The flat list itself stays unchanged, as this is a copy.
        cut[14] = -20;
        QList<int> narrowCut = flat;
        narrowCut[5] = -20;
        QTest::newRow("flat 1 kHz") << flat << 1000.0 << kUnityGainDb << 0.05;
        QTest::newRow("flat -7 kHz") << flat << -7000.0 << kUnityGainDb << 0.05;
        // The outer bands end at +-rate/2: no overlap doubles the edge of the band.
        QTest::newRow("flat +19400 Hz") << flat << 19400.0 << kUnityGainDb << 0.05;
        QTest::newRow("flat -19400 Hz") << flat << -19400.0 << kUnityGainDb << 0.05;
        // Headroom of -47/12 dB for a band left at 0 dB.
        QTest::newRow("boosts: 16 kHz") << speech << 16000.0 << kUnityGainDb - 47.0 / 12.0 << 0.1;
        QTest::newRow("boosts: -16 kHz") << speech << -16000.0 << kUnityGainDb - 47.0 / 12.0 << 0.1;
        // Band 16 spans 9100 to 13600 Hz and has the boost of 12 dB, from which the common
        // headroom is still taken.
        QTest::newRow("boosts: 11 kHz") << speech << 11000.0 << kUnityGainDb - 47.0 / 12.0 + 12.0 << 0.2;
        QTest::newRow("cut g[14]: 5800 Hz") << cut << 5800.0 << kUnityGainDb - 20.0 << 1.0;
        QTest::newRow("cut g[14]: -5800 Hz") << cut << -5800.0 << kUnityGainDb - 20.0 << 1.0;
        QTest::newRow("cut g[14]: 3 kHz untouched") << cut << 3000.0 << kUnityGainDb << 0.2;
        // 212..300 Hz is narrower than what 200 taps resolve (about 200 Hz): the neighbouring
        // bands leak in and the dip at its centre is about 2 dB, on both sides alike.
        QTest::newRow("cut g[5]: 256 Hz") << narrowCut << 256.0 << kUnityGainDb - 2.1 << 0.3;
        QTest::newRow("cut g[5]: -256 Hz") << narrowCut << -256.0 << kUnityGainDb - 2.1 << 0.3;
    }
    void fftResponse()
    {
        // Negative frequencies are measured too: the samples are complex, so the two sides of the
        // spectrum are separate and must both obey the one gain.
        QFETCH(QList<int>, gains);
        QFETCH(double, hz);
        QFETCH(double, expectDb);
        QFETCH(double, tolDb);
        orvxEqualizer10 eq;
        eq.setsampleRate(kRate);
        QVERIFY(eq.init(gains));
        eq.setEnable(true);
        const double db = toneGainDb(eq, hz);
        QVERIFY2(std::fabs(db - expectDb) <= tolDb,
            qPrintable(QString("%1 dB, expected %2").arg(db).arg(expectDb)));
    }

    void fftOutputGain()
    {
        orvxEqualizer10 eq;
        eq.setsampleRate(kRate);
        QVERIFY(eq.init(fftGains({ 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 5, 6, 8, 10, 12, 0 })));
        // The headroom is the sum of the boosts over 12 in dB, and the division by 20 for
        // amplitude makes 240 in the exponent.
        QCOMPARE(eq.outputGain(), std::pow(10.0, -47.0 / 240.0));
        // Cuts do not count.
        QVERIFY(eq.init(fftGains({ -6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, -9 })));
        QCOMPARE(eq.outputGain(), std::pow(10.0, -3.0 / 240.0));
        // A short list is refused and nothing changes; a longer one is read up to 18.
        zvtest::MessageCapture capture;
        // The capture is created before this call so that the message about the refused list is
        // caught.
        QVERIFY(!eq.init(fftGains({ 12, 12, 12 })));
        QVERIFY(capture.contains("orvxEqualizer10::init("));
        QCOMPARE(eq.outputGain(), std::pow(10.0, -3.0 / 240.0));
        // Nineteen entries of 1 dB count as 18, which shows that the last is not read.
        QVERIFY(eq.init(filled(19, 1)));
        QCOMPARE(eq.outputGain(), std::pow(10.0, -18.0 / 240.0));
    }

    // 1000 samples run as 512 + 488 and are scaled once; counts beyond the buffers are cut
    // into pieces with the same result.
    void fftSplitting_data()
    {
        QTest::addColumn<int>("block");
        QTest::addColumn<QList<int>>("pieces");
        QTest::newRow("1000 = 512 + 488") << 1000 << QList<int> { 512, 488 };
        QTest::newRow("512 one piece") << 512 << QList<int> { 512 };
        QTest::newRow("5000 beyond the buffers")
            << 5000 << QList<int> { 512, 512, 512, 512, 512, 512, 512, 512, 512, 392 };
    }
    void fftSplitting()
    {
        QFETCH(int, block);
        QFETCH(QList<int>, pieces);
        const QList<int> gains = fftGains({ 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 5, 6, 8, 10, 12, 0 });
        // Two equal equalisers get the same samples, one in a single call and the other in the
        // pieces that call is meant to be cut into. Any difference in state or scaling would show
        // in the bits.
        orvxEqualizer10 a;
        orvxEqualizer10 b;
        for (orvxEqualizer10* eq : { &a, &b }) {
            eq->setsampleRate(kRate);
            eq->init(gains);
            eq->setEnable(true);
        }
        auto x = randomBlock(block, 3);
        // The copy must be taken before either equaliser runs, as both work in place.
        auto y = x;
        QVERIFY(a.process(x.data(), static_cast<unsigned>(block)));
        int done = 0;
        for (int p : pieces) {
            QVERIFY(b.process(y.data() + done, static_cast<unsigned>(p)));
            done += p;
        }
        QVERIFY(bitIdentical(x, y));
    }

    void fftDisabled()
    {
        orvxEqualizer10 eq;
        // The reference is never switched off and never sees the block in the middle. If the
        // disabled call touched the overlap left by the first block, the two would differ in the
        // third.
        orvxEqualizer10 ref;
        for (orvxEqualizer10* p : { &eq, &ref }) {
            p->setsampleRate(kRate);
            p->init(fftGains({ 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 5, 6, 8, 10, 12, 0 }));
            p->setEnable(true);
        }
        auto a = randomBlock(200, 4);
        auto a2 = a;
        eq.process(a.data(), 200);
        ref.process(a2.data(), 200);
        eq.setEnable(false);
        auto x = randomBlock(200, 5);
        const auto before = x;
        // A disabled equaliser reports false and leaves the samples alone.
        QVERIFY(!eq.process(x.data(), 200));
        QVERIFY(bitIdentical(x, before));
        eq.setEnable(true);
        auto b = randomBlock(200, 6);
        auto b2 = b;
        eq.process(b.data(), 200);
        ref.process(b2.data(), 200);
        QVERIFY2(bitIdentical(b, b2), "the accumulator moved while disabled");
    }

    // The receive equaliser's layout, band by band: +12 dB at one band gives the impulse
    // response of that band's section alone, designed as documented (a low shelf at 31 Hz,
    // peaks at 63 .. 11200 Hz, a high shelf at 16000 Hz, Q 2); the other sections pass.
    void parametricLayout_data()
    {
        using T = BiQuadFilter::Type;
        QTest::addColumn<int>("band");
        QTest::addColumn<int>("type");
        QTest::addColumn<double>("hz");
        // The peaks belong to bands 1 to 16, so band b takes entry b - 1; bands 0 and 17 are the
        // shelves and have rows of their own.
        const double peaks[] = { 63, 87, 125, 175, 250, 350, 500, 700, 1000, 1400, 2000, 2800, 4000, 5600, 8000, 11200 };
        QTest::newRow("0") << 0 << int(T::LowShelf) << 31.0;
        for (int b = 1; b <= 16; ++b)
            QTest::newRow(qPrintable(QString::number(b))) << b << int(T::Peak) << peaks[b - 1];
        QTest::newRow("17") << 17 << int(T::HighShelf) << 16000.0;
    }
    void parametricLayout()
    {
        QFETCH(int, band);
        QFETCH(int, type);
        QFETCH(double, hz);
        ParametricEqualizer eq;
        QVERIFY(eq.init(gainsAt(band, 12)));
        eq.setEnable(true);
        BiQuadFilter section;
        section.setEnable(true);
        // The section takes its frequency as a fraction of the rate, then the Q and the gain in
        // dB.
        section.init(static_cast<BiQuadFilter::Type>(type), hz / kRate, 2.0, 12.0);
        const int n = 4000;
        std::vector<Cplx> a(n, Cplx { 0, 0 });
        // Both parts carry an impulse, with opposite signs, so a mix-up between them would show.
        a[0] = { 1, -1 };
        auto b = a;
        for (int i = 0; i < n; i += 200) {
            QVERIFY(eq.process(a.data() + i, 200));
            QVERIFY(section.process(b.data() + i, 200, false));
        }
        const double diff = zvtest::maxAbsDiff(a, b);
        // A small tolerance is enough, as the sections at 0 dB should add nothing beyond rounding.
        QVERIFY2(diff < 1e-12, qPrintable(QString("largest difference %1").arg(diff)));
    }

    // A redesign with the same gains mid-stream keeps every section's memories: no click.
    void parametricRedesignKeepsMemories()
    {
        auto x = randomBlock(2000, 11);
        auto y = x;
        // Nearly all bands are in use and boosts and cuts are mixed, so there are many section
        // memories that a redesign could disturb.
        const std::vector<int> gains { 3, -2, 5, 0, 1, -6, 2, 4, -3, 6, 0, -1, 2, 3, -4, 5, 1, -2 };
        for (auto* v : { &x, &y }) {
            // A fresh equaliser for each run means both start with empty memories; only the second
            // is designed again at sample 1000.
            ParametricEqualizer eq;
            QVERIFY(eq.init(gains));
            eq.setEnable(true);
            for (int i = 0; i < 2000; i += 200) {
                if (v == &y && i == 1000)
                    QVERIFY(eq.init(gains));
                eq.process(v->data() + i, 200);
            }
        }
        QVERIFY(bitIdentical(x, y));
    }

    // The FFT equaliser's impulse response is the documented kernel, up to one constant: the
    // 36 band-pass kernels of 200 taps between the band edges, weighted by the band gains,
    // under the 200-point Hann window. The constant is the all-zero design's times the
    // output gain.
    void fftImpulseResponseIsTheKernel()
    {
        // Band edges as documented: the positive bands, mirrored for the negative ones.
        const double edges[19] = { 0, 47, 75, 106, 150, 212, 300, 425, 600, 850, 1200, 1700, 2400, 3400, 4800,
            6800, 9100, 13600, 20000 };
        // Returns 600 samples for a kernel of 200 taps, so that the rest can be checked for
        // silence.
        auto impulseResponse = [](const QList<int>& gains) {
            orvxEqualizer10 eq;
            eq.setsampleRate(kRate);
            eq.init(gains);
            eq.setEnable(true);
            std::vector<Cplx> y(600, Cplx { 0, 0 });
            y[0] = { 1, 0 };
            for (int i = 0; i < 600; i += 200)
                eq.process(y.data() + i, 200);
            return y;
        };
        // Adds up the band kernels directly in the time domain, without any FFT, to have a
        // reference made in another way.
        auto kernel = [&](const QList<int>& g) {
            std::vector<Cplx> h(200, Cplx { 0, 0 });
            for (int t = 0; t < 18; ++t) {
                for (int side : { -1, 1 }) {
                    // Band 18 + t spans edges[t] .. edges[t + 1]; band 17 - t its mirror.
                    const double lo = side > 0 ? edges[t] : -edges[t + 1];
                    const double hi = side > 0 ? edges[t + 1] : -edges[t];
                    // The outermost edge of 20000 Hz lies beyond half the rate, 19531.25 Hz, so it
                    // is cut there and becomes 0.5 as a fraction of the rate. Without this the
                    // outer bands would wrap round and overlap.
                    const double a = std::max(lo, -kRate / 2) / kRate;
                    const double c = std::min(hi, kRate / 2) / kRate;
                    // Both the positive band and its mirror take the same gain.
                    const double gain = std::pow(10.0, g[t] / 20.0);
                    const auto band = zvtest::fastFirTaps(zvtest::FirKind::BandPass, a, c, 200, false);
                    for (int k = 0; k < 200; ++k) {
                        h[static_cast<std::size_t>(k)].re += gain * band[static_cast<std::size_t>(k)].re;
                        h[static_cast<std::size_t>(k)].im += gain * band[static_cast<std::size_t>(k)].im;
                    }
                }
            }
            for (int k = 0; k < 200; ++k) {
                // Dividing by 199 puts the window's zeros exactly on the first and last tap.
                const double w = (0.5 - 0.5 * std::cos(2 * M_PI * k / 199)) / 0.5011872336272722;
                h[static_cast<std::size_t>(k)] = { h[static_cast<std::size_t>(k)].re * w, h[static_cast<std::size_t>(k)].im * w };
            }
            return h;
        };
        const QList<int> flat = filled(18, 0);
        // The fit finds the one factor between measured and computed response. The flat design
        // gives its value without any headroom, for use as the reference below.
        const auto flatFit = zvtest::fitScale(impulseResponse(flat).data(), kernel(flat).data(), 200);
        QVERIFY2(flatFit.worst < 1e-9, qPrintable(QString::number(flatFit.worst)));
        const QList<int> gains = fftGains({ 3, -4, 5, -6, 2, -3, 4, -5, 6, -2, 3, -4, 5, -6, 2, -3, 4, -5 });
        // Only the boosts are added: they make 34 dB, so the factor is 10^(-34/240), about 0.722.
        const double outputGain = std::pow(10.0, -(3 + 5 + 2 + 4 + 6 + 3 + 5 + 2 + 4) / 240.0);
        const auto y = impulseResponse(gains);
        const auto fit = zvtest::fitScale(y.data(), kernel(gains).data(), 200);
        QVERIFY2(fit.worst < 1e-9, qPrintable(QString("largest deviation from the kernel %1").arg(fit.worst)));
        // The factor must change by the output gain alone and have no imaginary part, so the band
        // gains bring in no phase turn.
        QVERIFY(std::fabs(fit.scale.re - flatFit.scale.re * outputGain) < 1e-12 && std::fabs(fit.scale.im) < 1e-12);
        // Anything after the 200 taps would mean that the block convolution wraps round or adds
        // its overlap in the wrong place.
        for (int k = 200; k < 600; ++k)
            QVERIFY(std::hypot(y[static_cast<std::size_t>(k)].re, y[static_cast<std::size_t>(k)].im) < 1e-12);
    }

    // A redesign with the same gains mid-stream keeps the overlap accumulator.
    void fftRedesignKeepsTheOverlap()
    {
        auto x = randomBlock(2000, 12);
        auto y = x;
        const QList<int> gains = fftGains({ 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 5, 6, 8, 10, 12, 0 });
        // Each run has an equaliser of its own; the one for y sets rate and gains again halfway,
        // with the same values.
        for (auto* v : { &x, &y }) {
            orvxEqualizer10 eq;
            eq.setsampleRate(kRate);
            eq.init(gains);
            eq.setEnable(true);
            for (int i = 0; i < 2000; i += 200) {
                if (v == &y && i == 1000) {
                    // Both calls are repeated, since either could lead to a new design. Losing the
                    // stored overlap here would cut off the tail of the previous block and change
                    // the bits.
                    eq.setsampleRate(kRate);
                    eq.init(gains);
                }
                eq.process(v->data() + i, 200);
            }
        }
        QVERIFY(bitIdentical(x, y));
    }

    // The table holds 72 values for 36 bands: entry b is the lower edge of a band and entry b + 36
    // its upper edge. Band 17 runs from -47 to 0 and band 18 from 0 to 47.
    void eqFreqTable()
    {
        QCOMPARE(EqFreq[0], -20000);
        QCOMPARE(EqFreq[36], -13600);
        QCOMPARE(EqFreq[17], -47);
        QCOMPARE(EqFreq[36 + 17], 0);
        QCOMPARE(EqFreq[18], 0);
        QCOMPARE(EqFreq[36 + 18], 47);
        QCOMPARE(EqFreq[35], 13600);
        QCOMPARE(EqFreq[71], 20000);
        // The loop stops at 34, because band 35 has no band above it and entry 36 already belongs
        // to the upper edges. The mirrored pair of 35 and 36 is covered by the fixed values above.
        for (int b = 0; b < 35; ++b) {
            QCOMPARE(EqFreq[b + 36], EqFreq[b + 1]); // contiguous
            QCOMPARE(EqFreq[b], -EqFreq[71 - b]); // mirrored
        }
    }
};

QTEST_GUILESS_MAIN(TestEqualizers)
#include "test_dsp_equalizers.moc"
