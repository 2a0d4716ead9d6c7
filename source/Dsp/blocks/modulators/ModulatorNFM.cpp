/*
 * Turns audio into a constant-amplitude FM signal. Each chunk is equalised, optionally high-passed
 * and mixed with a sub-audible tone, then crossfaded with the burst tone; the imaginary part of
 * the result drives a phase accumulator whose cosine and sine form the output, which a last filter
 * limits to the deviation. Phases, burst level and filter memories carry over between chunks, so
 * chunks must be processed in stream order.
 */
#include "Dsp/blocks/modulators/ModulatorNFM.h"

#include <QList>
#include <algorithm>
#include <cmath>

#include "Dsp/blocks/filters/orvxEqualizer10.h"
#include "Dsp/blocks/filters/orvxFastFir.h"
#include "Dsp/blocks/filters/orvxIirFilter.h"
#include "Dsp/blocks/modulators/CTCSS.h"
#include "vector/Tone.h"

namespace
{
constexpr double kTwoPi = 2.0 * M_PI;
constexpr double kHighPassHz = 300.0;
constexpr unsigned kHighPassOrder = 8;
constexpr unsigned kDeviationTaps = 700;
constexpr double kBurstAmplitude = 0.5;
constexpr double kBurstFade = 0.98;
constexpr float kEmphasisPole = 0.7208f;
constexpr float kEmphasisGain = 0.8604f;

// Speech gains in dB, flat to 850 Hz, then rising to +12 dB at 9.1..13.6 kHz.
const QList<int> kSpeechGains { 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 5, 6, 8, 10, 12, 0 };

// Normalised frequency within one turn, as the tone generator takes it.
double wrapFrequency(double f)
{
    // floor also brings negative values into the turn: -0.25 becomes 0.75.
    return f - std::floor(f);
}
} // namespace

ModulatorNFM::ModulatorNFM()
    : m_band(std::make_unique<orvxFastFir>())
    , m_highPass(std::make_unique<orvxIirFilter>())
    , m_equalizer(std::make_unique<orvxEqualizer10>())
    , m_deviationFilter(std::make_unique<FastFirWFM>())
    , m_ctcssBuffer(kToneBuffer, COMPLEX { 0.0, 0.0 })
    , m_burstBuffer(kToneBuffer, COMPLEX { 0.0, 0.0 })
{
    m_highPass->init(orvxIirFilter::Filter::Butterworth, orvxIirFilter::Type::HighPass, kHighPassHz, m_rate,
        kHighPassOrder, 0.0);
    m_equalizer->setsampleRate(m_rate);
    m_equalizer->setEnable(true);
    m_equalizer->init(kSpeechGains);
    designBand();
    // Called even for the default deviation, because the phase step is still 0 until this computes
    // it.
    setDiviation(m_deviation);
}

ModulatorNFM::~ModulatorNFM() = default;

void ModulatorNFM::designBand()
{
    m_band->init(orvxFastFir::FiterType::BandPass, m_bandLow, m_bandHigh, static_cast<unsigned>(m_bandTaps));
}

void ModulatorNFM::setSampleRate(double hz)
{
    m_rate = hz;
    m_highPass->init(orvxIirFilter::Filter::Butterworth, orvxIirFilter::Type::HighPass, kHighPassHz, m_rate,
        kHighPassOrder, 0.0);
    m_deviationFilter->init(-m_deviation / m_rate, m_deviation / m_rate, kDeviationTaps);
}

void ModulatorNFM::setDiviation(double hz)
{
    m_deviation = hz;
    m_deviationFilter->init(-hz / m_rate, hz / m_rate, kDeviationTaps);
    // Phase advance in radians per sample for an input of 1: 6250 Hz at 39062.5 gives about 1.005.
    m_phaseStep = kTwoPi * hz / m_rate;
}

void ModulatorNFM::setBandwidth(double low, double high)
{
    m_bandLow = low;
    m_bandHigh = high;
    designBand();
}

void ModulatorNFM::setTaps(int n)
{
    m_bandTaps = n;
    designBand();
}

void ModulatorNFM::adoptBand(std::unique_ptr<orvxFastFir>& band, double low, double high, int taps)
{
    // The recorded edges and taps change only if the filter was really swapped.
    if (!orvxFastFir::exchange(m_band, band))
        return;
    m_bandLow = low;
    m_bandHigh = high;
    m_bandTaps = taps;
}

void ModulatorNFM::setToneCTCSS(int tone)
{
    // Keeps the table index valid: 50 selects the last tone, 41.
    m_ctcssTone = std::clamp(tone, 0, Tamrel::kCtcssToneCount - 1);
}

double ModulatorNFM::ctcssFrequency() const
{
    return Tamrel::CTCSS[m_ctcssTone];
}

void ModulatorNFM::setBurstToneEnable(bool on)
{
    // Repeating the current state must not set the level back to 1 in the middle of a fade.
    if (on == m_burstEnable)
        return;
    m_burstEnable = on;
    // Switching on gives the tone full weight; switching off starts the fade from 1, with the
    // buffer zeroed so that only the audio's return is heard.
    m_burstLevel = 1.0;
    if (!on)
        std::fill(m_burstBuffer.begin(), m_burstBuffer.end(), COMPLEX { 0.0, 0.0 });
}

void ModulatorNFM::setBurstToneFreq(double hz)
{
    if (hz != m_burstFreq)
        m_burstFreq = hz;
}

void ModulatorNFM::clear()
{
    // Settings and the burst level are kept, so a fade under way continues.
    m_phase = 0.0;
    m_ctcssPhase = 0.0;
    m_burstPhase = 0.0;
    m_emphasis = { 0.0, 0.0 };
    m_band->clear();
    m_highPass->clear();
    m_equalizer->clear();
    m_deviationFilter->clear();
}

bool ModulatorNFM::process(COMPLEX* block, unsigned n)
{
    if (block == nullptr)
        return true;
    for (unsigned done = 0; done < n; done += kToneBuffer)
        processChunk(block + done, std::min(kToneBuffer, n - done));
    return true;
}

void ModulatorNFM::processChunk(COMPLEX* block, unsigned n)
{
    const int len = static_cast<int>(n);
    m_equalizer->process(block, n);
    if (m_ctcssEnable) {
        // The highest tone is 254.1 Hz, so removing audio below 300 Hz leaves the tone range free.
        m_highPass->process(block, len);
        tqv::tone_64fc(m_ctcssBuffer.data(), len, m_ctcssLevel, wrapFrequency(ctcssFrequency() / m_rate),
            &m_ctcssPhase, tqv::HintAccurate);
        for (unsigned i = 0; i < n; ++i) {
            // Halving keeps the sum within 1 when both inputs are.
            block[i].re = (block[i].re + m_ctcssBuffer[i].re) * 0.5;
            block[i].im = (block[i].im + m_ctcssBuffer[i].im) * 0.5;
        }
    }
    if (m_burstEnable)
        tqv::tone_64fc(m_burstBuffer.data(), len, kBurstAmplitude, wrapFrequency(m_burstFreq / m_rate),
            &m_burstPhase, tqv::HintAccurate);
    for (unsigned i = 0; i < n; ++i) {
        COMPLEX& b = m_burstBuffer[i];
        b = { b.re * m_burstLevel, b.im * m_burstLevel };
        // At level 1 only the tone passes, at 0 only the audio. After switch-off the level falls
        // by 2% a sample, so after 100 samples it is about 0.13 and the audio is at 0.87.
        block[i] = { block[i].re * (1.0 - m_burstLevel) + b.re, block[i].im * (1.0 - m_burstLevel) + b.im };
        if (!m_burstEnable)
            m_burstLevel *= kBurstFade;
    }
    for (unsigned i = 0; i < n; ++i) {
        m_phase += m_phaseStep * block[i].im;
        block[i] = { std::cos(m_phase), std::sin(m_phase) };
    }
    // Whole turns are dropped so the phase cannot grow and lose precision; a negative phase keeps
    // its sign.
    m_phase = std::fmod(m_phase, kTwoPi);
    m_deviationFilter->process(block, n);
}

void ModulatorNFM::filtering(COMPLEX& x)
{
    const COMPLEX w { x.re + double(kEmphasisPole) * m_emphasis.re, x.im + double(kEmphasisPole) * m_emphasis.im };
    // A constant input settles to equal successive states and gives 0, while an input alternating
    // in sign each sample passes with a gain of about 1.
    x = { double(kEmphasisGain) * (w.re - m_emphasis.re), double(kEmphasisGain) * (w.im - m_emphasis.im) };
    m_emphasis = w;
}

void ModulatorNFM::preemphasis(COMPLEX* block, int n)
{
    for (int i = 0; i < n; ++i)
        filtering(block[i]);
}
