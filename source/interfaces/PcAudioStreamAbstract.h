#pragma once
#include <cstddef>
#include <memory>

#include "interfaces/AudioEventListenerAbstract.h"

// The host's PC audio stream: 48000 Hz interleaved stereo float frames.
class PcAudioStreamAbstract
{
public:
    virtual ~PcAudioStreamAbstract() {}
    virtual bool write(std::size_t frames, const float* data) = 0;
    // True only when a whole span of frames was delivered.
    virtual bool read(std::size_t frames, float* data) = 0;
    virtual void reserved0() = 0;
    virtual void reserved1() = 0;
    virtual void reserved2() = 0;
    virtual void reserved3() = 0;
    virtual void reserved4() = 0;
    virtual void reserved5() = 0;
    virtual void reserved6() = 0;
    virtual void addListener(std::shared_ptr<tq::audio::AudioEventListenerAbstract> listener) = 0;
};
