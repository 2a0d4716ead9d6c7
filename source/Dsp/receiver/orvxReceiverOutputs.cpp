// Volume, balance and mute of the two channels, and the host's cable and line-out callbacks.
#include <QDebug>
#include <QtGlobal>
#include <algorithm>
#include <cmath>

#include "Dsp/blocks/resample/orvxResampler.h"
#include "Dsp/blocks/resample/orvxResamplerThread.h"
#include "Dsp/receiver/orvxReceiver.h"
#include "vector/FpuGuard.h"

namespace
{
// One-pole smoothing per sample: from 0 towards a target of 1 the gain runs 0.02, 0.0396 and so
// on, about 64 % of the way after 50 samples. The two factors must add up to 1, or the gain would
// settle off its target.
constexpr float kSmoothKeep = 0.98f;
constexpr float kSmoothTake = 0.02f;
// -59 dB still plays, at a gain of about 0.0011; -60 dB becomes exactly 0.
constexpr int kMuteBelowDb = -59;
constexpr float kVacOutputGain = 2.0f;
constexpr float kLineReceiveGain = 1.38f;
constexpr float kLineMonitorGain = 0.5f;

// Amplitude, not power, hence dB / 20: -20 dB gives 0.1 and 0 dB gives 1.
float dbGain(int dB)
{
    return std::pow(10.0f, static_cast<float>(dB) * 0.05f);
}

// The smoothers feed on their own last value, so a NaN or infinity in one would never decay;
// restarting from 0 ends that.
void sanitise(float& g)
{
    if (!std::isfinite(g))
        g = 0.0f;
}

void fillZeros(std::vector<float>& out)
{
    std::fill(out.begin(), out.end(), 0.0f);
}
} // namespace

// Only publishes the target; volumeChannel moves the audible gain towards it sample by sample.
// Channels above 1 are ignored.
void orvxReceiverZavrin2::setVolume(unsigned int channel, int dB)
{
    if (channel > 1)
        return;
    m_ch[channel].volume.store(dB < kMuteBelowDb ? 0.0f : dbGain(dB));
}

// Balance only attenuates: b = -6 sets left to about 0.5 and right to 1, b = 6 does the reverse,
// and 0 leaves both at 1.
void orvxReceiverZavrin2::setBalance(unsigned int channel, int b)
{
    if (channel > 1)
        return;
    Channel& c = m_ch[channel];
    c.balanceLeft.store(b < 0 ? dbGain(b) : 1.0f);
    c.balanceRight.store(b > 0 ? dbGain(-b) : 1.0f);
}

// Here any nonzero channel number selects the second channel.
void orvxReceiverZavrin2::setMute(unsigned int channel, bool on)
{
    m_ch[channel == 0 ? 0 : 1].mute.store(on);
}

void orvxReceiverZavrin2::volumeChannel(Channel& c, COMPLEX* x, int n, bool applyGains)
{
    // Mute acts even when gains are off. The smoothers stand still meanwhile, so unmuting picks up
    // from the gains held before.
    if (c.mute.load()) {
        std::fill(x, x + n, COMPLEX { 0.0, 0.0 });
        return;
    }
    if (!applyGains)
        return;
    const float target = c.volume.load();
    float s = c.smoothVolume;
    // A settled gain is held as one constant factor. Two exact zeros compare equal here, but a
    // tiny remainder against 0 does not, which is why volumeProcess snaps small volumes to 0.
    if (qFuzzyCompare(s, target)) {
        for (int k = 0; k < n; ++k) {
            x[k].re *= s;
            x[k].im *= s;
        }
    } else {
        for (int k = 0; k < n; ++k) {
            s = kSmoothKeep * s + kSmoothTake * target;
            x[k].re *= s;
            x[k].im *= s;
        }
        c.smoothVolume = s;
    }
    // Balance is smoothed separately and applied on top of the volume; re is the left sample, im
    // the right.
    const float lt = c.balanceLeft.load();
    const float rt = c.balanceRight.load();
    float l = c.smoothLeft;
    float r = c.smoothRight;
    for (int k = 0; k < n; ++k) {
        l = kSmoothKeep * l + kSmoothTake * lt;
        r = kSmoothKeep * r + kSmoothTake * rt;
        x[k].re *= l;
        x[k].im *= r;
    }
    c.smoothLeft = l;
    c.smoothRight = r;
}

// An empty block, or either pointer being null, leaves both channels untouched. With neither
// m_channelB nor m_multiRx set, only the mutes take effect.
void orvxReceiverZavrin2::volumeProcess(COMPLEX* a, COMPLEX* b, int n)
{
    if (n <= 0 || a == nullptr || b == nullptr)
        return;
    for (Channel& c : m_ch) {
        // Ends a fade to silence, which would otherwise only approach 0. The lowest nonzero volume
        // target, about 0.0011, lies far above this limit.
        if (c.smoothVolume < 1e-6f)
            c.smoothVolume = 0.0f;
        sanitise(c.smoothVolume);
        sanitise(c.smoothLeft);
        sanitise(c.smoothRight);
    }
    const bool gains = m_channelB || m_multiRx;
    volumeChannel(m_ch[0], a, n, gains);
    volumeChannel(m_ch[1], b, n, gains);
    // Mixing comes last, so each channel enters the sum with its own volume, balance and mute.
    if (m_channelB) {
        for (int k = 0; k < n; ++k) {
            a[k].re += b[k].re;
            a[k].im += b[k].im;
        }
    }
}

// Returns true on every path, silence included.
bool orvxReceiverZavrin2::vacIO(
    std::vector<float>& in, std::vector<float>& out, unsigned long, unsigned long outputChannels)
{
    tqv::FlushDenormalsGuard fpu;
    if (!m_started.load()) {
        fillZeros(out);
        return true;
    }
    if (outputChannels != 2) {
        // Interleaved stereo is all the cable path knows; another layout gets silence.
        warnOnce(m_warnedVacChannels, __PRETTY_FUNCTION__, "output channel count other than 2, silence");
        fillZeros(out);
        return true;
    }
    // The scratch was sized at construction; a callback never grows it.
    const std::size_t capacity = m_vacScratch.size();
    // Two floats make a frame: 1024 floats are 512 frames, or fewer if the scratch is smaller, and
    // the rest of out stays silent.
    const std::size_t frames = std::min(out.size() / 2, capacity);
    const std::size_t pairs = std::min(in.size() / 2, frames);
    COMPLEX* scratch = m_vacScratch.data();
    for (std::size_t k = 0; k < pairs; ++k)
        scratch[k] = { in[2 * k], in[2 * k + 1] };
    // One scratch serves both directions, so the input must be written before the ring read below
    // overwrites it.
    if (pairs > 0)
        m_vacIn->write(scratch, static_cast<int>(pairs));

    fillZeros(out);
    const auto ring = m_vacOut->buffer();
    // All or nothing: a ring with too few frames is left unread, keeping its samples for a later
    // callback, and this block stays silent.
    if (frames == 0 || ring->readAvailable() < frames || !ring->read(scratch, static_cast<int>(frames)))
        return true;
    for (std::size_t k = 0; k < frames; ++k) {
        out[2 * k] = static_cast<float>(scratch[k].re) * kVacOutputGain;
        out[2 * k + 1] = static_cast<float>(scratch[k].im) * kVacOutputGain;
    }
    return true;
}

// The result tells whether a ring supplied audio; with false, out holds only zeros.
bool orvxReceiverZavrin2::lineOutIO(
    std::vector<float>&, std::vector<float>& out, unsigned long, unsigned long outputChannels)
{
    tqv::FlushDenormalsGuard fpu;
    if (outputChannels != 2) {
        warnOnce(m_warnedLineChannels, __PRETTY_FUNCTION__, "output channel count other than 2, silence");
        fillZeros(out);
        return false;
    }
    fillZeros(out);
    if (!m_started.load())
        return false;
    const std::size_t frames = std::min(out.size() / 2, m_lineRxScratch.size());
    if (frames == 0)
        return false;
    const auto rxRing = m_lineRx->buffer();
    const auto txRing = m_lineTx->buffer();
    // Each ring must cover the whole block by itself, so one can play on while the other runs
    // short.
    const bool haveRx
        = rxRing->readAvailable() >= frames && rxRing->read(m_lineRxScratch.data(), int(frames));
    const bool haveTx
        = txRing->readAvailable() >= frames && txRing->read(m_lineTxScratch.data(), int(frames));
    if (!haveRx && !haveTx)
        return false;
    const auto addScaled = [&](const std::vector<COMPLEX>& src, float gain) {
        for (std::size_t k = 0; k < frames; ++k) {
            out[2 * k] += static_cast<float>(src[k].re);
            out[2 * k + 1] += static_cast<float>(src[k].im);
        }
        for (float& v : out)
            v *= gain;
    };
    if (haveRx)
        addScaled(m_lineRxScratch, kLineReceiveGain);
    if (haveTx)
        addScaled(m_lineTxScratch, kLineMonitorGain);
    return true;
}

std::shared_ptr<CircularBuffer<COMPLEX>> orvxReceiverZavrin2::vacTxBuffer() const
{
    return m_vacIn->buffer();
}

std::shared_ptr<orvxResamplerThread> orvxReceiverZavrin2::lineoutTxResampler() const
{
    return m_lineTx;
}

void orvxReceiverZavrin2::vacOpen()
{
    // exchange lets only the call that flips the flag open the converters; the flag already reads
    // true while they are opening.
    if (m_vacOpen.exchange(true))
        return;
    m_vacOut->open();
    m_vacIn->open();
}

void orvxReceiverZavrin2::vacClose()
{
    // A repeated close finds the flag already false and does nothing.
    if (!m_vacOpen.exchange(false))
        return;
    m_vacOut->close();
    m_vacIn->close();
}

bool orvxReceiverZavrin2::isVacOpen() const
{
    return m_vacOpen.load();
}

void orvxReceiverZavrin2::setVacSampleRate(double rate)
{
    // Both directions take the rate, or neither does: a cable whose output ran at the new rate
    // and its input at the old one would hand the transmitter audio at the wrong pitch. An
    // open cable keeps its rate until it is closed.
    const bool open = m_vacOut->isOpen() || m_vacIn->isOpen();
    if (open || !orvxResampler::supports(kOutputRate, rate) || !orvxResampler::supports(rate, kOutputRate)) {
        qWarning() << __PRETTY_FUNCTION__ << "(" << rate << "): refused,"
                   << (open ? "the cable is open" : "its converters cannot take it") << "; the cable keeps"
                   << m_vacRate << "Hz";
        return;
    }
    // The output side converts from kOutputRate to the cable's rate, the input side the other way.
    m_vacOut->init(kOutputRate, rate);
    m_vacIn->init(rate, kOutputRate);
    m_vacRate = rate;
}

void orvxReceiverZavrin2::lineoutOpen()
{
    // The flag is tested and changed under the lock, together with both converters.
    SettingLock lock(*this);
    if (m_lineOpen)
        return;
    m_lineRx->open();
    m_lineTx->open();
    m_lineOpen = true;
}

void orvxReceiverZavrin2::lineoutClose()
{
    SettingLock lock(*this);
    if (!m_lineOpen)
        return;
    m_lineRx->close();
    m_lineTx->close();
    m_lineOpen = false;
}
