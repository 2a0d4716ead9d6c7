/*
 * Turns blocks of complex FM samples into audio in place, with an optional stereo path steered by
 * the 19 kHz pilot. Each piece is first reduced to a phase step per sample, the same in re and im;
 * in stereo, a filtered copy drives a phase-locked loop, and twice the loop phase mixes the
 * difference signal down. With stereo off or the loop unlocked, both parts carry the same mono
 * audio. Filter memories, the previous sample and the loop phase carry over between calls, so
 * blocks must arrive in order; a rate change restarts them all.
 */
#include "orvxDemodWFM.h"

#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Dsp/blocks/filters/orvxFastFir.h"
#include "Dsp/blocks/filters/orvxIirFilter.h"
#include "FmSoft/FmTypes.h"

namespace {
constexpr double kPilotHz = 19000.0;
constexpr double kTwoPi = 2.0 * M_PI;

// Weight of the newest sample in a one-pole low-pass: at 48000 Hz, 50 µs gives 1 - exp(-1 / 2.4),
// about 0.34, and 75 µs about 0.24, which cuts the treble more.
double deemphasisFor(bool usa, double rate)
{
    const double tau = usa ? 75e-6 : 50e-6;
    return 1.0 - std::exp(-1.0 / (tau * rate));
}

// Instantaneous frequency in radians per sample into both parts, normalising each product
// by a fast inverse square root before the fast arctangent.
void discriminate(COMPLEX* block, int n, COMPLEX& previousConj, bool guardNonFinite)
{
    for (int k = 0; k < n; ++k) {
        const COMPLEX s = block[k];
        // Multiplying by the conjugate of the previous sample leaves the phase step between the
        // two as the angle of the product.
        double re = s.re * previousConj.re - s.im * previousConj.im;
        double im = s.re * previousConj.im + s.im * previousConj.re;
        const float v = static_cast<float>(re * re + im * im);
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        // First estimate of 1 / sqrt(v) from the float's bits, refined by one Newton step below: v
        // = 1 gives about 0.966, then 0.998.
        bits = 1597463003u - (bits >> 1);
        float y;
        std::memcpy(&y, &bits, sizeof y);
        y = y * (1.5f - 0.5f * v * y * y);
        // An infinite or NaN v fails this test, and the product then stays unscaled.
        if (y > 0.0f) {
            re *= y;
            im *= y;
        }
        float phi = fmsoft::fastAtan2(static_cast<float>(im), static_cast<float>(re));
        if (guardNonFinite && !std::isfinite(phi))
            phi = 0.0f;
        // Kept across calls, so the first sample of the next block is compared with the last one
        // of this block.
        previousConj = {s.re, -s.im};
        block[k] = {phi, phi};
    }
}

void deemphasise(COMPLEX* block, int n, double a, COMPLEX& memory)
{
    for (int k = 0; k < n; ++k) {
        // Moves the memory by the fraction a towards the input: with a = 0.34, a step from 0 to 1
        // gives 0.34, then about 0.56.
        memory.re = a * block[k].re + (1.0 - a) * memory.re;
        memory.im = a * block[k].im + (1.0 - a) * memory.im;
        block[k] = memory;
    }
}

// The pilot path both demodulators share: the demodulated block, band-limited to positive
// frequencies and narrowed to the pilot, drives the loop; returns whether it is locked.
bool trackPilot(const COMPLEX* block, int n, std::vector<COMPLEX>& pilot, FastFirWFM& bandFilter,
                BiQuadFilter& bandPass, wfm::PilotLoop& loop, std::vector<double>& phases, bool guardNonFinite)
{
    // The filters work on a copy because the caller still needs the unfiltered block for the
    // stereo difference. n must not exceed the size of pilot or phases.
    std::copy(block, block + n, pilot.begin());
    bandFilter.process(pilot.data(), static_cast<unsigned>(n));
    bandPass.process(pilot.data(), n, false);
    return loop.run(pilot.data(), phases.data(), n, guardNonFinite);
}
} // namespace

namespace wfm {

void PilotLoop::init(double rate)
{
    phase = 0.0;
    // Negative, so that the loop phase cancels the pilot's rising phase; at 48000 Hz this is about
    // -2.49 radians per sample.
    frequency = -kTwoPi * kPilotHz / rate;
    // The limits lie 20 Hz to either side of the pilot; the minimum is the more negative one.
    minFrequency = kTwoPi / rate * -19020.0;
    maxFrequency = kTwoPi / rate * -18980.0;
    beta = kTwoPi / rate * 14.14;
    alpha = beta * beta / 1.999396;
    errorPower = 0.0;
    r = 1.0 - std::exp(-1.0 / (0.5 * rate));
}

bool PilotLoop::run(const COMPLEX* pilot, double* phases, int n, bool guardNonFinite)
{
    for (int k = 0; k < n; ++k) {
        const double c = std::cos(phase), s = std::sin(phase);
        const float re = static_cast<float>(c * pilot[k].re - s * pilot[k].im);
        const float im = static_cast<float>(s * pilot[k].re + c * pilot[k].im);
        // A remaining angle of +0.1 gives an error of -0.1, which pulls the phase back: beta
        // corrects the phase directly, alpha corrects the frequency and so removes a steady
        // offset.
        double error = -static_cast<double>(fmsoft::fastAtan2(im, re));
        // A single NaN would otherwise stay in frequency, phase and errorPower for good.
        if (guardNonFinite && !std::isfinite(error))
            error = 0.0;
        frequency += alpha * error;
        if (frequency > maxFrequency)
            frequency = maxFrequency;
        else if (frequency < minFrequency)
            frequency = minFrequency;
        phase += beta * error + frequency;
        phases[k] = phase;
        errorPower = r * error * error + (1.0 - r) * errorPower;
    }
    // The phase runs unwrapped within a block; folding it here keeps its precision over long runs,
    // and whole turns change neither sin(phase) nor sin(2 * phase).
    phase = std::fmod(phase, kTwoPi);
    // The mean square error, averaged over about half a second, must stay below an rms of roughly
    // 0.22 radians.
    return errorPower < 0.05;
}

} // namespace wfm

// --- DemodulatorWFM ----------------------------------------------------------------------

DemodulatorWFM::DemodulatorWFM()
    : m_audioLowPass(new BiQuadFilter), m_pilotBandPass(new BiQuadFilter), m_pilotNotch(new BiQuadFilter),
      m_bandFilter(new FastFirWFM), m_pilot(kMaxBlock), m_phases(kMaxBlock), m_carrier(kMaxBlock)
{
    m_deemphasisCoefficient = deemphasisFor(m_usaRegion, m_sampleRate);
    for (BiQuadFilter* f : {m_audioLowPass.get(), m_pilotBandPass.get(), m_pilotNotch.get()})
        f->setEnable(true);
    m_audioLowPass->init(BiQuadFilter::Type::LowPass, 14000.0 / m_sampleRate, 0.707, 0);
    m_pilotBandPass->init(BiQuadFilter::Type::BandPass, kPilotHz / m_sampleRate, 100, 0);
    m_pilotNotch->init(BiQuadFilter::Type::Notch, kPilotHz / m_sampleRate, 300, 0);
    // This filter is set up without the rate, so setSampleRate only clears it.
    m_bandFilter->init(0.001, 0.499, 500);
    initPilotPll();
}

DemodulatorWFM::~DemodulatorWFM() = default;

void DemodulatorWFM::initPilotPll()
{
    m_loop.init(m_sampleRate);
}

// Rebuilds what depends on the rate before emptying the memories, which hold samples of the old
// rate. At 48000 Hz the output gain becomes 0.25.
void DemodulatorWFM::setSampleRate(double rate)
{
    m_sampleRate = rate;
    // 192, not 192000: every usable rate is scaled.
    m_outputGain = rate > 192.0 ? rate / 192000.0 : 1.0;
    m_deemphasisCoefficient = deemphasisFor(m_usaRegion, rate);
    m_pilotNotch->init(BiQuadFilter::Type::Notch, kPilotHz / rate, 300, 0);
    m_pilotBandPass->init(BiQuadFilter::Type::BandPass, kPilotHz / rate, 100, 0);
    m_audioLowPass->init(BiQuadFilter::Type::LowPass, 14000.0 / rate, 0.707, 0);
    initPilotPll();
    clear();
}

// Leaves the pilot loop and the lock flag alone; initPilotPll restarts the loop.
void DemodulatorWFM::clear()
{
    m_deemphasisMemory = {0, 0};
    m_previousConj = {0, 0};
    m_bandFilter->clear();
    m_audioLowPass->clear();
    m_pilotBandPass->clear();
    m_pilotNotch->clear();
}

void DemodulatorWFM::setUsaRegion(bool usa)
{
    if (usa == m_usaRegion)
        return;
    m_usaRegion = usa;
    // The filter memory is kept, so the audio continues from its last value under the new
    // coefficient.
    m_deemphasisCoefficient = deemphasisFor(usa, m_sampleRate);
}

void DemodulatorWFM::demodulation(COMPLEX* block, int n)
{
    discriminate(block, n, m_previousConj, false);
}

// Runs the loop over whatever m_pilot already holds, at most kMaxBlock samples; process uses
// trackPilot, which fills and filters that array first.
bool DemodulatorWFM::processPilotPll(int n)
{
    return m_loop.run(m_pilot.data(), m_phases.data(), n, false);
}

void DemodulatorWFM::deemphasis(COMPLEX* block, int n)
{
    deemphasise(block, n, m_deemphasisCoefficient, m_deemphasisMemory);
}

void DemodulatorWFM::process(COMPLEX* block, int n)
{
    if (block == nullptr || n <= 0) {
        qWarning("%s %d : Incorrect input parameters!", __PRETTY_FUNCTION__, __LINE__);
        return;
    }
    // The work arrays hold kMaxBlock samples; longer blocks run in pieces.
    for (int start = 0; start < n; start += kMaxBlock)
        processPiece(block + start, std::min(kMaxBlock, n - start));
}

void DemodulatorWFM::processPiece(COMPLEX* block, int n)
{
    demodulation(block, n);
    if (m_stereo) {
        // Must come before the notch below, which takes the pilot out of the block.
        const bool locked = trackPilot(block, n, m_pilot, *m_bandFilter, *m_pilotBandPass, m_loop, m_phases, false);
        if (locked) {
            for (int i = 0; i < n; ++i) {
                // Doubling the 19 kHz loop phase gives the 38 kHz carrier locked to the pilot.
                m_carrier[i] = 4.0 * std::sin(2.0 * m_phases[i]);
                const double x = block[i].re;
                const double d = x * m_carrier[i];
                m_lastDifference = d;
                // With x = 0.1 and a carrier of 2, d is 0.2, so re becomes -0.1 and im 0.3.
                block[i].re = x - d;
                block[i].im = x + d;
            }
        }
        m_pilotLocked = locked;
    }
    m_pilotNotch->process(block, n, false);
    deemphasis(block, n);
    m_audioLowPass->process(block, n, false);
    for (int i = 0; i < n; ++i) {
        block[i].re *= m_outputGain;
        block[i].im *= m_outputGain;
    }
}

// --- orvxDemodWFM ----------------------------------------------------------------------

orvxDemodWFM::orvxDemodWFM()
    : m_pilotBandPass(new BiQuadFilter), m_bandFilter(new FastFirWFM), m_pilot(kMaxBlock), m_phases(kMaxBlock)
{
    m_deemphasisCoefficient = deemphasisFor(m_usaRegion, m_sampleRate);
    m_pilotBandPass->setEnable(true);
    m_pilotBandPass->init(BiQuadFilter::Type::BandPass, kPilotHz / m_sampleRate, 500, 0);
    m_bandFilter->init(0.001, 0.499, 1500);
    initPilotPll();
}

orvxDemodWFM::~orvxDemodWFM() = default;

void orvxDemodWFM::initPilotPll()
{
    m_loop.init(m_sampleRate);
}

void orvxDemodWFM::setSampleRate(double rate)
{
    m_sampleRate = rate;
    m_deemphasisCoefficient = deemphasisFor(m_usaRegion, rate);
    m_pilotBandPass->init(BiQuadFilter::Type::BandPass, kPilotHz / rate, 300, 0);
    initPilotPll();
    clear();
}

void orvxDemodWFM::clear()
{
    m_deemphasisMemory = {0, 0};
    m_previousConj = {0, 0};
    m_bandFilter->clear();
    m_pilotBandPass->clear();
    // Arms the mute again, so each rate change also starts with silence.
    m_mute = 1;
    m_muteCount = 0;
}

void orvxDemodWFM::setUsaRegion(bool usa)
{
    if (usa == m_usaRegion)
        return;
    m_usaRegion = usa;
    m_deemphasisCoefficient = deemphasisFor(usa, m_sampleRate);
}

void orvxDemodWFM::demodulation(COMPLEX* block, int n)
{
    discriminate(block, n, m_previousConj, true);
}

bool orvxDemodWFM::processPilotPll(int n)
{
    return m_loop.run(m_pilot.data(), m_phases.data(), n, true);
}

void orvxDemodWFM::deemphasis(COMPLEX* block, int n)
{
    deemphasise(block, n, m_deemphasisCoefficient, m_deemphasisMemory);
}

bool orvxDemodWFM::process(COMPLEX* block, quint32 n)
{
    if (block == nullptr || n == 0) {
        qWarning("%s %d : Incorrect input parameters!", __PRETTY_FUNCTION__, __LINE__);
        return false;
    }
    for (quint32 start = 0; start < n; start += kMaxBlock)
        processPiece(block + start, static_cast<int>(std::min<quint32>(kMaxBlock, n - start)));
    return true;
}

void orvxDemodWFM::processPiece(COMPLEX* block, int n)
{
    demodulation(block, n);
    if (m_stereo) {
        const bool locked = trackPilot(block, n, m_pilot, *m_bandFilter, *m_pilotBandPass, m_loop, m_phases, true);
        if (locked) {
            for (int i = 0; i < n; ++i) {
                const double x = block[i].re;
                const double d = 8.0 * x * std::sin(2.0 * m_phases[i]);
                m_lastDifference = d;
                block[i].re = x - d;
                // im still holds the same demodulated value that re had, so this is x + d.
                block[i].im = block[i].im + d;
            }
        }
        m_pilotLocked = locked;
    }
    deemphasis(block, n);
    for (int i = 0; i < n; ++i) {
        block[i].re *= 0.7;
        block[i].im *= 0.7;
    }
    // The piece has been processed in full before it is silenced, so the pilot loop can settle
    // during the mute.
    if (m_mute == 1) {
        std::fill(block, block + n, COMPLEX{0, 0});
        m_muteCount += static_cast<quint32>(n);
        // Pieces are muted whole: with 4096 samples each, the count reaches 16384 on the fourth,
        // and the fifth is the first one heard. The filters and memories then start empty, while
        // the loop keeps its phase and frequency.
        if (m_muteCount >= kMuteSamples) {
            m_bandFilter->clear();
            m_pilotBandPass->clear();
            m_mute = 0;
            m_previousConj = {0, 0};
            m_deemphasisMemory = {0, 0};
        }
    }
}
