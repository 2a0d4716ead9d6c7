/*
 * Demodulates narrow-band FM with a phase-locked loop whose frequency register, less its slow
 * average, becomes the audio. process() runs demod(), the DC blocker, the start-up mute, the
 * compressor and the low-pass in that order on one block. The loop and the DC blocker keep running
 * under the mute, so they settle before sound is let through.
 */
#include "Dsp/blocks/demod/orvxDemodNFM.h"

#include <cmath>

#include "Dsp/blocks/demod/orvxDemodAM.h"
#include "Dsp/blocks/filters/DcBlock.h"
#include "Dsp/blocks/filters/orvxFastFir.h"
#include "vector/tqv.h"

namespace
{
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kLoopBandwidthHz = 3000.0;
constexpr double kAudioEdgeHz = 12500.0;
// Slow average of the frequency register: a time constant of 10000 samples.
constexpr double kAverageWeight = 0.0001;
} // namespace

orvxDemodNFM::orvxDemodNFM()
    : m_lowPass(std::make_unique<FastFirWFM>())
    , m_dc(std::make_unique<DcBlock>(kDemodDcPole))
{
    // The loop gains and output scale are zero until this call sets them.
    setSampleRate(m_sampleRate);
    m_dc->init(m_sampleRate);
    m_compressor.setAttack(15.0);
    m_compressor.setDecay(100.0);
    m_compressor.setKnee(CompressorFm::Hard);
    m_compressor.setKneeSize(20.0);
    m_compressor.setCompress(2.7);
    m_compressor.setThreshold(-50.0);
    m_compressor.setEnable(false);
}

orvxDemodNFM::~orvxDemodNFM() = default;

void orvxDemodNFM::designLowPass()
{
    m_lowPass->init(-kAudioEdgeHz / m_sampleRate, kAudioEdgeHz / m_sampleRate, kDemodLowPassTaps);
}

void orvxDemodNFM::setSampleRate(double rate)
{
    m_sampleRate = rate;
    m_alpha = (kTwoPi / rate) * kLoopBandwidthHz;
    m_beta = m_alpha * m_alpha * 0.25;
    // The rate cancels out of the output: omega is 2 pi f / rate, so a deviation of f Hz gives 0.9
    // f / 10000, or 0.45 for 5000 Hz.
    m_scale = 0.45 * rate / kPi / 10000.0;
    m_deemphasis = 1.0 - std::exp(-1.0 / (0.00005 * rate));
    designLowPass();
    m_compressor.setSampleRate(rate);
}

void orvxDemodNFM::clear()
{
    m_theta = 0.0;
    m_average = 0.0;
    m_lowPass->clear();
    m_dc->clear();
    m_compressor.reset();
    m_muteArmed = 1;
    m_muted = 0;
}

void orvxDemodNFM::demod(COMPLEX* block, unsigned n)
{
    double theta = m_theta;
    double omega = m_omega;
    double average = m_average;
    for (unsigned k = 0; block && k < n; ++k) {
        const double c = std::cos(theta);
        const double s = std::sin(theta);
        const double xr = block[k].re;
        const double xi = block[k].im;
        const double I = xr * c + xi * s;
        const double Q = xi * c - xr * s;
        double e = orvxFastAtan2(Q, I);
        // The registers persist between blocks, and omega even through clear(), so one non-finite
        // error would otherwise stay in the loop for good.
        if (!std::isfinite(e))
            e = 0.0;
        omega += m_beta * e;
        if (omega < m_omegaMin)
            omega = m_omegaMin;
        if (omega > m_omegaMax)
            omega = m_omegaMax;
        theta += m_alpha * e + omega;
        average = kAverageWeight * omega + (1.0 - kAverageWeight) * average;
        // A steady tuning offset moves omega and, in time, the average alike, so it fades from the
        // audio.
        const double out = (omega - average) * m_scale;
        block[k] = { out, out };
    }
    m_theta = std::fmod(theta, kTwoPi);
    m_omega = omega;
    m_average = average;
}

bool orvxDemodNFM::process(COMPLEX* block, unsigned n)
{
    demod(block, n);
    if (block)
        m_dc->process(block, static_cast<int>(n));
    if (m_muteArmed) {
        if (block && n > 0)
            tqv::zero_64fc(block, static_cast<int>(n));
        // Blocks are muted whole: with 512 samples each, the count passes 1600 at 2048, so the
        // fourth block is the last one silenced.
        m_muted += static_cast<std::int32_t>(n);
        if (m_muted >= kMuteSamples) {
            m_lowPass->clear();
            m_muteArmed = 0;
        }
    }
    m_compressor.process(block, n);
    return m_lowPass->process(block, n);
}

void orvxDemodNFM::deemphasis(COMPLEX*, int)
{
}
