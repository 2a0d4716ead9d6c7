#pragma once
#include <QObject>

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "Dsp/blocks/DspTypes.h"
#include "interfaces/AudioEventListenerAbstract.h"

class BridgeAbstract;
class orvxResamplerThread;

// The listener of the host's PC audio stream: each notify() passes the stream's pending input
// to the microphone (when it is a further host input) and the hub's resampled receive audio
// to the stream, in blocks of 256 stereo frames; setEnable opens and closes that resampler.
// The host calls it on a thread of its own; it takes no lock but the rings' and, once built,
// allocates nothing.
class AudioServerNotifyer : public QObject, public tq::audio::AudioEventListenerAbstract
{
    Q_OBJECT

public:
    static constexpr std::size_t kBlockFrames = 256;
    static constexpr float kVoxThresholdLow = -70.0f;
    static constexpr float kVoxThresholdHigh = -5.0f;

    AudioServerNotifyer(BridgeAbstract& bridge, const std::shared_ptr<orvxResamplerThread>& resampler);
    ~AudioServerNotifyer() override;

    void notify() override;
    void setEnable(bool on) override;
    void setVoxThreshold(float dB) override;

    float voxThreshold() const { return m_voxThreshold.load(); }
    bool isEnabled() const { return m_enabled.load(); }

signals:
    void enableChanged(bool);
    void voxThresholdChanged(float);

private:
    BridgeAbstract& m_bridge;
    std::shared_ptr<orvxResamplerThread> m_resampler;
    std::vector<COMPLEX32> m_floatBuffer;
    std::vector<COMPLEX> m_sampleBuffer;
    std::atomic<float> m_voxThreshold { -30.0f };
    std::atomic<bool> m_enabled { false };
};
