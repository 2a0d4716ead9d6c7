/*
 * Runs one block of audio along a chosen path into a modulator and on to the output, keeping
 * copies on the way for a test to compare. In process a microphone block in a non-digital mode
 * takes the speech stages, other blocks take one AGC; then come modulation, glide, meter and
 * output AGC, while CW skips all of it. Filter memories, AGC lines, soft and ramp carry over from
 * block to block, so blocks must be fed in order, and clear resets part of that state. setMode
 * reads the bandwidth fields, so it has to follow a change to them.
 */
#pragma once
// The transmit chain rebuilt in the test from its blocks (each tested alone elsewhere), with
// the documented construction values and the documented order of one block: the reference
// the whole transmitter is compared with. The small stages that belong to the transmitter
// itself (soft start, DC blocker, gains, output glide) are written out from their formulas.
// Nothing here calls the transmitter's own code.
#include <QtGlobal>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "Dsp/blocks/dynamics/Cessb.h"
#include "Dsp/blocks/dynamics/TqCppDsp.h"
#include "Dsp/blocks/dynamics/orvxPeakMeter.h"
#include "Dsp/blocks/filters/orvxEqualizer10.h"
#include "Dsp/blocks/filters/orvxFastFir.h"
#include "Dsp/blocks/filters/orvxIirFilter.h"
#include "Dsp/blocks/modulators/Heterodyne.h"
#include "Dsp/blocks/modulators/ModulatorAM.h"
#include "Dsp/blocks/modulators/ModulatorNFM.h"
#include "Dsp/blocks/modulators/ModulatorSSB.h"
#include "Dsp/transmitter/TxAudioInput.h"
#include "interfaces/DeviceFunctionsAbstract.h"

namespace txref
{
using Mode = DeviceFunctionsAbstract::Mode;
// Samples per second. Frequencies are divided by it before they reach most blocks, so 3000 Hz
// becomes 0.0768; a block of 200 samples lasts 5.12 ms.
constexpr double kRate = 39062.5;

inline double wrap(double f)
{
    // Clamps to half the rate either way, then moves a negative fraction up by one turn, so the
    // result lies in 0 to 1. For example -1500 Hz is -0.0384 and becomes 0.9616, which is the same
    // rotation per sample.
    f = qBound(-0.5, f, 0.5);
    return f < 0 ? f + 1.0 : f;
}

inline void scale(std::vector<COMPLEX>& v, double g)
{
    for (auto& s : v) {
        s.re *= g;
        s.im *= g;
    }
}

// Common setup of the four AGCs. Maximum and fixed gain both start at 0 dB; init comes last, once
// every value is in place.
inline void configureAgc(Tamrel::CppDsp::Tq_Agc<double>& agc, double attack, double decay, unsigned hang,
    double minDb, double targetDb)
{
    agc.enable = true;
    agc.rate = kRate;
    agc.attack = attack;
    agc.decay = decay;
    agc.hang = hang;
    agc.setMinGain(minDb);
    agc.setMaxGain(0);
    agc.setTarget(targetDb);
    agc.setFixedGain(0);
    agc.init();
}

// Whole ms of a hang or hold time: 0 gives 1, negative or above 3000 gives 3000.
inline unsigned wholeMs(double ms)
{
    if (ms < 0 || ms > 3000)
        return 3000;
    // The range test stands before this cast because converting a negative double to unsigned is
    // undefined. The cast truncates, so 0.4 becomes 0 and is then raised to 1.
    const auto n = static_cast<unsigned>(ms);
    return n == 0 ? 1 : n;
}

class Transmitter
{
public:
    Transmitter()
    {
        for (auto& s : shifter)
            s = std::make_unique<zavrin2dx::Heterodyne>();
        // A shifter turns by minus the offset, so an offset of -2200 Hz is stored as +2200 Hz, or
        // 0.05632 of the rate.
        shifter[1]->frequency = wrap(2200 / kRate); // DIGL offset -2200 Hz
        shifter[2]->frequency = wrap(-1500 / kRate); // DIGU offset 1500 Hz
        am.setBandwidth(-3000 / kRate, 3000 / kRate);
        nfm.setSampleRate(kRate);
        nfm.setBandwidth(-8000 / kRate, 8000 / kRate);
        nfm.setDiviation(12500);
        dsb.setBandwidth(-3000 / kRate, 3000 / kRate);
        lsb.setBandwidth(-3000 / kRate, -60 / kRate);
        usb.setBandwidth(60 / kRate, 3000 / kRate);
        digl.setBandwidth(-3000 / kRate, -60 / kRate);
        digu.setBandwidth(60 / kRate, 3000 / kRate);
        cessb.enable = true;
        // The same rule as 1.5 times a level in dB over 20, taken at -12 dB: -18 / 20 = -0.9, a
        // threshold of about 0.126.
        cessb.threshold = std::pow(10.0, -0.9);
        bandLimit.init(orvxFastFir::FiterType::BandPass, 0.0, 0.128, 500);
        // Feedback factor of the DC blocker for a time constant of 5 ms: exp(-0.00512), about
        // 0.9949.
        dcR = std::exp(-1000 / (5 * kRate));
        gate.rate = kRate;
        gate.setAttack(10);
        gate.setRelease(10);
        gate.ratio = 2;
        gate.threshold = -45;
        comp.rate = kRate;
        comp.setRatio(3);
        comp.setThreshold(-40);
        comp.setKneeSize(10);
        comp.knee = 0;
        comp.setAttack(5);
        comp.setRelease(10);
        configureAgc(lineAgc, 1, 400, 400, -60, 0);
        configureAgc(speechAgc, 0.5, 400, 400, -20, 0);
        configureAgc(outputAgc, 0.2, 20, 20, -20, 0);
        configureAgc(playerAgc, 1, 400, 400, -60, 3);
        limiter.rate = kRate;
        limiter.setAttack(10);
        limiter.setRelease(10);
        limiter.setHold(100);
        limiter.setInputGain(0);
        limiter.setCeiling(0, 1.0);
        // Keep factor of the soft start for 50 ms, about 0.99949. After 1953 samples the gain has
        // covered some 63 % of its way to 1.
        softC = std::exp(-1000 / (50 * kRate));
        eq.setSampleRate(kRate);
        processor.rate = kRate;
        processor.setAttack(10);
        processor.setRelease(10);
        processor.inputGain = 20;
        processor.curve = 1;
        for (auto& f : shaping) {
            f.setParam(Tamrel::FilterType::LowPass, 5000 / kRate, 0.7, 3);
            f.enable = false;
            f.clear();
        }
        // Comes last because it builds the monitor filter; the bandwidth fields already hold their
        // initial values by then, so the corner is 3000 Hz.
        setMode(Mode::LSB);
    }

    // The monitor low-pass follows the mode: the AM bandwidth, the high USB edge, the NFM
    // bandwidth; off in every other mode.
    void setMode(Mode m)
    {
        // The corner is taken from the fields at this moment. A later change of usbHigh,
        // bandwidthAM or bandwidthNFM has no effect on the filter until setMode runs again. LSB
        // shares usbHigh with USB.
        mode = m;
        // Stays false when the mode has no corner. process still runs the filter in those modes,
        // so a disabled one has to leave the samples unchanged.
        monitor.enabled = false;
        double corner = 0;
        if (m == Mode::AM || m == Mode::SAM || m == Mode::DSB)
            corner = bandwidthAM;
        else if (m == Mode::LSB || m == Mode::USB)
            corner = usbHigh;
        else if (m == Mode::NFM)
            corner = bandwidthNFM;
        else
            return;
        monitor.init(orvxIirFilter::Filter::Chebyshev, orvxIirFilter::Type::LowPass, corner, kRate, 8, 1.0);
        monitor.enabled = true;
    }

    // Empties memories and restarts both fades, but leaves settings alone. Gate, compressor,
    // limiter, processor, clipper, shifters and meter are not touched, so their state runs on
    // across a clear.
    void clear()
    {
        ramp = 0;
        dcX1 = dcY1 = COMPLEX { 0, 0 };
        for (auto* agc : { &lineAgc, &speechAgc, &outputAgc, &playerAgc })
            agc->clear();
        am.clear();
        nfm.clear();
        for (auto* m : { &dsb, &usb, &lsb, &digl, &digu })
            m->clear();
        eq.clear();
        rotator.clear();
        monitor.clear();
        bandLimit.clear();
        for (auto& f : shaping)
            f.clear();
        // A new object starts at 1e-7 but a cleared one at 1e-6. The difference reaches the
        // samples, so a bit-exact comparison needs both values.
        soft = 1e-6;
    }

    // One block: in is worked on in place, out must hold as many samples.
    void process(std::vector<COMPLEX>& in, std::vector<COMPLEX>& out, TxAudioInput source)
    {
        const unsigned n = static_cast<unsigned>(in.size());
        // 1, 2: buffers; CW or CW in SSB pass through.
        before.resize(n);
        monitorBuffer.resize(n);
        // The early return leaves ramp, soft and the AGC lines where they were, so a later block
        // in another mode picks them up unchanged. The meter still gets its reading, which keeps
        // meterReadings at one entry per call.
        if (mode == Mode::CW || cwInSsb) {
            before = in;
            monitorBuffer = in;
            out = in;
            meter.processReal(in.data(), int(n));
            meterReadings.push_back(meter.dBm());
            return;
        }
        const bool sideband = mode == Mode::LSB || mode == Mode::USB;
        const bool digital = mode == Mode::DIGL || mode == Mode::DIGU;
        // A microphone in a digital mode fails the test below and goes to the other branch, where
        // it gets the speech AGC without any of the other speech stages.
        const bool mic = source == TxAudioInput::RadioMic || source == TxAudioInput::PcMic;
        if (mic && !digital) {
            // 4: the speech path.
            for (auto& s : in) {
                // The gain is updated before it is applied, once per sample and shared by both
                // parts. The product with 1.0 keeps the form of the one-pole filter, with 1 as its
                // input.
                soft = softC * soft + (1 - softC) * 1.0;
                s.re *= soft;
                s.im *= soft;
            }
            if (dcEnable) {
                for (auto& s : in) {
                    // First-order high-pass: y = x - previous x + dcR * previous y. On a constant
                    // input the difference is zero and y dies away by dcR per sample. The input
                    // has to be saved in dcX1 before s is overwritten with y.
                    const COMPLEX y { s.re - dcX1.re + dcR * dcY1.re, s.im - dcX1.im + dcR * dcY1.im };
                    dcX1 = s;
                    dcY1 = y;
                    s = y;
                }
            }
            // From here to the clipper each stage works in place on the result of the one before.
            // Several of them depend on level, so exchanging two changes the samples.
            if (rotator.enable)
                rotator.process(in.data(), n);
            if (processor.enable)
                processor.process(in.data(), n);
            for (auto& f : shaping)
                if (f.enable)
                    f.process(in.data(), n);
            if (gate.enable)
                gate.process(in.data(), n);
            if (comp.enable)
                comp.process(in.data(), n);
            if (limiter.enable)
                limiter.process(in.data(), n);
            if (eq.enable())
                eq.process(in.data(), n);
            // Runs without a test of enable, unlike its neighbours, because the block applies its
            // fixed gain when it is switched off.
            speechAgc.process(in.data(), n);
            if (cessb.enable) {
                bandLimit.process(in.data(), int(n));
                cessb.process(in.data(), int(n));
            }
            // Both copies are taken before the monitor filter below, so that filter and its gain
            // reach the meter and the monitor but not the transmitted signal.
            out = in;
            before = in;
            if (sideband && lowLatency) {
                monitor.process(in.data(), int(n));
                // About 0.8 dB, a factor of 1.096. It changes in, which the meter reads; the
                // monitor buffer of a sideband mode is filled from out at the end.
                scale(in, std::pow(10.0, 0.04));
            }
            if (!sideband) {
                monitor.process(in.data(), int(n));
                monitorBuffer = in;
            }
        } else {
            // 3: the player's or the line's AGC; 5: into the modulator.
            if (source == TxAudioInput::VoicePlayer) {
                playerAgc.process(in.data(), n);
                if (sideband && lowLatency)
                    monitor.process(in.data(), int(n));
            } else {
                // The line AGC serves cable and host audio in digital modes and NFM. In the
                // remaining modes these sources share the speech AGC, as a microphone in a digital
                // mode does.
                const bool line = source == TxAudioInput::Vac || source == TxAudioInput::AudioServer;
                if (line && (digital || mode == Mode::NFM))
                    lineAgc.process(in.data(), n);
                else
                    speechAgc.process(in.data(), n);
                // 2.5 dB, a factor of about 1.334, applied after the AGC so that the AGC does not
                // level it away again.
                if (source == TxAudioInput::AudioServer)
                    scale(in, std::pow(10.0, 0.125));
            }
            out = in;
            before = in;
            if (!sideband) {
                monitor.process(in.data(), int(n));
                monitorBuffer = in;
            }
        }
        // 6: modulation.
        switch (mode) {
        case Mode::AM:
        case Mode::SAM:
            am.process(out.data(), n);
            break;
        case Mode::DSB:
            dsb.process(out.data(), n);
            break;
        case Mode::LSB:
        case Mode::USB:
            (mode == Mode::LSB ? lsb : usb).process(out.data(), n);
            scale(out, std::pow(10.0, 0.15));
            // Takes the modulated block after the 3 dB gain but before the glide, so the meter
            // level does not fade in with the output.
            if (!lowLatency)
                for (unsigned i = 0; i < n; ++i)
                    in[i] = { out[i].im, out[i].im };
            break;
        case Mode::NFM:
            nfm.process(out.data(), n);
            break;
        case Mode::DIGL:
        case Mode::DIGU:
            (mode == Mode::DIGL ? digl : digu).process(out.data(), n);
            // The shift follows the sideband filter; moved earlier, the offset would push the
            // signal against the filter's edges.
            if (source == TxAudioInput::Vac)
                shifter[mode == Mode::DIGL ? 1 : 2]->process(out.data(), int(n));
            scale(out, std::pow(10.0, 0.15));
            break;
        // Modes without a modulator send silence. in still holds the audio, so the meter and
        // monitor buffer keep working.
        default:
            for (auto& s : out)
                s = { 0, 0 };
            break;
        }
        // 7: the output glide, a one-pole pair of keep 0.99 and weight 1 - 0.99.
        for (auto& s : out) {
            // Starting from 0 the gain after k samples is 1 - 0.99^k: 0.01 on the first, about
            // 0.87 after 200. The weight is written as 1 - 0.99 because in double arithmetic that
            // is not the same number as 0.01.
            if (ramp != 1.0)
                ramp = 0.99 * ramp + (1 - 0.99) * 1.0;
            s.re *= ramp;
            s.im *= ramp;
        }
        // 8: the meter reads the real parts.
        for (auto& s : in)
            s.im = s.re;
        meter.processReal(in.data(), int(n));
        meterReadings.push_back(meter.dBm());
        // 9, 10.
        if (mode != Mode::NFM)
            outputAgc.process(out.data(), n);
        // Copied after the output AGC, so these modes monitor exactly what is sent. It replaces
        // the copy a digital mode made earlier.
        if (sideband || digital)
            monitorBuffer = out;
    }

    Mode mode = Mode::LSB;
    double bandwidthAM = 3000;
    double bandwidthNFM = 8000;
    double usbHigh = 3000;
    bool cwInSsb = false;
    bool lowLatency = true;
    // Held by pointer and filled in the constructor. process uses index 1 for DIGL and 2 for DIGU.
    std::array<std::unique_ptr<zavrin2dx::Heterodyne>, 5> shifter;
    ModulatorAM am;
    ModulatorNFM nfm;
    ModulatorSSB dsb, usb, lsb, digl, digu;
    Cessb cessb;
    orvxFastFir bandLimit;
    bool dcEnable = true;
    double dcR = 0;
    COMPLEX dcX1 { 0, 0 }, dcY1 { 0, 0 };
    Tamrel::CppDsp::Tq_NoiseGate<double> gate;
    Tamrel::CppDsp::Tq_Compressor<double> comp;
    Tamrel::CppDsp::Tq_Agc<double> lineAgc, speechAgc, outputAgc, playerAgc;
    Tamrel::CppDsp::Tq_Limiter<double> limiter;
    double softC = 0;
    double soft = 1e-7;
    ParametricEqualizer10 eq;
    Tamrel::CppDsp::Tq_PhaseRotator<double> rotator;
    unsigned rotatorStages = 1;
    double rotatorFrequency = 340 / kRate;
    Tamrel::CppDsp::Tq_Proccessor<double> processor;
    orvxIirFilter monitor;
    std::array<Tamrel::CppDsp::Tq_Biquad<double>, 5> shaping;
    orvxPeakMeter meter;
    double ramp = 0;
    // The modulator's input and the monitor signal of the latest block, both as long as that
    // block.
    std::vector<COMPLEX> before, monitorBuffer;
    std::vector<double> meterReadings;
};

} // namespace txref
