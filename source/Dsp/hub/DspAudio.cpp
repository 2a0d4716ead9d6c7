// The host's sound card: the mixed audio at 48000 Hz out of resampler 1, the card's input to
// the microphone. The callback runs on the host's audio thread: ring spin locks only.
#include <algorithm>

#include "Control/audio/MicrophoneZavrin2.h"
#include "Dsp/blocks/resample/orvxResamplerThread.h"
#include "Dsp/hub/Dsp.h"
#include "vector/FpuGuard.h"

namespace {
// The microphone selection that means the sound card's own input.
constexpr Microphone kSoundCardMicrophone = 2;
}

bool DspZavrin2DX::soundCardIO(
    std::vector<float>& in, std::vector<float>& out, unsigned long inChannels, unsigned long outChannels)
{
    tqv::FlushDenormalsGuard flushToZero;
    if (!started.load()) {
        std::fill(out.begin(), out.end(), 0.0f);
        return true;
    }

    if (inChannels != 0) {
        const std::size_t frames = in.size() / inChannels;
        scBuffer.resize(frames);
        if (in.size() >= inChannels) {
            for (std::size_t k = 0; k < frames; ++k) {
                const float* frame = in.data() + k * inChannels;
                scBuffer[k] = COMPLEX { frame[0], inChannels > 1 ? frame[1] : 0.0 };
            }
            MicrophoneZavrin2* microphone = MicrophoneZavrin2::instance();
            if (microphone->microphone() == kSoundCardMicrophone)
                microphone->write(scBuffer);
        }
    }

    // Frame k fills out[k * channels ...]: left, then right, any further channel silent; a
    // single channel takes the left. No channel at all leaves nothing to write.
    if (outChannels == 0)
        return true;
    const std::size_t frames = out.size() / outChannels;
    const std::shared_ptr<CircularBuffer<COMPLEX>> ring = soundCardResampler->buffer();
    if (frames == 0 || ring->readAvailable() < frames) {
        if (frames != 0)
            soundCardUnderruns.fetch_add(1, std::memory_order_relaxed);
        std::fill(out.begin(), out.end(), 0.0f);
        return true;
    }
    soundCardBlocks.fetch_add(1, std::memory_order_relaxed);
    scBuffer.resize(frames);
    ring->read(scBuffer.data(), int(frames));
    std::fill(out.begin(), out.end(), 0.0f);
    constexpr float gain = float(kSoundCardGain);
    for (std::size_t k = 0; k < frames; ++k) {
        float* frame = out.data() + k * outChannels;
        frame[0] = float(scBuffer[k].re) * gain;
        if (outChannels > 1)
            frame[1] = float(scBuffer[k].im) * gain;
    }
    return true;
}

DspZavrin2DX::SoundCardCounts DspZavrin2DX::soundCardCounts() const
{
    return { soundCardBlocks.load(std::memory_order_relaxed), soundCardUnderruns.load(std::memory_order_relaxed) };
}

void DspZavrin2DX::soundCardOpen()
{
    std::lock_guard<std::mutex> lock(modeMutex);
    if (!soundCardResampler->isOpen())
        soundCardResampler->open();
}

void DspZavrin2DX::soundCardClose()
{
    std::lock_guard<std::mutex> lock(modeMutex);
    if (soundCardResampler->isOpen())
        soundCardResampler->close();
}

void DspZavrin2DX::setScEnable(bool on)
{
    std::lock_guard<std::mutex> lock(modeMutex);
    if (soundCardResampler->isOpen() == on)
        return;
    if (on)
        soundCardResampler->open();
    else
        soundCardResampler->close();
}

void DspZavrin2DX::clearSoundCard()
{
    std::lock_guard<std::mutex> lock(modeMutex);
    soundCardResampler->clear();
}
