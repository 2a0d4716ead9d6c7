/*
 * Computes what one receiver pass should deliver at each of its outputs, so that a test can
 * compare the real chain with it. One Settings value feeds both sides: apply() sends it through
 * the real receiver's setters, and the Receiver constructor here loads it into two Channel
 * objects. After startIn() has chosen the mode, pass() takes one IQ block at a time, carries it
 * through both channels, mixes B into A, fades the sum and returns the signal at each tap. Filter
 * memories, oscillator phases, smoothed gains and the fader persist between passes, so blocks must
 * arrive in stream order. Mode and AGC changes wait in the fader and the queue until a fade-down
 * has finished.
 */
#pragma once
// The receiver rebuilt in the test from its blocks (each tested alone elsewhere), stage by
// stage in the documented order of one pass: the reference the whole chain is compared with.
// Each stage is a few plain lines; the fader and the volume stage, which belong to the
// receiver itself, are written out from their documented formulas. Nothing here calls the
// receiver's own code.
#include <QtGlobal>
#include <array>
#include <cmath>
#include <complex>
#include <deque>
#include <memory>
#include <vector>

#include "Dsp/blocks/demod/DemodSAM.h"
#include "Dsp/blocks/demod/orvxDemodAM.h"
#include "Dsp/blocks/demod/orvxDemodCW.h"
#include "Dsp/blocks/demod/orvxDemodNFM.h"
#include "Dsp/blocks/dynamics/TqCppDsp.h"
#include "Dsp/blocks/filters/orvxEqualizer10.h"
#include "Dsp/blocks/filters/orvxFastFir.h"
#include "Dsp/blocks/filters/orvxIirFilter.h"
#include "Dsp/blocks/modulators/Heterodyne.h"
#include "Dsp/blocks/noise/Anf.h"
#include "Dsp/blocks/noise/Nr.h"
#include "Dsp/receiver/SqelchCTCSS.h"
#include "Dsp/receiver/SurrounfCW.h"
#include "Dsp/receiver/orvxRxMeter.h"
#include "Dsp/receiver/orvxSql.h"
#include "FmSoft/FmDecode.h"
#include "ReceiverAccess.h"

namespace rxref
{
using zvtest::Cplx;
using Mode = DeviceFunctionsAbstract::Mode;
constexpr double kAudioRate = 39062.5;

// Every optional stage of both channels switched on, with values away from the defaults.
struct Settings {
    // Equal to the audio rate, so the decimation factor is 1 and the anti-alias stage is skipped.
    // A rate of 390625 would give a factor of 10.
    double rate = 39062.5;
    double low = -5000;
    double high = 5000;
    unsigned taps = 1537;
    // The channels sit at different offsets in the same IQ, so a mix-up between A and B changes
    // the result.
    double offsetA = 5000;
    double offsetB = 5600;
    double ritA = 35;
    double ritB = -20;
    int diglOffset = 400;
    int diguOffset = 1100;
    double pitch = 650;
    bool bin = true;
    bool equalizer = true;
    std::vector<int> eqGains { 3, -2, 4, 0, -6, 2, 5, -3, 1, 0, 2, -4, 6, 0, -1, 3, -5, 2 };
    int nrTaps = 40;
    int nrDelay = 12;
    double nrRate = 0.0009;
    double nrLeak = 2e-5;
    int anfTaps = 48;
    int anfDelay = 20;
    double anfRate = 0.004;
    double anfLeak = 3e-5;
    bool apf = true;
    double apfGain = 24;
    double apfQuality = 3;
    double ssbApfGain = 12;
    double ssbApfQuality = 2;
    double ssbApfFreq = 900;
    bool dse = true;
    int dseTaps = 180;
    bool dseSwap = true;
    int sqlValue = -200; // open; the test closes it mid-run
    int ctcssTone = 12; // 100.0 Hz
    bool wfmStereo = true;
    double agcAttack = 1.7;
    double agcDecay = 250;
    int agcHang = 120;
    bool agcOn = true;
    int agcGain = 60;
    bool channelB = true;
    int volumeA = -4;
    int volumeB = -9;
    int balanceA = -3;
    int balanceB = 5;
    // Reaches only the real receiver. The reference's cable output is taken before the rate
    // converter, so the constructor does not use this value.
    double vacRate = 44100;
};

// The settings through the receiver's own setters, as the hub forwards them.
inline void apply(orvxReceiverZavrin2& r, const Settings& s)
{
    r.setSampleRate(s.rate);
    r.setBandFilterTaps(s.taps);
    // The band, the squelch and the AGC gain are set through index 0 only, while the reference
    // loads the same values into both of its channels.
    r.setBandFilter(0, s.low, s.high);
    r.setDownConvert(0, s.offsetA);
    r.setDownConvert(1, s.offsetB);
    r.setRit(0, s.ritA);
    r.setRit(1, s.ritB);
    r.setDiglOffset(s.diglOffset);
    r.setDiguOffset(s.diguOffset);
    r.setCwPitch(s.pitch);
    r.setEnableBIN(s.bin);
    r.setEqualizerGains(s.eqGains);
    r.setEqualizerEnable(s.equalizer);
    r.setEnableNr(true);
    r.setNrTaps(s.nrTaps);
    r.setNrDelay(s.nrDelay);
    r.setNrRate(s.nrRate);
    r.setNrLeak(s.nrLeak);
    r.setEnableAnf(true);
    r.setAnfTaps(s.anfTaps);
    r.setAnfDelay(s.anfDelay);
    r.setAnfRate(s.anfRate);
    r.setAnfLeak(s.anfLeak);
    r.setEnableApf(s.apf);
    r.setApfGain(s.apfGain);
    r.setApfQuality(s.apfQuality);
    r.setSsbApfGain(s.ssbApfGain);
    r.setSsbApfQuality(s.ssbApfQuality);
    r.setSsbApfFreq(s.ssbApfFreq);
    r.setEnableDse(s.dse);
    r.setDseTaps(s.dseTaps);
    r.setDseSwap(s.dseSwap);
    r.setSqlEnable(0, true);
    r.setSqlValue(0, s.sqlValue);
    r.setEnableCTCSS(true);
    r.setToneCTCSS(s.ctcssTone);
    r.setWfmStereo(s.wfmStereo);
    r.setAgcGain(0, s.agcGain);
    r.setAgcParam(s.agcAttack, s.agcDecay, s.agcHang, s.agcOn);
    r.setEnableChannelB(s.channelB);
    r.setVolume(0, s.volumeA);
    r.setVolume(1, s.volumeB);
    r.setBalance(0, s.balanceA);
    r.setBalance(1, s.balanceB);
    r.setVacSampleRate(s.vacRate);
}

// Normalised oscillator frequency of a shift of s Hz at rate fs, in [0, 1).
inline double shift(double s, double fs)
{
    // Shifts beyond half the rate are held at half. A negative shift wraps to the top of the
    // range: -5000 Hz at 39062.5 gives -0.128, which becomes 0.872.
    const double f = qBound(-0.5, s / fs, 0.5);
    return f < 0 ? f + 1.0 : f;
}

inline bool fuzzyEqualFloat(double a, double b)
{
    // The tolerance is relative, one part in 100,000 of the smaller value, and is taken in float.
    // Zero therefore equals only zero: a gain decaying towards 0 never compares equal until it is
    // set to 0 outright.
    const float x = static_cast<float>(a);
    const float y = static_cast<float>(b);
    return std::fabs(x - y) * 100000.f <= std::min(std::fabs(x), std::fabs(y));
}

// The mode-switch fade: a one-pole gain of 15 ms that goes to -130 dB, lets the chain switch
// and reset, and comes back to 0 dB.
struct Fader {
    // A full cycle runs Decrease, Switching, Increase and back to Processing, where the block
    // passes without any gain. Phases change only at the end of a block, never inside it.
    enum { Processing, Decrease, Switching, Increase };
    int phase = Processing;
    // Raised once when the fade-down ends; the next pass() sees it, resets its blocks and lowers
    // it.
    bool switched = false;
    // The mode asked for last. pass() follows currentMode, which catches up only in the Switching
    // phase or through complete().
    int targetMode = 0;
    int currentMode = 0;
    double c = std::exp(-1.0 / (0.015 * 39062.5));
    double gain = 0.0;
    double targetGain = 1.0;

    void ramp(Cplx* x, int n)
    {
        for (int k = 0; k < n; ++k) {
            gain = c * gain + (1.0 - c) * targetGain;
            x[k].re *= gain;
            x[k].im *= gain;
        }
    }
    void run(Cplx* x, int n)
    {
        switch (phase) {
        case Decrease:
            ramp(x, n);
            // From a gain of 1, coming this close to -130 dB takes about 26.5 time constants: some
            // 15,500 samples, 0.4 s, or 78 blocks of 200.
            if (fuzzyEqualFloat(gain, targetGain)) {
                phase = Switching;
                switched = true;
            }
            break;
        case Switching:
            // This runs at the end of the pass after the fade-down. That pass has already reset
            // the blocks but still demodulated in the old mode, so the new mode is first heard one
            // pass later, while the gain is rising.
            currentMode = targetMode;
            targetGain = 1.0;
            ramp(x, n);
            phase = Increase;
            break;
        case Increase:
            ramp(x, n);
            if (fuzzyEqualFloat(gain, targetGain))
                phase = Processing;
            break;
        default:
            break;
        }
    }
    void fadeTo(int mode)
    {
        // Compares with the requested mode, not the current one, so repeating a request does not
        // restart a fade already under way.
        if (mode == targetMode)
            return;
        targetMode = mode;
        phase = Decrease;
        // 10 to the power -6.5, about 3.2e-7. A nonzero target lets the relative comparison in
        // run() come true.
        targetGain = std::pow(10.0, -130.0 / 20.0);
    }
    void fadeForAgc()
    {
        // A fade-down already running serves this request too: the pass that follows it applies
        // the queued AGC setting along with the mode change. Otherwise the mode stays as requested
        // and only the gain dips.
        if (phase == Decrease)
            return;
        phase = Decrease;
        targetGain = std::pow(10.0, -130.0 / 20.0);
    }
    void complete()
    {
        // No gain is applied in Processing, so the next block passes at full level even if a fade
        // was cut short.
        currentMode = targetMode;
        phase = Processing;
    }
};

// Holds the values as requested; applyAgc() limits them when they take effect.
struct AgcRecord {
    double attack;
    double decay;
    int hang;
    bool enable;
};

// Everything one channel remembers between passes. A and B share the IQ and most settings but
// differ in offset, RIT, volume and balance, so neither can borrow the other's blocks.
struct Channel {
    FastFirWFM antiAlias;
    FastFirWFM band;
    FastFirWFM wide;
    orvxRxMeter meter;
    Anf anf;
    Nr nr;
    orvxDemodAM am;
    DemodSAM sam;
    orvxDemodNFM nfm;
    orvxDemodCW cw;
    zavrin2dx::Heterodyne down;
    zavrin2dx::Heterodyne digl;
    zavrin2dx::Heterodyne digu;
    zavrin2dx::Heterodyne drm;
    ParametricEqualizer eq;
    orvxSql sql;
    SqelchCTCSS ctcss;
    BiQuadFilter cwApf;
    BiQuadFilter ssbApf;
    SurrounfCW surround;
    Tamrel::CppDsp::Tq_Binaural<double> binaural;
    Tamrel::CppDsp::Tq_Agc<double> agc;
    bool mute = false;
    float volume = 1.0f;
    float left = 1.0f;
    float right = 1.0f;
    // The smoothed gains chase the targets above across block edges. They start at 1, so volumes
    // and balances set in the constructor are still approached by a ramp in the first passes.
    float smoothVolume = 1.0f;
    float smoothLeft = 1.0f;
    float smoothRight = 1.0f;
    // The working buffer, first for IQ and then for audio. pass() copies into it without a length
    // check, so a block may hold at most 16384 samples.
    std::vector<Cplx> x = std::vector<Cplx>(16384);
};

// What one pass handed to each output.
struct PassOutput {
    // The taps see different stages. The server copy precedes stereo forming, volume and fader;
    // the cable copy follows stereo forming only; the output and the line-out follow all of them,
    // so mutes and fades show in those two alone.
    std::vector<Cplx> server; // channel A at the audio server's hand-over
    std::vector<Cplx> vac; // what went into the cable's converter
    std::vector<Cplx> audio; // the output ring
    std::vector<Cplx> line; // what went into the line-out converter
    double adcI = 0, adcQ = 0, levelA = 0, levelB = 0;
    bool stereo = false;
};

class Receiver
{
public:
    explicit Receiver(const Settings& s)
        : m_s(s)
    {
        // Construction.
        for (Channel& c : ch) {
            c.down.ritEnable = true;
            // This oscillator runs after decimation and so is normalised by the audio rate: 5200 /
            // 39062.5 = 0.133. The digl and digu oscillators run before it and use the IQ rate.
            c.drm.frequency = shift(5200, kAudioRate);
            c.binaural.setup(kAudioRate, 16);
            c.agc.enable = true;
            c.agc.rate = kAudioRate;
            // Starting values. Attack, decay, hang, enable, maximum gain and fixed gain are
            // overwritten by the settings further down; target and minimum gain stay.
            c.agc.attack = 2.2;
            c.agc.decay = 700;
            c.agc.hang = 700;
            c.agc.setTarget(-3);
            c.agc.setMinGain(-20);
            c.agc.setMaxGain(120);
            c.agc.setFixedGain(120);
            c.agc.init();
            c.eq.setSampleRate(kAudioRate);
            c.am.setSampleRate(kAudioRate);
            c.nfm.setSampleRate(kAudioRate);
            c.sam.init(kAudioRate);
            c.surround.setSampleRate(kAudioRate);
        }
        // Settings.
        d = qRound(s.rate / kAudioRate);
        // 96 % of half the audio rate as a fraction of the IQ rate: 0.48 at 39062.5 and 0.048 at
        // 390625, which is 18750 Hz in both cases.
        const double edge = 0.5 * 0.96 * kAudioRate / s.rate;
        // The bandwidth is floored at 450 Hz, which also keeps the divisor off zero. The defaults
        // give 650 / 10000 * 3 = 0.195; a 200 Hz band would give 650 / 450 * 3 = 4.33.
        const double cwQ = std::fabs(s.pitch / std::max(450.0, std::fabs(s.high - s.low))) * s.apfQuality;
        for (std::size_t i = 0; i < 2; ++i) {
            Channel& c = ch[i];
            c.antiAlias.setSignalLength(static_cast<unsigned>(d * 200));
            c.antiAlias.init(-edge, edge, 1500);
            // The filter's decimating form gives the samples that filtering and keeping every
            // d-th sample gives (its own tests hold it to that), to the rounding of a shorter
            // inverse transform; the chain runs it, and the comparison is to rounding.
            c.antiAlias.setDecimation(static_cast<unsigned>(d));
            c.wide.setSignalLength(static_cast<unsigned>(d * 200));
            c.wide.init(s.low / s.rate, s.high / s.rate, s.taps);
            // The same edges as the wide filter, but normalised by the audio rate: this filter
            // runs after decimation, the wide one on the undecimated IQ.
            c.band.init(s.low / kAudioRate, s.high / kAudioRate, s.taps);
            // The sign is negative because a station at +offset has to be moved down to zero.
            c.down.frequency = shift(-(i == 0 ? s.offsetA : s.offsetB), s.rate);
            c.down.ritFrequency = shift(-(i == 0 ? s.ritA : s.ritB), s.rate);
            c.digl.frequency = shift(s.diglOffset, s.rate);
            c.digu.frequency = shift(s.diguOffset, s.rate);
            // The band may lie on one side of zero, so the edge farther from it decides: -3000 to
            // -100 gives 3000.
            c.am.setFc(std::max(std::fabs(s.low), std::fabs(s.high)));
            c.sam.setFc(std::max(std::fabs(s.low), std::fabs(s.high)));
            c.cw.setToneFreq(s.pitch / kAudioRate);
            c.cwApf.init(BiQuadFilter::Type::Peak, s.pitch / kAudioRate, cwQ, s.apfGain);
            c.ssbApf.init(BiQuadFilter::Type::Peak, s.ssbApfFreq / kAudioRate, s.ssbApfQuality, s.ssbApfGain);
            c.cwApf.setEnable(s.apf);
            c.ssbApf.setEnable(s.apf);
            c.surround.setPitch(s.pitch);
            c.surround.setTaps(s.dseTaps);
            c.surround.setSwap(s.dseSwap);
            c.surround.setEnable(s.dse);
            c.binaural.enable = s.bin;
            c.eq.init(s.eqGains);
            c.eq.setEnable(s.equalizer);
            c.nr.setEnable(true);
            c.nr.setTaps(s.nrTaps);
            c.nr.setDelay(s.nrDelay);
            c.nr.setRate(s.nrRate);
            c.nr.setLeak(s.nrLeak);
            c.anf.setEnable(true);
            c.anf.setTaps(s.anfTaps);
            c.anf.setDelay(s.anfDelay);
            c.anf.setRate(s.anfRate);
            c.anf.setLeak(s.anfLeak);
            c.sql.setEnable(true);
            c.sql.setTreshold(s.sqlValue);
            c.ctcss.setEnableSql(true);
            c.ctcss.setTreshold(s.sqlValue);
            c.ctcss.setEnable(true);
            c.ctcss.setTone(s.ctcssTone);
            c.agc.setMaxGain(std::min(s.agcGain, 120));
            c.agc.setFixedGain(qBound(-60, s.agcGain, 120));
            c.volume = volumeGain(i == 0 ? s.volumeA : s.volumeB);
            const int b = i == 0 ? s.balanceA : s.balanceB;
            // Balance only attenuates, and only one side. A's -3 gives left 0.708 and right 1; B's
            // +5 gives left 1 and right 0.562; 0 leaves both at 1.
            c.left = b < 0 ? std::pow(10.0f, b * 0.05f) : 1.0f;
            c.right = b > 0 ? std::pow(10.0f, -b * 0.05f) : 1.0f;
        }
        applyAgc({ s.agcAttack, s.agcDecay, s.agcHang, s.agcOn });
        // Built when the rate is set, with stereo off; the stereo switch only flips its flag.
        m_fm = std::make_unique<FmDecoder>(
            s.rate, 0.0, kAudioRate, false, 50.0, 100000.0, 75000.0, 15000.0, 1u);
        m_fm->setStereoEnabled(s.wfmStereo);
    }

    static float volumeGain(int dB) { return dB < -59 ? 0.0f : std::pow(10.0f, dB * 0.05f); }

    // The mode in use from the start, as a receiver that was set and cleared.
    void startIn(int mode)
    {
        // The target must be set first, because complete() copies it into the current mode.
        fader.targetMode = mode;
        fader.complete();
    }
    void setMode(int mode) { fader.fadeTo(mode); }
    void setSqlValue(int v)
    {
        for (Channel& c : ch) {
            // Both squelches follow the value, since pass() picks one or the other by mode.
            c.sql.setTreshold(v);
            c.ctcss.setTreshold(v);
        }
    }
    // An AGC change while the receiver runs: queued, applied behind a fade.
    void queueAgc(const AgcRecord& r)
    {
        queued.push_back(r);
        fader.fadeForAgc();
    }
    void applyAgc(const AgcRecord& r)
    {
        for (Channel& c : ch) {
            c.agc.enable = r.enable;
            c.agc.setAttack(qBound(0.1, r.attack, 5.0));
            c.agc.setDecay(qBound(1.0, r.decay, 3000.0));
            // A negative hang becomes a huge unsigned number and so ends at the upper limit: -1
            // gives 3000, while 0 gives 1.
            const auto hang = static_cast<std::uint32_t>(r.hang);
            c.agc.setHang(hang == 0 ? 1u : std::min(hang, 3000u));
        }
    }

    // The receiver's clear: blocks with memories, the fade; settings stay.
    void clear()
    {
        for (Channel& c : ch) {
            c.antiAlias.clear();
            c.band.clear();
            c.wide.clear();
            c.agc.clear();
            c.anf.clear();
            c.nr.clear();
            c.am.clear();
            c.nfm.clear();
            c.sam.clear();
            c.eq.clear();
            c.cwApf.clear();
            c.surround.clear();
            c.ssbApf.clear();
        }
        if (!queued.empty()) {
            // Only the newest setting counts, and it is applied without a fade; older ones are
            // dropped.
            applyAgc(queued.back());
            queued.clear();
        }
        fader.complete();
    }

    PassOutput pass(const Cplx* iq, int n)
    {
        PassOutput out;
        Channel& A = ch[0];
        Channel& B = ch[1];
        Cplx* a = A.x.data();
        Cplx* b = B.x.data();
        // 1-3: intake, the mode of this pass, both channels from the same IQ.
        std::copy(iq, iq + n, a);
        // Read once, so the whole pass keeps one mode even though the fader may change it at the
        // end.
        const int m = fader.currentMode;
        std::copy(a, a + n, b);
        // 4: reset after a completed fade-down, and the newest queued AGC setting.
        if (fader.switched) {
            fader.switched = false;
            // A shorter list than in clear(): the band filter, AGC, notch, noise reduction, AM,
            // SAM and surround keep their memories across a mode switch.
            for (Channel& c : ch) {
                c.antiAlias.clear();
                c.wide.clear();
                c.nfm.clear();
                c.ctcss.clear();
                c.ssbApf.clear();
                c.cwApf.clear();
                c.eq.clear();
            }
            if (!queued.empty()) {
                applyAgc(queued.back());
                queued.clear();
            }
        }
        // 5: down-conversion with RIT, then the digital offset.
        for (Channel& c : ch) {
            c.down.process(c.x.data(), n);
            if (m == Mode::DIGU)
                c.digu.process(c.x.data(), n);
            if (m == Mode::DIGL)
                c.digl.process(c.x.data(), n);
        }
        // 6: ADC meter on channel A.
        A.meter.processADC(a, n);
        if (m == Mode::WFM) {
            // 7w: wide filter, level, decoder; channel B silent.
            A.wide.process(a, static_cast<unsigned>(n));
            A.meter.process(a, n);
            std::vector<std::complex<float>> in(static_cast<std::size_t>(n));
            // The decoder takes single precision, so the samples are narrowed here as part of the
            // reference result.
            for (int k = 0; k < n; ++k)
                in[k] = { float(a[k].re), float(a[k].im) };
            std::vector<double> audio;
            m_fm->process(in, audio);
            if (m_fm->stereoEnabled()) {
                // Stereo audio comes interleaved, left then right, so the frame count is half the
                // size. From here on n is whatever the decoder returned, not the IQ count divided
                // by d.
                n = int(audio.size()) / 2;
                for (int k = 0; k < n; ++k)
                    a[k] = { audio[2 * k], audio[2 * k + 1] };
            } else {
                n = int(audio.size());
                for (int k = 0; k < n; ++k)
                    a[k] = { audio[k], audio[k] };
            }
            // B still holds down-converted IQ, which would otherwise be mixed into A at the volume
            // stage.
            for (int k = 0; k < n; ++k)
                b[k] = { 0, 0 };
            out.stereo = m_fm->stereoEnabled() && m_fm->stereoDetected();
        } else {
            // 7n: decimation, band filter, NaN guard, level, demodulation.
            if (d >= 2) {
                for (Channel& c : ch)
                    c.antiAlias.processDecimated(c.x.data(), static_cast<unsigned>(n));
                // From here on n counts audio samples: 2000 IQ samples at d = 10 leave 200.
                n /= d;
            }
            for (Channel& c : ch)
                c.band.process(c.x.data(), static_cast<unsigned>(n));
            // Only A's first sample is tested, but both channels are zeroed, so that a NaN does
            // not spread into the meters and demodulators that follow.
            if (n > 0 && std::isnan(std::abs(std::complex<double>(a[0].re, a[0].im)))) {
                for (int k = 0; k < n; ++k)
                    a[k] = b[k] = { 0, 0 };
            }
            for (Channel& c : ch) {
                Cplx* x = c.x.data();
                // Metered after the band filter but before demodulation and AGC, so the squelch
                // level does not depend on the gain the AGC applies.
                c.meter.process(x, n);
                switch (m) {
                case Mode::AM:
                    c.am.process(x, unsigned(n));
                    break;
                case Mode::SAM:
                    c.sam.process(x, n);
                    break;
                case Mode::LSB:
                case Mode::USB:
                    c.ssbApf.process(x, n, 0.0);
                    break;
                case Mode::CW:
                    c.cw.process(x, unsigned(n));
                    c.cwApf.process(x, n, 0.0);
                    break;
                case Mode::NFM:
                    c.nfm.process(x, unsigned(n));
                    break;
                case Mode::DRM:
                    c.drm.process(x, n);
                    break;
                // DSB, DIGU and DIGL have no step of their own here and go on as filtered IQ.
                default:
                    break;
                }
            }
        }
        // 8-10: equaliser and notch (not in CW), noise reduction, binaural CW filter (CW).
        for (Channel& c : ch) {
            if (m != Mode::CW) {
                c.eq.process(c.x.data(), unsigned(n));
                c.anf.process(c.x.data(), n);
            }
        }
        for (Channel& c : ch)
            c.nr.process(c.x.data(), n);
        if (m == Mode::CW) {
            for (Channel& c : ch)
                c.surround.process(c.x.data(), n);
        }
        // 11: squelch and AGC.
        for (Channel& c : ch) {
            double level = 0;
            // NFM takes its own level reading and the tone squelch, and skips the AGC. WFM skips
            // the AGC as well but keeps the ordinary squelch.
            if (m == Mode::NFM) {
                c.meter.getDbmForSql(&level);
                c.ctcss.process(c.x.data(), n, level);
            } else {
                if (m != Mode::WFM)
                    c.agc.process(c.x.data(), unsigned(n));
                c.meter.getDbm(&level);
                c.sql.process(c.x.data(), n, level);
            }
        }
        // 12: the audio server's copy of channel A.
        out.server.assign(a, a + n);
        // 13: stereo forming.
        for (Channel& c : ch)
            formStereo(m, c, n);
        // 14: the cable's tap at half level.
        out.vac.resize(static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k)
            out.vac[k] = { a[k].re * 0.5, a[k].im * 0.5 };
        // 15: volume, balance, mute, channel B into A.
        volume(a, b, n);
        // 16: the fader.
        fader.run(a, n);
        // 17, 18: the output, then the line-out at half level.
        out.audio.assign(a, a + n);
        out.line.resize(static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k)
            out.line[k] = { a[k].re * 0.5, a[k].im * 0.5 };
        // 19: meters.
        A.meter.getAdc(&out.adcI, &out.adcQ);
        A.meter.getDbm(&out.levelA);
        B.meter.getDbm(&out.levelB);
        return out;
    }

    std::array<Channel, 2> ch;
    Fader fader;
    std::deque<AgcRecord> queued;
    int d = 1;

private:
    void formStereo(int m, Channel& c, int n)
    {
        Cplx* x = c.x.data();
        const auto mono = [&] {
            // Keeps the real part on both sides and drops the imaginary part.
            for (int k = 0; k < n; ++k)
                x[k].im = x[k].re;
        };
        switch (m) {
        case Mode::AM:
        case Mode::SAM:
        case Mode::DSB:
        case Mode::NFM:
            mono();
            c.binaural.process(x, static_cast<unsigned long>(n));
            break;
        case Mode::LSB:
            // Swapping the two parts mirrors the spectrum. It comes before mono(), so with
            // binaural off both sides carry what was the imaginary part.
            for (int k = 0; k < n; ++k)
                std::swap(x[k].re, x[k].im);
            if (!m_s.bin)
                mono();
            break;
        case Mode::USB:
            if (!m_s.bin)
                mono();
            break;
        case Mode::CW:
            // Both channels look at channel A's surround switch; while it is on, the two sides are
            // left as they are.
            if (!m_s.bin && !ch[0].surround.enable())
                mono();
            break;
        default:
            break;
        }
    }

    static void volumeChannel(Channel& c, Cplx* x, int n, bool gains)
    {
        if (c.mute) {
            // The smoothed gains are not advanced while muted, so after unmuting the ramp resumes
            // where it stopped.
            for (int k = 0; k < n; ++k)
                x[k] = { 0, 0 };
            return;
        }
        if (!gains)
            return;
        float s = c.smoothVolume;
        // Close to the target the gain is held for the whole block, which leaves smoothVolume
        // where it is instead of snapping it to the target.
        if (fuzzyEqualFloat(s, c.volume)) {
            for (int k = 0; k < n; ++k) {
                x[k].re *= s;
                x[k].im *= s;
            }
        } else {
            for (int k = 0; k < n; ++k) {
                // Each sample covers 2 % of the remaining distance, a time constant of about 50
                // samples. From 1.0 towards 0.631 (-4 dB) the first step gives 0.9926.
                s = 0.98f * s + 0.02f * c.volume;
                x[k].re *= s;
                x[k].im *= s;
            }
            c.smoothVolume = s;
        }
        // Balance has no shortcut for a settled gain and is smoothed on every sample, left on the
        // real part and right on the imaginary part.
        for (int k = 0; k < n; ++k) {
            c.smoothLeft = 0.98f * c.smoothLeft + 0.02f * c.left;
            c.smoothRight = 0.98f * c.smoothRight + 0.02f * c.right;
            x[k].re *= c.smoothLeft;
            x[k].im *= c.smoothRight;
        }
    }

    void volume(Cplx* a, Cplx* b, int n)
    {
        for (Channel& c : ch) {
            // With a target of 0 the ramp only shrinks, falling below this limit after about 684
            // samples from 1. Setting it to 0 makes it equal the target, which ends the ramp.
            if (c.smoothVolume < 1e-6f)
                c.smoothVolume = 0;
            for (float* g : { &c.smoothVolume, &c.smoothLeft, &c.smoothRight })
                if (!std::isfinite(*g))
                    *g = 0;
        }
        // With channel B off, neither volume nor balance is applied to A; mute is the one thing
        // that still acts.
        const bool gains = m_s.channelB;
        volumeChannel(ch[0], a, n, gains);
        volumeChannel(ch[1], b, n, gains);
        if (m_s.channelB) {
            // B is added after its own volume and balance, and the sum is not limited.
            for (int k = 0; k < n; ++k) {
                a[k].re += b[k].re;
                a[k].im += b[k].im;
            }
        }
    }

    // A copy, of which only bin and channelB are read after construction; everything else already
    // sits in the blocks.
    Settings m_s;
    std::unique_ptr<FmDecoder> m_fm;
};

} // namespace rxref
