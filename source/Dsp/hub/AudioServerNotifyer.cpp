/*
 * Carries audio both ways between the host's stream and the hub whenever the host calls notify,
 * which first empties the stream's input and then the resampler's ring. Both directions convert
 * through the same two member buffers, so two notify calls must not overlap. The setters ignore a
 * value already in force, store a new one atomically and announce it by signal.
 */
#include "Dsp/hub/AudioServerNotifyer.h"

#include <QDebug>
#include <QtGlobal>

#include <algorithm>
#include <cmath>

#include "Control/audio/MicrophoneZavrin2.h"
#include "Dsp/blocks/resample/orvxResamplerThread.h"
#include "interfaces/BridgeAbstract.h"
#include "interfaces/PcAudioStreamAbstract.h"
#include "vector/FpuGuard.h"

namespace {
// Microphone selections from this one on are further host inputs, the stream's among them.
constexpr Microphone kFirstHostInput = 3;
}

AudioServerNotifyer::AudioServerNotifyer(BridgeAbstract& bridge, const std::shared_ptr<orvxResamplerThread>& resampler)
    : QObject(nullptr)
    , m_bridge(bridge)
    , m_resampler(resampler)
    , m_floatBuffer(kBlockFrames, COMPLEX32 { 0.0f, 0.0f })
    , m_sampleBuffer(kBlockFrames, COMPLEX { 0.0, 0.0 })
{
}

// The resampler is shared with the hub: it is let go, not closed.
AudioServerNotifyer::~AudioServerNotifyer() = default;

void AudioServerNotifyer::notify()
{
    tqv::FlushDenormalsGuard flushToZero;
    // The frame buffer is the stream's interleaved layout: left, right per frame.
    float* frames = &m_floatBuffer.data()->re;
    MicrophoneZavrin2* microphone = MicrophoneZavrin2::instance();
    while (m_bridge.pcAudioStream()->read(kBlockFrames, frames)) {
        for (std::size_t k = 0; k < kBlockFrames; ++k)
            m_sampleBuffer[k] = COMPLEX { m_floatBuffer[k].re, m_floatBuffer[k].im };
        // The block has left the stream either way; with another microphone selected it is
        // dropped, so no old input piles up.
        if (microphone->microphone() >= kFirstHostInput)
            microphone->write(m_sampleBuffer);
    }

    if (!m_resampler)
        return;
    const std::shared_ptr<CircularBuffer<COMPLEX>> ring = m_resampler->buffer();
    // Only whole blocks go out: of 600 frames two blocks are written and 88 wait for the next
    // call.
    while (ring->readAvailable() >= kBlockFrames) {
        if (!ring->read(m_sampleBuffer.data(), int(kBlockFrames)))
            break;
        for (std::size_t k = 0; k < kBlockFrames; ++k)
            m_floatBuffer[k] = COMPLEX32 { float(m_sampleBuffer[k].re), float(m_sampleBuffer[k].im) };
        m_bridge.pcAudioStream()->write(kBlockFrames, frames);
    }
}

void AudioServerNotifyer::setEnable(bool on)
{
    if (m_enabled.load() == on)
        return;
    m_enabled.store(on);
    if (m_resampler) {
        if (on) {
            m_resampler->clear();
            m_resampler->open();
        } else {
            m_resampler->close();
        }
    }
    emit enableChanged(on);
}

void AudioServerNotifyer::setVoxThreshold(float dB)
{
    // Must precede the clamp, which would let NaN through.
    if (!std::isfinite(dB)) {
        qWarning() << __PRETTY_FUNCTION__ << "ignored a threshold that is not a number:" << dB;
        return;
    }
    const float v = std::clamp(dB, kVoxThresholdLow, kVoxThresholdHigh);
    // qFuzzyCompare is relative and unsuited to values near 0, which the clamped range of -70 to
    // -5 never reaches.
    if (qFuzzyCompare(v, m_voxThreshold.load()))
        return;
    m_voxThreshold.store(v);
    MicrophoneZavrin2* microphone = MicrophoneZavrin2::instance();
    if (microphone->microphone() >= kFirstHostInput)
        microphone->setVoxThreshold(int(v));
    emit voxThresholdChanged(v);
}
