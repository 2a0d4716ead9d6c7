/*
 * Checks the tone generator and the receive mixer by comparing their output samples with values
 * worked out by formula. The tone cases cover amplitude, phase continuity and long-term drift. The
 * mixer cases follow the signal through summing, the gliding volume, the limiter and the clipper.
 * Both objects carry state from one call to the next, so many cases first feed blocks just to let
 * the volume settle, and the order of calls within a case matters.
 */
#include <QtTest>

#include <QVector>
#include <cmath>
#include <random>
#include <vector>

#include "Dsp/blocks/DspTypes.h"
#include "Dsp/receiver/orvxMixer.h"
#include "Dsp/transmitter/orvxTone.h"
#include "support/DspMeasure.h"

using tq::Zavrin2::orvxTone;

namespace
{
// Samples per second. Measurements take frequency as a fraction of it: 1000 Hz is 0.0256 turns per
// sample.
constexpr double kRate = 39062.5;

std::vector<COMPLEX> ones(unsigned n, double v = 1.0)
{
    return std::vector<COMPLEX>(n, COMPLEX { v, v });
}

// Output of one constant input through the mixer: the gain per sample.
std::vector<COMPLEX> mixOnce(orvxMixerZavrin2& m, unsigned n, double v = 0.1)
{
    auto in = ones(n, v);
    std::vector<COMPLEX> out(n);
    COMPLEX* inputs[1] = { in.data() };
    m.process(inputs, out.data(), n, 1);
    return out;
}
} // namespace

class TestDspTxToneMixer : public QObject
{
    Q_OBJECT
private slots:
    void toneDefaultsAndModes()
    {
        orvxTone tone;
        QVERIFY(!tone.enable());
        auto block = zvtest::randomBlock(300, 5);
        const auto before = block;
        tone.process(block.data(), block.size());
        QVERIFY(zvtest::bitIdentical(block, before));

        tone.setEnable(true);
        // One second of signal, so tones 100 Hz apart are well separated when each level is
        // measured.
        std::vector<COMPLEX> x(39063);
        tone.process(x.data(), x.size());
        double peak = 0;
        for (const COMPLEX& s : x)
            peak = std::max(peak, std::hypot(s.re, s.im));
        // Two tones of amplitude 0.5 reach 1.0 together where their phases meet.
        QVERIFY(std::fabs(peak - 1.0) < 1e-6);
        QVERIFY(std::fabs(zvtest::toneLevelDb(x.data(), 39062, 1000 / kRate) - zvtest::toDb(0.5)) < 0.01);
        QVERIFY(std::fabs(zvtest::toneLevelDb(x.data(), 39062, 1100 / kRate) - zvtest::toDb(0.5)) < 0.01);

        tone.setEnableTone2(false);
        // With the second tone off, the first one alone must fill the full amplitude: every sample
        // has magnitude 1, not 0.5.
        tone.process(x.data(), 2000);
        for (int k = 0; k < 2000; ++k)
            QVERIFY(std::fabs(std::hypot(x[k].re, x[k].im) - 1.0) < 1e-12);
    }

    void toneFrequencyChangeIsContinuous()
    {
        orvxTone tone;
        tone.setEnable(true);
        tone.setEnableTone2(false);
        std::vector<COMPLEX> a(101), b(100);
        tone.process(a.data(), 101);
        tone.setFreq1(3000);
        tone.process(b.data(), 100);
        // The first sample after the change continues the old phase step exactly.
        const double step1 = 2 * M_PI * 1000 / kRate;
        // Samples 0 to 100 have used phases of 0 to 100 steps, so the next one stands at 101 old
        // steps. The new frequency shows only from b[0] to b[1].
        const double expected = 101 * step1;
        QVERIFY(std::fabs(b[0].re - std::cos(expected)) < 1e-12);
        QVERIFY(std::fabs(b[0].im - std::sin(expected)) < 1e-12);
        // The cross and dot products of the two samples give the angle between them, free of the
        // absolute phase; 3000 Hz is about 0.4825 radians per sample.
        const double step = std::atan2(b[1].im * b[0].re - b[1].re * b[0].im, b[1].re * b[0].re + b[1].im * b[0].im);
        QVERIFY(std::fabs(step - 2 * M_PI * 3000 / kRate) < 1e-12);
    }

    void toneStaysExactForHours()
    {
        // 1000 Hz at 39062.5 Hz is 16/625 of a turn per sample: exact reference by integers.
        orvxTone tone;
        tone.setEnable(true);
        tone.setEnableTone2(false);
        // Blocks of 200, as the hub gives them.
        const long block = 200;
        std::vector<COMPLEX> x(block);
        // Ten million samples are 256 s of signal at this rate.
        const long total = 10000000;
        double worst = 0;
        for (long done = 0; done < total; done += block) {
            tone.process(x.data(), block);
            // Compares only the first block of each million samples and the very last block; the
            // others just advance the generator.
            if (done % 1000000 != 0 && done + block < total)
                continue;
            for (long i = 0; i < block; ++i) {
                const long k = done + i;
                // The remainder is taken in integers, so the reference phase stays below one turn
                // and gathers no rounding error: k = 40 gives 640 % 625 = 15, that is 15/625 of a
                // turn.
                const double phase = 2 * M_PI * double((16 * k) % 625) / 625.0;
                worst = std::max({ worst, std::fabs(x[i].re - std::cos(phase)), std::fabs(x[i].im - std::sin(phase)) });
            }
        }
        QVERIFY2(worst < 1e-9, qPrintable(QString::number(worst)));
    }

    void mixerFadeIn()
    {
        orvxMixerZavrin2 m;
        auto out = mixOnce(m, 100, 0.1);
        // A new mixer glides from 0 towards 1. The first gain is a single step, 1 -
        // 0.999488115310669, so an input of 0.1 leaves as about 0.00005.
        QVERIFY(std::fabs(out[0].re / 0.1 - 0.0005118846893310547) < 1e-9);
        QVERIFY(out[1].re > out[0].re);
    }

    void mixerVolumeStep()
    {
        orvxMixerZavrin2 m;
        // The single-precision glide stalls about 6e-5 short of its target, never becoming
        // fuzzily equal: from then on the ramp repeats one gain.
        for (int i = 0; i < 10; ++i)
            mixOnce(m, 4096);
        QVERIFY(std::fabs(m.currentVolume() - 1.0f) < 1e-4f);
        m.setVolume(0.5);
        auto out = mixOnce(m, 1953);
        // 1953 samples are 50 ms, one time constant of the glide. The distance from 1 to 0.5 has
        // then shrunk by a factor e, giving a gain of about 0.684.
        const double g = out[1952].re / 0.1;
        QVERIFY2(std::fabs(g - (0.5 + 0.5 * std::exp(-1.0))) < 2e-3, qPrintable(QString::number(g)));
        // Settled: every sample has the same gain.
        for (int i = 0; i < 20; ++i)
            mixOnce(m, 4096);
        auto flat = mixOnce(m, 300);
        for (const COMPLEX& s : flat)
            QCOMPARE(s.re, flat[0].re);
        // The tolerance leaves room for the glide stopping slightly short of 0.5.
        QVERIFY(std::fabs(flat[0].re / 0.1 - 0.5) < 2e-4);

        // Towards 0 the gain decays exponentially, never jumping.
        m.setVolume(0.0);
        auto decay = mixOnce(m, 4000);
        // With a target of 0 each gain is the previous one times the glide coefficient, so two
        // neighbouring samples reveal it. After 4000 samples the gain has gone from 0.5 to about
        // 0.065, still above zero.
        const double ratio = decay[3999].re / decay[3998].re;
        QVERIFY(std::fabs(ratio - 0.999488115310669) < 1e-6);
        QVERIFY(decay[3999].re > 0);
    }

    void mixerMute()
    {
        orvxMixerZavrin2 m;
        m.setVolume(0.25);
        m.setMute(true);
        auto muted = mixOnce(m, 500, 0.5);
        for (const COMPLEX& s : muted)
            QVERIFY(s.re == 0 && s.im == 0);
        m.setMute(false);
        // The volume set before muting must apply in full from the first sample after unmuting,
        // with no fade from 0: 0.5 in gives 0.125 out.
        auto out = mixOnce(m, 500, 0.5);
        QCOMPARE(out[0].re, 0.5 * 0.25);
        QCOMPARE(out[499].im, 0.5 * 0.25);

        // At -60 the output must be zero from the first sample, without a glide down.
        m.setVolume(-60.0);
        for (const COMPLEX& s : mixOnce(m, 100, 0.5))
            QVERIFY(s.re == 0 && s.im == 0);
        m.setVolume(-59.0);
        // -59 is a (nonsense) linear gain, not silence: the clipper holds the result.
        bool heard = false;
        for (const COMPLEX& s : mixOnce(m, 100, 0.5))
            heard = heard || s.re != 0;
        QVERIFY(heard);
    }

    void mixerInputsAndBounds()
    {
        orvxMixerZavrin2 m;
        // Filled with 9 so that the zeros checked below can only come from the mixer, which must
        // write its output even with no inputs.
        std::vector<COMPLEX> out(64, COMPLEX { 9, 9 });
        m.process(static_cast<COMPLEX**>(nullptr), out.data(), 64, 0);
        for (const COMPLEX& s : out)
            QVERIFY(s.re == 0 && s.im == 0);

        // Raw-pointer and QVector forms agree; a short vector counts as silence past its end.
        orvxMixerZavrin2 a, b;
        const auto x0 = zvtest::randomBlock(1000, 1), x1 = zvtest::randomBlock(1000, 2);
        QVector<COMPLEX> v[2] = { QVector<COMPLEX>(x0.begin(), x0.end()), QVector<COMPLEX>(x1.begin(), x1.begin() + 600) };
        auto x1short = x1;
        std::fill(x1short.begin() + 600, x1short.end(), COMPLEX { 0, 0 });
        const COMPLEX* raw[2] = { x0.data(), x1short.data() };
        std::vector<COMPLEX> oa(1000), ob(1000);
        a.process(v, oa.data(), 1000, 2);
        // The cast only fits the parameter type. x0 and x1 are const vectors, so the mixer must
        // not write through its input pointers.
        b.process(const_cast<COMPLEX**>(raw), ob.data(), 1000, 2);
        QVERIFY(zvtest::bitIdentical(oa, ob));

        // Loud random inputs never leave -1..+1.
        orvxMixerZavrin2 loud;
        loud.setVolume(1.0);
        std::mt19937 rng(9);
        // Two inputs of up to 8 can add to 16 in each component, far above full scale. The 40
        // blocks last about 2 s, long enough for the volume to rise from 0 to full.
        std::uniform_real_distribution<double> u(-8, 8);
        std::vector<COMPLEX> i0(2000), i1(2000), o(2000);
        for (int blk = 0; blk < 40; ++blk) {
            for (int k = 0; k < 2000; ++k) {
                i0[k] = { u(rng), u(rng) };
                i1[k] = { u(rng), u(rng) };
            }
            COMPLEX* in[2] = { i0.data(), i1.data() };
            loud.process(in, o.data(), 2000, 2);
            for (const COMPLEX& s : o)
                QVERIFY(std::fabs(s.re) <= 1.0 && std::fabs(s.im) <= 1.0);
        }
    }

    void mixerLongCountEqualsChunks()
    {
        orvxMixerZavrin2 whole, parts;
        const auto x = zvtest::randomBlock(10000, 4);
        std::vector<COMPLEX> in = x, ow(10000), op(10000);
        COMPLEX* inputs[1] = { in.data() };
        whole.process(inputs, ow.data(), 10000, 1);
        unsigned done = 0;
        // The pieces add up to 10000. Volume glide and limiter state must carry over between
        // calls, or the pieces would differ from the single run after the first border.
        for (unsigned n : { 4096u, 4096u, 1808u }) {
            COMPLEX* piece[1] = { in.data() + done };
            parts.process(piece, op.data() + done, n, 1);
            done += n;
        }
        QVERIFY(zvtest::maxAbsDiff(ow, op) <= 1e-12);
        QVERIFY(ow[9999].re != 0);
    }

    // A sum above full scale is pulled down by the peak limiter before the clipper acts: two
    // receivers' tones adding to a peak of 2 leave as a tone held near full scale at about
    // half gain, so a sample of 0.8 comes out near 0.4 where a clipper alone would pass it
    // unchanged. When the sum falls to 0.5 the gain stays down for the 100 ms hold, then
    // recovers with the 100 ms release. The limiter and clipper rebuilt with their documented
    // settings, after the volume glide, give the same samples.
    void mixerLimitsBeforeClipping()
    {
        orvxMixerZavrin2 m;
        // Silence first, until the 50 ms volume glide has settled.
        std::vector<COMPLEX> quiet(4096, COMPLEX { 0, 0 }), out(4096);
        for (int i = 0; i < 20; ++i) {
            COMPLEX* in[1] = { quiet.data() };
            m.process(in, out.data(), 4096, 1);
        }
        // Read after the glide has settled, because the reference below applies one constant gain
        // to all samples.
        const double volume = m.currentVolume();
        QVERIFY(std::fabs(volume - 1.0) < 1e-4);

        Tamrel::CppDsp::Tq_Limiter<double> limiter;
        limiter.enable = true;
        limiter.rate = kRate;
        limiter.setAttack(10);
        limiter.setRelease(100);
        limiter.setHold(100);
        limiter.setInputGain(0);
        limiter.setCeiling(0);
        Tamrel::CppDsp::Tq_Clipper<double> clipper;
        clipper.enable = true;
        clipper.kind = 0;
        clipper.threshold = 0;
        clipper.outputGain = 0;
        clipper.setKneeHalfWidth(2);

        const unsigned n = 4000;
        const unsigned loudBlocks = 10;
        const unsigned blocks = 20;
        // One continuous tone is cut into blocks, so the only jump in the input is the change of
        // level.
        const auto tone = zvtest::complexTone(500 / kRate, int(blocks * n), 1.0);
        std::vector<COMPLEX> sum, mixed, expected;
        for (unsigned block = 0; block < blocks; ++block) {
            // Each input has this level and there are two, so the sum peaks at 2 for the first ten
            // blocks and at 0.5 for the rest.
            const double level = block < loudBlocks ? 1.0 : 0.25;
            std::vector<COMPLEX> x(tone.begin() + block * n, tone.begin() + (block + 1) * n);
            for (auto& v : x) {
                v.re *= level;
                v.im *= level;
            }
            // A separate copy is needed because x is overwritten below, first with the sum and
            // then by the limiter and clipper.
            const std::vector<COMPLEX> y = x;
            QVector<COMPLEX> inputs[2]
                = { QVector<COMPLEX>(x.begin(), x.end()), QVector<COMPLEX>(y.begin(), y.end()) };
            std::vector<COMPLEX> o(n);
            m.process(inputs, o.data(), n, 2);
            mixed.insert(mixed.end(), o.begin(), o.end());
            for (unsigned k = 0; k < n; ++k) {
                // Add first, then scale: the result is compared bit for bit, and another order
                // could round differently.
                x[k].re = (x[k].re + y[k].re) * volume;
                x[k].im = (x[k].im + y[k].im) * volume;
            }
            sum.insert(sum.end(), x.begin(), x.end());
            limiter.process(x.data(), n);
            clipper.process(x.data(), n);
            expected.insert(expected.end(), x.begin(), x.end());
        }
        QVERIFY2(zvtest::bitIdentical(mixed, expected),
            qPrintable(QString::number(zvtest::maxAbsDiff(mixed, expected))));

        double peak = 0;
        double atEightTenths = 0;
        // Skips the first two blocks, about 205 ms, so the limiter's attack is over before the
        // peak is judged.
        for (std::size_t k = 2 * n; k < loudBlocks * n; ++k) {
            peak = std::max({ peak, std::fabs(mixed[k].re), std::fabs(mixed[k].im) });
            // Picks the samples where the sum passes near 0.8. If none matched, atEightTenths
            // would stay 0 and the check below would fail.
            if (std::fabs(std::fabs(sum[k].re) - 0.8) < 0.005)
                atEightTenths = std::max(atEightTenths, std::fabs(mixed[k].re));
        }
        QVERIFY2(peak <= 1.0 && peak > 0.95, qPrintable(QString::number(peak)));
        QVERIFY2(atEightTenths > 0.35 && atEightTenths < 0.45,
            qPrintable(QString("a sample of 0.8 leaves at %1").arg(atEightTenths)));

        // The gain in the quiet part, read where the sum peaks.
        const auto gainNear = [&](std::size_t at) {
            // The 500 Hz tone has a period of about 78 samples, so 200 samples include several
            // peaks. Dividing only near a peak of 0.5 keeps the quotient accurate; the fallback of
            // 0 fails the checks that follow.
            for (std::size_t k = at; k < at + 200; ++k)
                if (std::fabs(sum[k].re) > 0.49)
                    return mixed[k].re / sum[k].re;
            return 0.0;
        };
        const std::size_t quietFrom = loudBlocks * n;
        const double held = gainNear(quietFrom);
        // 3906 samples are the 100 ms hold. Starting 250 earlier keeps the whole 200-sample search
        // inside it.
        const double stillHeld = gainNear(quietFrom + 3906 - 250);
        // One hold plus one release time after the level drops.
        const double oneRelease = gainNear(quietFrom + 3906 + 3906);
        QVERIFY2(held > 0.45 && held < 0.55, qPrintable(QString::number(held)));
        QVERIFY2(std::fabs(stillHeld - held) < 1e-9, qPrintable(QString("%1 / %2").arg(stillHeld).arg(held)));
        // During release the distance to a gain of 1 shrinks by a factor e per release time: from
        // 0.5 the gain reaches about 0.816.
        const double afterOneRelease = 1 - (1 - held) * std::exp(-1.0);
        QVERIFY2(std::fabs(oneRelease - afterOneRelease) < 0.03,
            qPrintable(QString("%1, expected %2").arg(oneRelease).arg(afterOneRelease)));
    }
};

QTEST_GUILESS_MAIN(TestDspTxToneMixer)
#include "test_dsp_tx_tone_mixer.moc"
