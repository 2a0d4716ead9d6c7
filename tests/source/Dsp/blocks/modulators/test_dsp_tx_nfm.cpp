/*
 * Drives the FM modulator with known audio and recovers the instantaneous frequency from its
 * output to see which audio reached the phase integrator, and at what level. The modulator
 * overwrites its input, so the helpers build a signal, modulate it in blocks and demodulate the
 * same vector. Demodulated values are normally scaled by the phase step, which makes 1.0 the full
 * deviation and lets tone levels be compared directly with audio amplitudes. Level checks skip the
 * start, where filters are still filling.
 */
#include <QtTest>

#include <cmath>
#include <vector>

#include "Dsp/blocks/DspTypes.h"
#include "Dsp/blocks/modulators/ModulatorNFM.h"
#include "support/DspMeasure.h"

namespace
{
constexpr double kRate = 39062.5;
constexpr unsigned kBlock = 200;
constexpr int kDelay = 349; // the deviation filter's lag: taps / 2 - 1

// Audio in the imaginary part, which is what the modulator integrates.
std::vector<COMPLEX> audio(int n, double hz, double amplitude)
{
    std::vector<COMPLEX> x(n);
    for (int k = 0; k < n; ++k) {
        const double v = amplitude * std::sin(2 * M_PI * hz / kRate * k);
        x[k] = { v, v };
    }
    return x;
}

// The last block may be short: 39062 samples give 195 blocks of 200 and one of 62. State lives in
// the modulator, so successive calls continue one signal.
void modulate(ModulatorNFM& m, std::vector<COMPLEX>& x)
{
    for (std::size_t done = 0; done < x.size(); done += kBlock)
        m.process(x.data() + done, std::min<std::size_t>(kBlock, x.size() - done));
}

// Instantaneous frequency of the output in units of full-scale audio (k per sample).
std::vector<COMPLEX> demodulate(const std::vector<COMPLEX>& y, double k)
{
    std::vector<COMPLEX> a(y.size(), COMPLEX { 0, 0 });
    for (std::size_t i = 1; i < y.size(); ++i) {
        const double re = y[i].re * y[i - 1].re + y[i].im * y[i - 1].im;
        const double im = y[i].im * y[i - 1].re - y[i].re * y[i - 1].im;
        const double v = std::atan2(im, re) / k;
        a[i] = { v, v };
    }
    return a;
}

// Turns the measured decibels back into a linear amplitude, so results read in the same units as
// the audio.
double level(const std::vector<COMPLEX>& a, double hz, int skip)
{
    return std::pow(10.0, zvtest::realToneLevelDb(a.data() + skip, int(a.size()) - skip, hz / kRate) / 20);
}

// The speech equaliser's headroom gain, -47/12 dB, scales low audio.
const double kSpeechGain = std::pow(10.0, -47.0 / 12 / 20);
} // namespace

class TestDspTxNfm : public QObject
{
    Q_OBJECT
private slots:
    void construction()
    {
        ModulatorNFM m;
        QCOMPARE(m.deviation(), 6250.0);
        // The phase advance per sample at full deviation: 2 pi * 6250 / 39062.5 = 2 pi * 0.16.
        QCOMPARE(m.phaseStep(), 1.0053096491487337);
        QCOMPARE(m.bandTaps(), 500);
        QCOMPARE(m.bandLow(), -8500 / kRate);
        QCOMPARE(m.bandHigh(), 8500 / kRate);
        QCOMPARE(m.ctcssLevel(), 0.15);
        m.setToneCTCSS(42);
        // The expected value is widened from float because 254.1 has no exact binary form, and the
        // float's error is larger than QCOMPARE's tolerance for doubles. An index of -1 gives 67.0
        // Hz.
        QCOMPARE(m.ctcssFrequency(), double(254.1f));
        m.setToneCTCSS(-1);
        QCOMPARE(m.ctcssFrequency(), double(67.0f));
    }

    void silenceGivesConstantCarrier_data()
    {
        QTest::addColumn<bool>("ctcss");
        QTest::newRow("ctcss off") << false;
        QTest::newRow("ctcss at level 0") << true;
    }
    void silenceGivesConstantCarrier()
    {
        QFETCH(bool, ctcss);
        ModulatorNFM m;
        m.setEnableCTCSS(ctcss);
        // With the tone at level 0, enabling CTCSS must not move the carrier either.
        m.setLevelCTCSS(0);
        std::vector<COMPLEX> x(4000, COMPLEX { 0, 0 });
        modulate(m, x);
        for (int k = 1000; k < 4000; ++k) {
            // Each sample is compared with one reference and not with its neighbour, so a slow
            // phase drift would add up and show.
            QVERIFY(std::fabs(x[k].re - x[1000].re) < 1e-9 && std::fabs(x[k].im - x[1000].im) < 1e-9);
        }
        QVERIFY(std::fabs(std::hypot(x[1000].re, x[1000].im) - 1.0) < 0.01);
    }

    // The offset is the deviation times the audio that reaches the integrator: the speech
    // equaliser's response at 0 Hz, about -47/12 dB (its FIR turns the sign over).
    void constantAudioIsFrequencyOffset()
    {
        double offset[2];
        const double deviation[2] = { 6250, 12500 };
        for (int i = 0; i < 2; ++i) {
            ModulatorNFM m;
            m.setDiviation(deviation[i]);
            std::vector<COMPLEX> x(8000, COMPLEX { 0, 1.0 });
            modulate(m, x);
            // Scaling by one sample's worth of radians per hertz gives results in Hz, which do not
            // depend on the deviation set. That makes the two runs comparable.
            const auto a = demodulate(x, 2 * M_PI / kRate); // in Hz
            offset[i] = a[7000].re;
            for (int k = 3000; k < 8000; k += 50)
                QVERIFY2(std::fabs(a[k].re - offset[i]) < 1e-6 * deviation[i], qPrintable(QString::number(a[k].re)));
        }
        // The target is 12500 * 0.637, about 7963 Hz, within 5 percent. Only the magnitude is
        // compared because the sign is inverted.
        QVERIFY2(std::fabs(std::fabs(offset[1]) - 12500 * kSpeechGain) < 0.05 * 12500 * kSpeechGain,
            qPrintable(QString::number(offset[1])));
        // Doubling the deviation doubles the offset far more precisely than the gain itself is
        // known, since the filter response cancels in the ratio.
        QVERIFY(std::fabs(offset[1] / offset[0] - 2.0) < 1e-9);
    }

    void spectrumStaysWithinDeviation()
    {
        ModulatorNFM m;
        m.setDiviation(6250);
        const int n = 4096, start = 8000;
        auto x = audio(start + n, 1000, 1.0);
        // Leaves the imaginary part as the only drive.
        for (COMPLEX& s : x)
            s.re = 0;
        modulate(m, x);
        // Blackman-Harris window (sidelobes below -92 dB), power per DFT bin.
        std::vector<double> power(n);
        double total = 0;
        // A direct DFT with bins 39062.5 / 4096, about 9.54 Hz, apart. It starts at sample 8000,
        // well after start-up.
        for (int b = 0; b < n; ++b) {
            double re = 0, im = 0;
            for (int k = 0; k < n; ++k) {
                const double t = 2 * M_PI * k / (n - 1);
                const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
                const double ph = -2 * M_PI * double(b) * k / n;
                const COMPLEX& s = x[start + k];
                re += w * (s.re * std::cos(ph) - s.im * std::sin(ph));
                im += w * (s.re * std::sin(ph) + s.im * std::cos(ph));
            }
            power[b] = re * re + im * im;
            total += power[b];
        }
        double worst = 0;
        for (int b = 0; b < n; ++b) {
            // Bins in the upper half stand for negative frequencies: bin 4095 is about -9.54 Hz.
            const double hz = (b < n / 2 ? b : b - n) * kRate / n;
            // The limit is the deviation plus the audio frequency, 7250 Hz on either side. The
            // figure is the strongest single bin beyond it relative to the total power, not the
            // sum of those bins.
            if (std::fabs(hz) > 6250 + 1000)
                worst = std::max(worst, power[b] / total);
        }
        QVERIFY2(10 * std::log10(worst) < -60, qPrintable(QString::number(10 * std::log10(worst))));
    }

    void ctcssReplacesLowAudio()
    {
        ModulatorNFM m;
        m.setEnableCTCSS(true);
        m.setToneCTCSS(12);
        m.setLevelCTCSS(15);
        QCOMPARE(m.ctcssFrequency(), 100.0);
        // Two seconds of signal, with 150 Hz audio that has to give way to the tone and, added
        // below to the imaginary part only, 1000 Hz speech that has to stay.
        auto x = audio(78125, 150, 0.5);
        auto speech = audio(78125, 1000, 0.3);
        for (int k = 0; k < 78125; ++k)
            x[k].im += speech[k].im;
        modulate(m, x);
        const auto a = demodulate(x, m.phaseStep());
        const int skip = 20000;
        const double tone = level(a, 100, skip);
        // A level setting of 15 means 0.15, and the mix halves it: 0.15 * 0.5 = 0.075.
        QVERIFY2(std::fabs(tone - 0.075) < 0.075 * 0.03, qPrintable(QString::number(tone)));
        QVERIFY2(level(a, 150, skip) < 0.002, qPrintable(QString::number(level(a, 150, skip))));
        // Speech above 300 Hz stays, halved (0.3, with the equaliser's gain near 1 kHz).
        const double voice = level(a, 1000, skip);
        // Between about 0.096 and 0.15: the equaliser's gain at 1 kHz must lie above its
        // low-frequency gain and below one.
        QVERIFY2(voice > 0.3 * 0.5 * kSpeechGain && voice < 0.3 * 0.5, qPrintable(QString::number(voice)));
    }

    void burstReplacesAudio()
    {
        ModulatorNFM m;
        m.setBurstToneEnable(true);
        auto x = audio(39062, 1000, 0.8);
        modulate(m, x);
        const auto a = demodulate(x, m.phaseStep());
        QVERIFY(std::fabs(level(a, 1750, 4000) - 0.5) < 0.01);
        QVERIFY2(level(a, 1000, 4000) < 1e-3, qPrintable(QString::number(level(a, 1000, 4000))));
    }

    void burstOffFadesAudioBack()
    {
        ModulatorNFM m;
        m.setBurstToneEnable(true);
        std::vector<COMPLEX> on(4000, COMPLEX { 0, 1.0 });
        modulate(m, on);
        m.setBurstToneEnable(false);
        // Switching off does not drop the burst at once; its weight is still 1 until samples are
        // processed.
        QCOMPARE(m.burstLevel(), 1.0);
        std::vector<COMPLEX> off(8000, COMPLEX { 0, 1.0 });
        modulate(m, off);
        const double after = m.burstLevel();
        // The weight shrinks by 0.98 per sample and passes 1e-6 after about 684 samples, long
        // before the 8000 end.
        QVERIFY(after < 1e-6);
        // Switching off again must not restart the fade.
        m.setBurstToneEnable(false);
        QCOMPARE(m.burstLevel(), after);

        // Read the audio share from the output's instantaneous frequency, past the filter's lag.
        std::vector<COMPLEX> joined(on.end() - 1000, on.end());
        joined.insert(joined.end(), off.begin(), off.end());
        const auto a = demodulate(joined, m.phaseStep());
        // 5000 samples after the switch the fade is complete. Dividing by this value later removes
        // both the filter gain and its sign, leaving the audio's share alone.
        const double settled = a[1000 + 5000].re;
        QVERIFY(std::fabs(std::fabs(settled) - kSpeechGain) < 0.05 * kSpeechGain);
        // The filter rings for a few samples where the burst stops; past them the audio's
        // share follows 1 - 0.98^i, about half at the 35th sample.
        double sq = 0;
        for (int d = 5; d < 120; ++d) {
            // At d = 0 the share is 0, and at d = 34 it is 1 - 0.98^34, about 0.497. The lag is
            // added because the filter delays the change by kDelay samples.
            const double e = a[1000 + kDelay + d].re / settled - (1 - std::pow(0.98, d));
            sq += e * e;
        }
        QVERIFY2(std::sqrt(sq / 115) < 0.02, qPrintable(QString::number(std::sqrt(sq / 115))));
        const double at35 = a[1000 + kDelay + 34].re / settled;
        QVERIFY2(std::fabs(at35 - 0.5) < 0.05, qPrintable(QString::number(at35)));

        // The first sample after the switch is weighted wholly to the (zeroed) burst.
        ModulatorNFM once;
        once.setBurstToneEnable(true);
        once.setBurstToneEnable(false);
        COMPLEX one { 0.0, 1.0 };
        once.process(&one, 1);
        // One sample moves the weight from 1 to 0.98, so the decay is applied once per sample.
        QCOMPARE(once.burstLevel(), 0.98);
    }

    void longBlocksEqualChunks()
    {
        ModulatorNFM whole, parts;
        for (ModulatorNFM* m : { &whole, &parts }) {
            m->setEnableCTCSS(true);
            m->setToneCTCSS(20);
            // On and off before the first sample starts the fade at once, so it is part of the
            // state that has to survive the block boundaries.
            m->setBurstToneEnable(true);
            m->setBurstToneEnable(false); // the audio fades back in across the blocks
        }
        const auto in = audio(10000, 700, 0.6);
        auto w = in, p = in;
        whole.process(w.data(), 10000);
        unsigned done = 0;
        // The pieces add up to the same 10000 samples. Tone phase, filter memory, fade and carrier
        // phase must all carry over for the results to agree.
        for (unsigned n : { 4096u, 4096u, 1808u }) {
            parts.process(p.data() + done, n);
            done += n;
        }
        QVERIFY2(zvtest::maxAbsDiff(w, p) <= 1e-12, qPrintable(QString::number(zvtest::maxAbsDiff(w, p))));
    }

    void clearRestartsAndKeepsSettings()
    {
        ModulatorNFM used, fresh;
        for (ModulatorNFM* m : { &used, &fresh }) {
            m->setDiviation(12500);
            m->setEnableCTCSS(true);
            m->setToneCTCSS(5);
        }
        auto warm = audio(3000, 800, 0.7);
        modulate(used, warm);
        // Stale filter memory, tone phase or carrier phase would show from the first samples,
        // which are compared too. Lost settings would show as well, since the fresh instance has
        // the same deviation and CTCSS tone.
        used.clear();
        auto a = audio(3000, 1200, 0.4), b = a;
        modulate(used, a);
        modulate(fresh, b);
        QVERIFY(zvtest::maxAbsDiff(a, b) < 1e-12);
        QCOMPARE(used.deviation(), 12500.0);
    }
};

QTEST_GUILESS_MAIN(TestDspTxNfm)
#include "test_dsp_tx_nfm.moc"
