// The receive road: every receive frame of the stream's receive worker through blanker,
// notches, the host's IQ taps, the panorama and the receivers, and the receivers' audio
// mixed back into the stream's replies and the host's outputs.
#include <algorithm>
#include <cmath>

#include "Control/audio/voiceRecorder.h"
#include "Dsp/blocks/noise/NoiseBlanker.h"
#include "Dsp/blocks/resample/orvxResamplerThread.h"
#include "Dsp/hub/AudioServerNotifyer.h"
#include "Dsp/hub/Dsp.h"
#include "Dsp/hub/IQNotchFilter.h"
#include "Dsp/receiver/orvxMixer.h"
#include "Dsp/receiver/orvxReceiver.h"
#include "buffers/QRingBuffer64fc.h"
#include "interfaces/IqServerAbstract.h"
#include "vector/FpuGuard.h"

namespace {
void scale(COMPLEX* x, unsigned n, double gain)
{
    for (unsigned k = 0; k < n; ++k) {
        x[k].re *= gain;
        x[k].im *= gain;
    }
}

// The stream's ALC word arrives as 0..100; the level counts from 0.4 over a span of 12.
constexpr float kAlcFloor = 0.4f;
constexpr float kAlcSpan = 12.0f;
} // namespace

bool DspZavrin2DX::processRx(
    QVector<COMPLEX>* blocks, QVector<COMPLEX>& audio, unsigned int /*receiversInFrame*/, unsigned int count)
{
    // A frame that claims no receiver, or more than the hub has, is refused whole.
    if (blocks == nullptr || count < 1 || count > receivers.size())
        return false;
    tqv::FlushDenormalsGuard flushToZero;
    onRxProcess(blocks, int(count));
    const int n = audio.size();
    if (n < 1 || mixedRing->readAvailable() < unsigned(n))
        return false;
    return mixedRing->read(audio.data(), n);
}

void DspZavrin2DX::onRxProcess(QVector<COMPLEX>* pSrc, int rxs)
{
    if (pSrc == nullptr || rxs < 1 || std::size_t(rxs) > receivers.size())
        return;
    const int n = pSrc[0].size();
    if (n < kMinBlock || std::size_t(n) > rxBuffer.size())
        return;
    for (int i = 0; i < rxs; ++i) {
        const auto r = std::size_t(i);
        QVector<COMPLEX>& block = pSrc[i];
        if (block.size() < n)
            continue;
        COMPLEX* data = block.data();
        noiseBlankers[r].get_for_write()->process(data, n);
        notchBanks[r].get_for_write()->process(data, n);
        if (IqServerAbstract* server = iqServer.load())
            server->writeIq(r, data, std::size_t(n));
        if (iqRings[r]->writeAvailable() >= unsigned(n))
            iqRings[r]->write(data, n);
        feedSpectrum(rxSpectra[r], data, n);
        const bool audio = inlineReceivers.load(std::memory_order_relaxed)
            ? receivers[r].get_for_write()->processInline(data, rxBuffer.data(), n)
            : receivers[r].get_for_write()->process(data, rxBuffer.data(), n);
        if (!audio)
            continue;
        if (std::shared_ptr<voiceRecorder> voice = voiceOf(r)) {
            // The recorder works on a level 1.9 times the receiver's.
            scale(rxBuffer.data(), unsigned(n), kVoiceGain);
            voice->process(rxBuffer.data(), uint(n), false);
            scale(rxBuffer.data(), unsigned(n), 1.0 / kVoiceGain);
        }
        audioRings[r]->write(rxBuffer.data(), unsigned(n));
    }
    mixReceivers(rxs);
}

void DspZavrin2DX::mixReceivers(int count)
{
    // Only as much as every receiver of the frame has: one that is ahead keeps the rest.
    unsigned m = audioRings[0]->readAvailable();
    for (int j = 1; j < count; ++j)
        m = std::min<unsigned>(m, audioRings[std::size_t(j)]->readAvailable());
    m = std::min<unsigned>(m, kAudioRingSize);
    if (m == 0)
        return;
    for (int j = 0; j < count; ++j)
        audioRings[std::size_t(j)]->read(mixPointers[std::size_t(j)], m);
    COMPLEX* mixed = rxBuffer.data();
    mixer.get_for_write()->process(mixPointers.data(), mixed, m, unsigned(count));
    qint32 silent = muteBlocks.load();
    if (silent > 0) {
        std::fill(mixed, mixed + m, COMPLEX { 0.0, 0.0 });
        // A start that armed the count again meanwhile keeps its full count.
        muteBlocks.compare_exchange_strong(silent, silent - 1);
    }
    scale(mixed, m, kMixGain);
    if (mixedRing->writeAvailable() >= m)
        mixedRing->write(mixed, int(m));
    if (soundCardResampler->isOpen())
        soundCardResampler->write(mixed, int(m));
    if (pcStreamResampler->isOpen())
        pcStreamResampler->write(mixed, int(m));
}

float DspZavrin2DX::pcVoxThreshold() const
{
    return notifier->voxThreshold();
}

CircularBuffer<COMPLEX>* DspZavrin2DX::getIqRingBuffer(unsigned index)
{
    return index < iqRings.size() ? iqRings[index].get() : nullptr;
}

void DspZavrin2DX::setAlcValue(float alc)
{
    const float level = std::isfinite(alc) ? std::clamp(alc - kAlcFloor, 0.0f, kAlcSpan) / kAlcSpan : 0.0f;
    alcLevel.exchange(level);
}
