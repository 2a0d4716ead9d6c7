#pragma once

namespace tq {
namespace audio {
// What the host's PC audio stream calls back, on threads of its own choosing.
class AudioEventListenerAbstract
{
public:
    virtual ~AudioEventListenerAbstract() {}
    virtual void notify() = 0;
    virtual void setEnable(bool enable) = 0;
    virtual void setVoxThreshold(float threshold) = 0;
};
} // namespace audio
} // namespace tq
