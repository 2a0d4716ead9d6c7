/*
 * Demodulates AM by locking an oscillator to the carrier and keeping the in-phase part. process()
 * runs the loop sample by sample in place, then passes the block through the DC blocker and the
 * low-pass. Before a successful init() the loop gains and limits are zero, so theta stays at 0 and
 * the real part goes through.
 */
#include "Dsp/blocks/demod/DemodSAM.h"

#include <QDebug>
#include <algorithm>
#include <cmath>

#include "Dsp/blocks/demod/orvxDemodAM.h"
#include "Dsp/blocks/filters/DcBlock.h"
#include "Dsp/blocks/filters/orvxFastFir.h"

namespace
{
// 2 pi times the 30 Hz loop bandwidth: natural frequency 15 Hz, critically damped.
constexpr double kAlphaTimesRate = 188.49555921538757;
constexpr double kOmegaLimit = 1000.0;
constexpr double kTwoPi = 6.283185307179586;
} // namespace

DemodSAM::DemodSAM()
    : m_dc(std::make_unique<DcBlock>(kDemodDcPole))
    , m_lowPass(std::make_unique<FastFirWFM>())
{
    m_dc->init(m_sampleRate);
    m_dc->clear();
    designLowPass();
}

DemodSAM::~DemodSAM() = default;

void DemodSAM::designLowPass()
{
    m_lowPass->init(-m_fc / m_sampleRate, m_fc / m_sampleRate, kDemodLowPassTaps);
}

bool DemodSAM::init(double rate)
{
    // Written as a negation so that NaN is refused as well.
    if (!(rate > 0.0))
        return false;
    m_sampleRate = rate;
    m_dc->init(rate);
    designLowPass();
    m_omegaMin = -kOmegaLimit;
    m_omegaMax = kOmegaLimit;
    m_alpha = kAlphaTimesRate / rate;
    // A quarter of alpha squared is what makes the damping critical. At 39062.5 Hz alpha is about
    // 0.00483 and beta about 5.8e-6.
    m_beta = m_alpha * m_alpha * 0.25;
    return true;
}

void DemodSAM::setFc(double hz)
{
    m_fc = hz;
    designLowPass();
}

void DemodSAM::clear()
{
    m_dc->clear();
    m_lowPass->clear();
}

bool DemodSAM::process(COMPLEX* block, int n)
{
    if (!block || n <= 0) {
        qWarning().noquote().nospace() << "DemodSAM::process(" << static_cast<void*>(block) << "," << n
                                       << "): Incorrect input parameters!";
        return false;
    }
    double theta = m_theta;
    double omega = m_omega;
    for (int k = 0; k < n; ++k) {
        const double c = std::cos(theta);
        const double s = std::sin(theta);
        const double xr = block[k].re;
        const double xi = block[k].im;
        // Derotated by e^{-j theta}: with theta advanced by +alpha e the loop then settles at
        // e = 0, theta following the carrier's phase.
        const double I = xr * c + xi * s;
        const double Q = xi * c - xr * s;
        const double e = orvxFastAtan2(Q, I);
        // omega integrates the error and so holds the carrier offset in radians per sample,
        // letting e settle at zero for an off-tune carrier.
        omega = std::clamp(omega + m_beta * e, m_omegaMin, m_omegaMax);
        theta += m_alpha * e + omega;
        block[k] = { I, I };
    }
    // Wrapping keeps theta small, and so precise, over long runs; 7.0 becomes about 0.717.
    m_theta = std::fmod(theta, kTwoPi);
    m_omega = omega;
    // In lock the carrier is a constant level in I, which the DC blocker removes.
    m_dc->process(block, n);
    return m_lowPass->process(block, static_cast<unsigned>(n));
}
