/*
 * Carries one audio block through conditioning, modulation, a gain ramp and levelling to the
 * transmit output. process chooses the path: microphones in non-digital modes go through
 * speechPath, other audio gets an AGC instead, and CW or m_cwInSsb passes the input straight on.
 * The input vector doubles as a work buffer that ends up holding monitor audio and feeding the
 * microphone meter, so callers get it back changed. m_beforeModulator and m_monitor keep copies of
 * the latest block for the two read functions. Filters, AGCs and ramps carry state between blocks,
 * so blocks must arrive in order; clear starts the signal afresh.
 */
#include "Dsp/transmitter/orvxTransmitter.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

#include "Dsp/blocks/filters/orvxFastFir.h"
#include "Dsp/blocks/modulators/Heterodyne.h"
#include "Dsp/blocks/modulators/ModulatorAM.h"
#include "Dsp/blocks/modulators/ModulatorNFM.h"
#include "Dsp/blocks/modulators/ModulatorSSB.h"

namespace
{
constexpr unsigned kSpareMonitorSize = 4096;
// Room for the longest block the hub sends, so the first blocks do not grow the buffers.
constexpr unsigned kBufferReserve = 4096;
constexpr unsigned kBandLimitTaps = 500;
constexpr double kBandLimitHz = 5000.0;
// The exponents here are dB / 20: 3 / 20 = 0.15, a factor of about 1.41.
const double kSidebandGain = std::pow(10.0, 0.15); // +3 dB after the sideband modulators
const double kAudioServerGain = std::pow(10.0, 0.125); // +2.5 dB on the host's audio
const double kMonitorGain = std::pow(10.0, 0.04); // +0.8 dB on the low-latency monitor
constexpr double kRampKeep = 0.99;

// Shared setup of the four AGCs, which differ in timing, minimum gain and target. init() runs
// last, once the parameters are in place.
void configureAgc(Tamrel::CppDsp::Tq_Agc<double>& agc, double attack, double decay, std::uint32_t hang,
    double minDb, double targetDb)
{
    agc.rate = orvxTransmitter::kSampleRate;
    agc.attack = attack;
    agc.decay = decay;
    agc.hang = hang;
    agc.setMaxGain(0.0);
    agc.setMinGain(minDb);
    agc.setTarget(targetDb);
    agc.setFixedGain(0.0);
    agc.init();
}

void scale(COMPLEX* block, unsigned n, double g)
{
    for (unsigned i = 0; i < n; ++i) {
        block[i].re *= g;
        block[i].im *= g;
    }
}

bool isSideband(DeviceFunctionsAbstract::Mode m)
{
    return m == DeviceFunctionsAbstract::LSB || m == DeviceFunctionsAbstract::USB;
}

bool isDigital(DeviceFunctionsAbstract::Mode m)
{
    return m == DeviceFunctionsAbstract::DIGL || m == DeviceFunctionsAbstract::DIGU;
}
} // namespace

// Passes changes and lets a constant level die away: with R = 0.99, an input of 1, 1, 1 gives 1,
// 0.99, 0.9801. The input sample is saved first because the block is overwritten in place.
void orvxTransmitter::DcBlocker::process(COMPLEX* block, unsigned n)
{
    for (unsigned i = 0; i < n; ++i) {
        const COMPLEX x = block[i];
        const COMPLEX y { x.re - x1.re + R * y1.re, x.im - x1.im + R * y1.im };
        x1 = x;
        y1 = y;
        block[i] = y;
    }
}

// Moves the gain a fraction 1 - c of the remaining way per sample: with c = 0.99, from 0 towards
// 1, it runs 0.01, 0.0199 and so on. Storing it at the end lets the fade continue across blocks.
void orvxTransmitter::SoftStart::process(COMPLEX* block, unsigned n)
{
    double g = gain;
    for (unsigned i = 0; i < n; ++i) {
        g = c * g + (1.0 - c) * target;
        block[i].re *= g;
        block[i].im *= g;
    }
    gain = g;
}

orvxTransmitter::orvxTransmitter()
    : m_modulatorAM(std::make_unique<ModulatorAM>())
    , m_modulatorNFM(std::make_unique<ModulatorNFM>())
    , m_modulatorDSB(std::make_unique<ModulatorSSB>())
    , m_modulatorUSB(std::make_unique<ModulatorSSB>())
    , m_modulatorLSB(std::make_unique<ModulatorSSB>())
    , m_modulatorDIGL(std::make_unique<ModulatorSSB>())
    , m_modulatorDIGU(std::make_unique<ModulatorSSB>())
    , m_bandLimit(std::make_unique<orvxFastFir>())
{
    // The shifters must exist before the tuning calls below.
    for (auto& s : m_shifters)
        s = std::make_unique<zavrin2dx::Heterodyne>();
    tuneShifter(ShiftDigl, -m_diglOffset);
    tuneShifter(ShiftDigu, -m_diguOffset);
    setCwTone(m_cwTone);

    m_spareMonitor.reserve(kSpareMonitorSize);
    m_beforeModulator.reserve(kBufferReserve);
    m_monitor.reserve(kBufferReserve);

    m_cessb.enable = true;
    // About 0.126, which is -18 dB as an amplitude.
    m_cessb.threshold = std::pow(10.0, -0.9);
    // The filter takes its band edges as fractions of the sample rate, not in Hz.
    m_bandLimit->init(orvxFastFir::FiterType::BandPass, 0.0, kBandLimitHz / kSampleRate, kBandLimitTaps);

    // The factor 1000 makes tau a time in milliseconds: 10 ms at 50000 Hz would give exp(-0.002),
    // about 0.998. The soft start's c is derived the same way.
    m_dcBlock.R = std::exp(-1000.0 / (m_dcBlock.tau * m_dcBlock.rate));

    m_gate.rate = kSampleRate;
    m_gate.setAttack(10);
    m_gate.setRelease(10);
    m_gate.ratio = 2;
    m_gate.threshold = -45;

    m_compressor.rate = kSampleRate;
    m_compressor.setRatio(3);
    m_compressor.setThreshold(-40);
    m_compressor.setKneeSize(10);
    m_compressor.knee = 0;
    m_compressor.setAttack(5);
    m_compressor.setRelease(10);

    configureAgc(m_lineAgc, 1, 400, 400, -60, 0);
    configureAgc(m_speechAgc, 0.5, 400, 400, -20, 0);
    configureAgc(m_outputAgc, 0.2, 20, 20, -20, 0);
    configureAgc(m_playerAgc, 1, 400, 400, -60, 3);

    m_limiter.rate = kSampleRate;
    m_limiter.setAttack(10);
    m_limiter.setRelease(10);
    m_limiter.setHold(100);
    m_limiter.setInputGain(0);
    m_limiter.setCeiling(0, 1.0);

    m_softStart.c = std::exp(-1000.0 / (m_softStart.time * m_softStart.rate));

    m_equalizer.setSampleRate(kSampleRate);

    m_processor.rate = kSampleRate;
    m_processor.setAttack(10);
    m_processor.setRelease(10);
    m_processor.inputGain = 20;
    m_processor.curve = 1;

    // The shaping filters are designed while still disabled; speechPath runs them through
    // processEnabled.
    for (unsigned i = 0; i < kShapingFilters; ++i) {
        m_shaping[i].enable = false;
        designShaping(i);
    }
    // Comes after the modulators are created, since it gives them their first bandwidths.
    setSampleRate(kSampleRate);
}

orvxTransmitter::~orvxTransmitter() = default;

// Band edges are stored in Hz and handed over as fractions of the rate, so 3000 Hz at 48000
// becomes 0.0625. hz is a divisor and must not be 0. The shaping filters lose their history here.
void orvxTransmitter::setSampleRate(double hz)
{
    m_sampleRate = hz;
    m_modulatorAM->setBandwidth(-m_bandwidthAM / hz, m_bandwidthAM / hz);
    m_modulatorNFM->setSampleRate(hz);
    m_modulatorNFM->setBandwidth(-m_bandwidthNFM / hz, m_bandwidthNFM / hz);
    m_modulatorNFM->setDiviation(m_deviationNFM);
    m_modulatorDSB->setBandwidth(-m_initialBandwidthDSB / hz, m_initialBandwidthDSB / hz);
    m_modulatorLSB->setBandwidth(m_edgesLSB[0] / hz, m_edgesLSB[1] / hz);
    m_modulatorUSB->setBandwidth(m_edgesUSB[0] / hz, m_edgesUSB[1] / hz);
    m_modulatorDIGL->setBandwidth(m_edgesDIGL[0] / hz, m_edgesDIGL[1] / hz);
    m_modulatorDIGU->setBandwidth(m_edgesDIGU[0] / hz, m_edgesDIGU[1] / hz);
    for (auto& f : m_shaping)
        f.clear();
    designMonitorLowPass();
}

void orvxTransmitter::process(std::vector<COMPLEX>& in, std::vector<COMPLEX>& out, TxAudioInput source)
{
    const std::size_t n = in.size();
    // Everything below writes n samples of out and copies out into a buffer of n samples.
    out.resize(n);
    m_beforeModulator.resize(n);
    m_monitor.resize(n);
    // An empty block still reports the last meter reading, but moves no ramp, filter or AGC.
    if (n == 0) {
        emit micMeter(m_micMeter.dBm());
        return;
    }
    const unsigned count = static_cast<unsigned>(n);

    // Keyed signals skip modulator, ramp and AGC; both monitor copies and the output equal the
    // input.
    if (m_mode == DeviceFunctionsAbstract::CW || m_cwInSsb) {
        std::copy(in.begin(), in.end(), m_beforeModulator.begin());
        std::copy(in.begin(), in.end(), m_monitor.begin());
        std::copy(in.begin(), in.end(), out.begin());
        processMicMeter(in);
        return;
    }

    const bool sideband = isSideband(m_mode);
    const bool digital = isDigital(m_mode);
    const bool microphone = source == TxAudioInput::RadioMic || source == TxAudioInput::PcMic;
    // A microphone in DIGL or DIGU takes the other branch, where only m_speechAgc conditions it.
    if (microphone && !digital) {
        speechPath(in.data(), count);
        std::copy(in.begin(), in.end(), out.begin());
        std::copy(in.begin(), in.end(), m_beforeModulator.begin());
        // The copies for the transmitter are taken first, so this filter and gain colour only the
        // monitor audio left in the input vector.
        if (sideband && m_lowLatencyMon) {
            m_monitorLowPass.process(in.data(), static_cast<int>(count));
            scale(in.data(), count, kMonitorGain);
        }
    } else {
        if (source == TxAudioInput::VoicePlayer) {
            m_playerAgc.process(in.data(), count);
            if (sideband && m_lowLatencyMon)
                m_monitorLowPass.process(in.data(), static_cast<int>(count));
        } else {
            const bool lineInput = source == TxAudioInput::Vac || source == TxAudioInput::AudioServer;
            // Cable and server audio use the line AGC only in digital modes and NFM, and the
            // speech AGC elsewhere. The line AGC is set up with a minimum gain of -60, the speech
            // AGC with -20.
            if (lineInput && (digital || m_mode == DeviceFunctionsAbstract::NFM))
                m_lineAgc.process(in.data(), count);
            else
                m_speechAgc.process(in.data(), count);
            // Applied after the AGC, which would otherwise level the extra gain out again.
            if (source == TxAudioInput::AudioServer)
                scale(in.data(), count, kAudioServerGain);
        }
        std::copy(in.begin(), in.end(), out.begin());
        std::copy(in.begin(), in.end(), m_beforeModulator.begin());
    }
    // For AM, SAM, DSB and NFM the monitor is this low-passed audio from before the modulator; in
    // digital modes the final output replaces it at the end.
    if (!sideband) {
        m_monitorLowPass.process(in.data(), static_cast<int>(count));
        std::copy(in.begin(), in.end(), m_monitor.begin());
    }

    modulate(in, out, source);

    // The ramp carries on from the previous block, so switching m_rampTarget gives no step: from 0
    // to 1 it reaches about 63 % after 100 samples.
    double g = m_rampGain;
    for (auto& s : out) {
        if (g != m_rampTarget)
            g = kRampKeep * g + (1.0 - kRampKeep) * m_rampTarget;
        s.re *= g;
        s.im *= g;
    }
    m_rampGain = g;

    // Puts the same audio on both channels before it is metered.
    for (auto& s : in)
        s.im = s.re;
    processMicMeter(in);

    // NFM carries its audio in frequency, not in level, so it goes out without the output AGC.
    if (m_mode != DeviceFunctionsAbstract::NFM)
        m_outputAgc.process(out.data(), count);
    // Copied last, so the sideband and digital monitor includes the ramp and the output AGC.
    if (sideband || digital)
        std::copy(out.begin(), out.end(), m_monitor.begin());
}

// Each stage works in place on the result of the one before, so the order shapes the sound. The
// gate comes ahead of the compressor and so judges levels before compression narrows them, and the
// speech AGC evens out what the equalizer has changed.
void orvxTransmitter::speechPath(COMPLEX* block, unsigned n)
{
    m_softStart.process(block, n);
    if (m_dcBlock.enable)
        m_dcBlock.process(block, n);
    m_rotator.process(block, n);
    m_processor.process(block, n);
    Tamrel::CppDsp::processEnabled(m_shaping, block, n);
    m_gate.process(block, n);
    m_compressor.process(block, n);
    m_limiter.process(block, n);
    m_equalizer.process(block, n);
    m_speechAgc.process(block, n);
    // The band limit serves the CESSB stage and is switched along with it.
    if (m_cessb.enable) {
        m_bandLimit->process(block, static_cast<int>(n));
        m_cessb.process(block, static_cast<int>(n));
    }
}

// out holds audio on entry and the modulated signal on return. in is touched only for LSB and USB
// without the low-latency monitor.
void orvxTransmitter::modulate(std::vector<COMPLEX>& in, std::vector<COMPLEX>& out, TxAudioInput source)
{
    const unsigned n = static_cast<unsigned>(out.size());
    switch (m_mode) {
    case DeviceFunctionsAbstract::AM:
    case DeviceFunctionsAbstract::SAM:
        m_modulatorAM->process(out.data(), n);
        break;
    case DeviceFunctionsAbstract::DSB:
        m_modulatorDSB->process(out.data(), n);
        break;
    case DeviceFunctionsAbstract::LSB:
    case DeviceFunctionsAbstract::USB:
        (m_mode == DeviceFunctionsAbstract::LSB ? m_modulatorLSB : m_modulatorUSB)->process(out.data(), n);
        scale(out.data(), n, kSidebandGain);
        // Here the monitor is taken from the modulated signal, its im part on both channels. With
        // the low-latency monitor on, in keeps the audio prepared in process.
        if (!m_lowLatencyMon) {
            for (unsigned i = 0; i < n; ++i)
                in[i] = { out[i].im, out[i].im };
        }
        break;
    case DeviceFunctionsAbstract::NFM:
        m_modulatorNFM->process(out.data(), n);
        break;
    case DeviceFunctionsAbstract::DIGL:
    case DeviceFunctionsAbstract::DIGU: {
        const bool lower = m_mode == DeviceFunctionsAbstract::DIGL;
        (lower ? m_modulatorDIGL : m_modulatorDIGU)->process(out.data(), n);
        // Only cable audio is shifted, by the shifter that the constructor tuned to the negated
        // DIGL or DIGU offset.
        if (source == TxAudioInput::Vac)
            m_shifters[lower ? ShiftDigl : ShiftDigu]->process(out.data(), static_cast<int>(n));
        scale(out.data(), n, kSidebandGain);
        break;
    }
    // A mode without a modulator transmits silence. CW does not get here, since process returns
    // earlier for it.
    default:
        std::fill(out.begin(), out.end(), COMPLEX { 0, 0 });
        break;
    }
}

void orvxTransmitter::processMicMeter(std::vector<COMPLEX>& v)
{
    m_micMeter.processReal(v.data(), static_cast<int>(v.size()));
    emit micMeter(m_micMeter.dBm());
}

// Resizes v to the length of the last processed block.
void orvxTransmitter::readSignalBeforeModulator(std::vector<COMPLEX>& v)
{
    v.assign(m_beforeModulator.begin(), m_beforeModulator.end());
}

// What this returns depends on the mode: the final output for sideband and digital, low-passed
// audio for AM, SAM, DSB and NFM, and the plain input for CW.
void orvxTransmitter::readSignalAfterModulator(std::vector<COMPLEX>& v)
{
    v.assign(m_monitor.begin(), m_monitor.end());
}

void orvxTransmitter::getBufferMon(COMPLEX* out, unsigned n)
{
    if (out == nullptr) {
        if (n > 0)
            qWarning().noquote() << __PRETTY_FUNCTION__ << "got no buffer for" << n << "samples";
        return;
    }
    // Missing samples are filled with zeros: with 100 held and 256 asked for, 100 are copied and
    // 156 are silence. The held samples are not consumed.
    const unsigned held = std::min<unsigned>(n, static_cast<unsigned>(m_spareMonitor.size()));
    std::copy(m_spareMonitor.begin(), m_spareMonitor.begin() + held, out);
    std::fill(out + held, out + n, COMPLEX { 0, 0 });
}

void orvxTransmitter::clear()
{
    // With the gain at 0, the next modulated block fades in towards m_rampTarget instead of
    // starting at full level.
    m_rampGain = 0.0;
    m_dcBlock.x1 = m_dcBlock.y1 = COMPLEX { 0, 0 };
    for (auto* agc : { &m_lineAgc, &m_speechAgc, &m_outputAgc, &m_playerAgc })
        agc->clear();
    m_modulatorAM->clear();
    m_modulatorNFM->clear();
    // The list holds addresses because a unique_ptr cannot be copied into it.
    for (auto* m : { &m_modulatorDSB, &m_modulatorUSB, &m_modulatorLSB, &m_modulatorDIGL, &m_modulatorDIGU })
        (*m)->clear();
    m_equalizer.clear();
    m_rotator.clear();
    m_monitorLowPass.clear();
    m_bandLimit->clear();
    for (auto& f : m_shaping)
        f.clear();
    // Restarts the speech path's fade-in from almost nothing.
    m_softStart.gain = 1e-6;
}
