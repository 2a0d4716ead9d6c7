/*
 * Adds up any number of receiver outputs, applies the main volume and bounds the result. Both
 * process() overloads only wrap their input layout in a small source function and share one mixing
 * path: sum, then gain or silence, then limiter, then clipper. The gain reached is kept between
 * calls, so a volume change glides on across blocks.
 */
#include "Dsp/receiver/orvxMixer.h"

#include <algorithm>
#include <cmath>

namespace
{
// Single-precision fuzzy equality; a value of exactly 0 is equal only to 0.
bool fuzzyEqual(float a, float b)
{
    // The tolerance is one part in 100000 of the smaller value: 1.0 and 1.000005 count as equal,
    // since 0.5 <= 1.
    return std::fabs(a - b) * 100000.f <= std::min(std::fabs(a), std::fabs(b));
}
} // namespace

orvxMixerZavrin2::orvxMixerZavrin2()
    : m_ramp(kRampLength, COMPLEX{0.0, 0.0})
{
    m_limiter.enable = true;
    m_limiter.rate = 39062.5;
    m_limiter.setAttack(10);
    m_limiter.setRelease(100);
    m_limiter.setHold(100);
    m_limiter.setInputGain(0);
    m_limiter.setCeiling(0);
    m_limiter.gain = 1.0;

    m_clipper.enable = true;
    m_clipper.kind = 0;
    m_clipper.threshold = 0;
    m_clipper.outputGain = 0;
    m_clipper.setKneeHalfWidth(2);
}

void orvxMixerZavrin2::setVolume(double volume)
{
    m_target = static_cast<float>(volume);
    m_silence = volume <= -59.5;
}

void orvxMixerZavrin2::setMute(bool mute)
{
    m_mute = mute;
}

void orvxMixerZavrin2::fillRamp(float value)
{
    std::fill(m_ramp.begin(), m_ramp.end(), COMPLEX{double(value), 0.0});
}

void orvxMixerZavrin2::process(QVector<COMPLEX>* inputs, COMPLEX* out, unsigned int count, unsigned int numInputs)
{
    mix([inputs](unsigned k, unsigned& held) -> const COMPLEX* {
        held = static_cast<unsigned>(std::max(0, inputs[k].size()));
        return inputs[k].constData();
    },
        out, count, numInputs);
}

void orvxMixerZavrin2::process(COMPLEX** inputs, COMPLEX* out, unsigned int count, unsigned int numInputs)
{
    mix([inputs, count](unsigned k, unsigned& held) -> const COMPLEX* {
        held = count;
        return inputs[k];
    },
        out, count, numInputs);
}

template <typename Source>
void orvxMixerZavrin2::mix(const Source& source, COMPLEX* out, unsigned count, unsigned numInputs)
{
    if (out == nullptr || count == 0)
        return;
    const float target = m_target;
    std::fill(out, out + count, COMPLEX{0.0, 0.0});
    // A NaN or infinity would feed itself through the weighted average for good, so the gain
    // restarts at the target.
    if (!std::isfinite(m_current)) {
        m_current = target;
        fillRamp(target);
    }
    for (unsigned k = 0; k < numInputs; ++k) {
        unsigned held = 0;
        const COMPLEX* in = source(k, held);
        if (in == nullptr)
            continue;
        const unsigned n = std::min(held, count);
        for (unsigned i = 0; i < n; ++i) {
            out[i].re += in[i].re;
            out[i].im += in[i].im;
        }
    }
    // While muted the gain jumps to the target unheard, so unmuting starts at the set volume and
    // not with a glide.
    if (m_mute || m_silence) {
        std::fill(out, out + count, COMPLEX{0.0, 0.0});
        if (!fuzzyEqual(m_current, target)) {
            m_current = target;
            fillRamp(target);
        }
    } else {
        // The ramp holds one chunk; longer counts glide chunk after chunk.
        for (unsigned done = 0; done < count; done += kRampLength)
            applyGain(out + done, std::min(kRampLength, count - done), target);
    }
    // Silence goes through both stages too, so they see an unbroken stream.
    m_limiter.process(out, count);
    m_clipper.process(out, count);
}

void orvxMixerZavrin2::applyGain(COMPLEX* out, unsigned count, float target)
{
    if (fuzzyEqual(m_current, target)) {
        const double g = m_current;
        for (unsigned i = 0; i < count; ++i) {
            out[i].re *= g;
            out[i].im *= g;
        }
        return;
    }
    for (unsigned i = 0; i < count; ++i) {
        // One-pole glide whose weights add up to 1: from 0 towards 1 it reaches about 0.63 after
        // 1953 samples, which is 50 ms at 39062.5.
        m_current = m_oldWeight * m_current + m_newWeight * target;
        m_ramp[i] = COMPLEX{double(m_current), 0.0};
        out[i].re *= m_ramp[i].re;
        out[i].im *= m_ramp[i].re;
    }
}
