// Switching between receive and transmit and the transmit state that transmit/receive
// control, device control and the root set, all on the GUI thread. A receiver's lock is
// never taken while the transmitter's is held: a receiver busy designing for milliseconds
// must not keep the socket thread from the transmitter.
#include <QDebug>

#include <algorithm>
#include <cmath>

#include "Dsp/blocks/spectrum/PanSpectrum.h"
#include "Dsp/hub/Dsp.h"
#include "Dsp/receiver/orvxReceiver.h"
#include "Dsp/transmitter/orvxTransmitter.h"
#include "interfaces/AudioServerAbstract.h"
#include "timer/TickWhile.h"

namespace
{
constexpr double kFadeTarget = 1e-8;
constexpr int kLongestDelayMs = 1000;
constexpr double kDelayRate = 39062.5;
} // namespace

void DspZavrin2DX::setRxTxMode(bool tx, bool force)
{
    if (tx == rxTxMode.load() && !force)
        return;
    {
        std::lock_guard<std::mutex> lock(modeMutex);
        rxTxMode.store(tx);
        if (tx) {
            tq::tickWhile(micMeterTimer, true);
            if (AudioServerAbstract* server = audioServer.load())
                server->startTx();
            clearSpectrum(true);
            outputGain.fade = false;
            outputGain.target.store(1.0);
            clearTx();
            // The current gain, the delay count and the ramp belong to the socket thread,
            // which restarts them before its next block.
            txRestarts.fetch_add(1, std::memory_order_release);
            const unsigned a = unsigned(activeTransmitter.load());
            const Mode mode = receivers[a].get_for_write()->Mode();
            transmitter.get_for_write()->setMode(mode);
        } else {
            clearRx();
        }
    }
    if (!rxTxMode.load())
        emit sTxVoicePlaying(false);
    else if (micId.load() == 2)
        emit clearMic();
}

void DspZavrin2DX::setActiveTransmitter(unsigned index, bool on)
{
    if (!on)
        return;
    // Receivers, transmit spectra and the per-receiver settings exist for these only.
    if (index >= receivers.size()) {
        qWarning() << __PRETTY_FUNCTION__ << ": no receiver" << index << "; the transmitter stays on"
                   << activeTransmitter.load();
        return;
    }
    std::lock_guard<std::mutex> lock(modeMutex);
    activeTransmitter.store(index);
    const Mode mode = receivers[index].get_for_write()->Mode();
    transmitter.get_for_write()->setMode(mode);
}

void DspZavrin2DX::setTxMute()
{
    std::lock_guard<std::mutex> lock(modeMutex);
    const TxAudioInput source = detectTxAudioSource();
    if (source == TxAudioInput::RadioMic || source == TxAudioInput::PcMic) {
        outputGain.fade = true;
        outputGain.target.store(kFadeTarget);
    }
}

void DspZavrin2DX::setTxToneMode(bool on)
{
    if (on == toneMode.load())
        return;
    std::lock_guard<std::mutex> lock(modeMutex);
    toneMode.store(on);
    clearSpectrum(true);
}

void DspZavrin2DX::setVacPtt(bool on)
{
    vacPtt.exchange(on);
    transmitter.get_for_write()->setComPtt(vacPtt.load());
}

void DspZavrin2DX::setTxCwInSsb(bool on)
{
    transmitter.get_for_write()->setTxCwInSsb(on);
}

bool DspZavrin2DX::isTxCwInSsb() const
{
    return transmitter.get_for_write()->txCwInSsb();
}

void DspZavrin2DX::setTxOnliMic(unsigned index, bool on)
{
    if (index >= txOnlyMic.size())
        return;
    std::lock_guard<std::mutex> lock(modeMutex);
    txOnlyMic[index].store(on);
}

void DspZavrin2DX::setRxToTxDelay(int ms)
{
    // The options box offers 0..1000 ms; a negative delay would silence the output for good.
    const int clamped = std::clamp(ms, 0, kLongestDelayMs);
    if (clamped != ms)
        qWarning() << __PRETTY_FUNCTION__ << ": delay" << ms << "ms is outside 0.." << kLongestDelayMs
                   << "; using" << clamped;
    std::lock_guard<std::mutex> lock(modeMutex);
    rxToTxDelay.store(clamped);
    rxToTxDelaySamples.store(qint64(std::floor(clamped * kDelayRate / 1000.0 + 0.5)));
}
