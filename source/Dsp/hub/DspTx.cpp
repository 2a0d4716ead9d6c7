// The transmit road: every transmit request of the transceiver, answered in place on the
// stream socket thread. It never waits for data (every source is read whole or not at all,
// silence instead), never takes modeMutex or a receiver's lock, holds one object lock at a
// time and allocates nothing once the work buffers have their block size.
#include <algorithm>
#include <cmath>

#include "Control/audio/MicrophoneZavrin2.h"
#include "Control/audio/voiceRecorder.h"
#include "Dsp/blocks/modulators/Heterodyne.h"
#include "Dsp/blocks/resample/orvxResamplerThread.h"
#include "Dsp/hub/Dsp.h"
#include "Dsp/receiver/orvxReceiver.h"
#include "Dsp/transmitter/orvxTone.h"
#include "Dsp/transmitter/orvxTransmitter.h"
#include "interfaces/AudioServerAbstract.h"
#include "interfaces/IqServerAbstract.h"
#include "interfaces/SignalAnalyzerAbstract.h"
#include "timer/TickWhile.h"
#include "vector/FpuGuard.h"

namespace
{
// Room for blocks far longer than the stream's 200 samples before a work buffer grows.
constexpr std::size_t kTxReserve = 4096;
constexpr int kMeterIntervalMs = 50;
const double kRadioMicGain = std::pow(10.0, 0.53);
const double kVacGain = std::pow(10.0, 0.75);
constexpr double kPcMicMix = 0.5;
constexpr float kLeastVoicePeak = 0.0001f;
constexpr double kCwInSsbLevel = 0.145;
constexpr double kRampEnd = 0.99999;
constexpr double kRampKeep = 0.98;
constexpr float kAudioServerBlockValue = 5.0f;
constexpr int kPeakGroup = 40;
// The recorder takes the transmitted voice at this level and the monitor goes on at the
// road's own.
constexpr double kRecordLevel = 0.9;
constexpr double kMonitorShare = 0.5;
// Modes of the host's iqServer: the audio server always, or when it is active for the
// transmitter; any other mode makes an open VAC the source.
constexpr int kIqModeAudioServer = 3;
constexpr int kIqModeAudioServerIfActive = 0;

void scale(COMPLEX* x, std::size_t n, double gain)
{
    for (std::size_t k = 0; k < n; ++k) {
        x[k].re *= gain;
        x[k].im *= gain;
    }
}

void silence(std::vector<COMPLEX>& block)
{
    std::fill(block.begin(), block.end(), COMPLEX { 0.0, 0.0 });
}

bool isSideband(DeviceFunctionsAbstract::Mode m)
{
    return m == DeviceFunctionsAbstract::LSB || m == DeviceFunctionsAbstract::USB;
}

// Over [first, last): min takes every sample whose re is below min's, max every one above
// max's.
void minMaxOf(const COMPLEX* first, const COMPLEX* last, COMPLEX& min, COMPLEX& max)
{
    for (const COMPLEX* p = first; p != last; ++p) {
        if (p->re < min.re)
            min = *p;
        if (p->re > max.re)
            max = *p;
    }
}
} // namespace

void DspZavrin2DX::initTxRoad()
{
    for (const SafePtr<orvxReceiverZavrin2>& r : receivers) {
        auto locked = r.get_for_write();
        txPorts.push_back(TxPorts { r.unsafe_get(), locked->vacTxBuffer(), locked->lineoutTxResampler() });
    }
    for (std::vector<COMPLEX>* v : { &txSpectrumBlock, &txAnalysisBlock, &txAnalysisPeaks })
        v->reserve(kTxReserve);
    // The transmitter reports its meter on the socket thread; the GUI thread shows the latest
    // reading at its own pace.
    connect(
        transmitter.unsafe_get(), &orvxTransmitter::micMeter, this,
        [this](double dB) {
            micLevel.store(dB, std::memory_order_relaxed);
            micReadings.fetch_add(1, std::memory_order_release);
        },
        Qt::DirectConnection);
    // Started by every switch to transmit (the only time blocks reach the meter), and
    // stopped by the first tick after it that finds nothing new: a receiving plug-in's GUI
    // thread sleeps.
    micMeterTimer.setInterval(kMeterIntervalMs);
    connect(&micMeterTimer, &QTimer::timeout, this, &DspZavrin2DX::showMicMeter);
}

void DspZavrin2DX::showMicMeter()
{
    const quint64 readings = micReadings.load(std::memory_order_acquire);
    if (readings == micReadingsShown) {
        tq::tickWhile(micMeterTimer, rxTxMode.load());
        return;
    }
    micReadingsShown = readings;
    emit micMeter(micLevel.load(std::memory_order_relaxed));
}

// The receiver's own mode, which it keeps atomic: the hub's copy in `modes` is written by the
// receive settings on the GUI thread, and the two change together.
DspZavrin2DX::Mode DspZavrin2DX::activeMode() const
{
    return txPorts[activeTransmitter.load()].receiver->Mode();
}

void DspZavrin2DX::applyTxRestart()
{
    const quint64 restarts = txRestarts.load(std::memory_order_acquire);
    if (restarts == txRestartsSeen)
        return;
    txRestartsSeen = restarts;
    rxToTxDelayCount = 0;
    rampGain = 0.0;
    outputGain.current = 1.0;
}

bool DspZavrin2DX::processTx(std::vector<COMPLEX>& in, std::vector<COMPLEX>& out)
{
    tqv::FlushDenormalsGuard flushToZero;
    dspTxProcess(in, out);
    return true;
}

void DspZavrin2DX::dspTxProcess(std::vector<COMPLEX>& in, std::vector<COMPLEX>& out)
{
    applyTxRestart();
    const unsigned a = unsigned(activeTransmitter.load());
    if (AudioServerAbstract* server = audioServer.load())
        server->txBlock(a, kAudioServerBlockValue);

    const bool tune = toneMode.load();
    bool cwFlag = false;
    if (tune) {
        dspTuneProcess(in);
        transmitter.get_for_write()->processMicMeter(in);
        out.assign(in.begin(), in.end());
        tuneOscillator->process(in.data(), int(in.size()));
        // The spectrum shows the carrier where device control puts it: on the dial.
        txSpectrumBlock.assign(out.begin(), out.end());
        out.assign(in.begin(), in.end());
    } else {
        const TxAudioInput source = detectTxAudioSource();
        extractTxAudio(source, in);
        const Mode mode = activeMode();
        if (isSideband(mode) && transmitter.get_for_write()->txCwInSsb()) {
            scale(in.data(), in.size(), kCwInSsbLevel);
            zavrin2dx::Heterodyne& shift
                = mode == DeviceFunctionsAbstract::USB ? *cwUsbOscillator : *cwLsbOscillator;
            shift.process(in.data(), int(in.size()));
            cwFlag = true;
        }
        dspTxModulationProcess(in, out, source);
        // What is transmitted, also for DIGL and DIGU: the transmitter has placed their audio.
        txSpectrumBlock.assign(out.begin(), out.end());
    }
    feedSpectrum(txSpectra[a], txSpectrumBlock.data(), int(txSpectrumBlock.size()));

    // In CW the transceiver makes the signal itself.
    if (!tune && transmitter.get_for_write()->mode() == DeviceFunctionsAbstract::CW) {
        silence(in);
        silence(out);
        return;
    }
    if (cwFlag)
        silence(in);
    dspTxDelayProcess(out);
    dspTxPostProcess(out);

    const double c = outputGain.coefficient;
    const double target = outputGain.target.load(std::memory_order_relaxed);
    double m = outputGain.current;
    for (COMPLEX& v : out) {
        m = m * c + (1.0 - c) * target;
        v.re *= m;
        v.im *= m;
    }
    outputGain.current = m;

    dspTxMonProcess(in);
}

TxAudioInput DspZavrin2DX::detectTxAudioSource()
{
    const std::size_t a = std::size_t(activeTransmitter.load());
    const TxAudioInput base = micId.load() == 2 ? TxAudioInput::PcMic : TxAudioInput::RadioMic;
    if (txOnlyMic[a].load())
        return base;
    const bool allowVac = vacPtt.load();
    bool forced = false;
    IqServerAbstract* iq = iqServer.load();
    if (iq != nullptr && iq->isActive()) {
        const int m = iq->mode();
        if (m == kIqModeAudioServer)
            return TxAudioInput::AudioServer;
        AudioServerAbstract* server = audioServer.load();
        if (m == kIqModeAudioServerIfActive && server != nullptr && server->isActive(unsigned(a)))
            return TxAudioInput::AudioServer;
        forced = true;
    }
    if (txPorts[a].receiver->isVacOpen() && (allowVac || forced))
        return TxAudioInput::Vac;
    if (std::shared_ptr<voiceRecorder> voice = voiceOf(a)) {
        if (voice->isOpen() && voice->isPlay())
            return TxAudioInput::VoicePlayer;
    }
    return base;
}

void DspZavrin2DX::extractTxAudio(TxAudioInput source, std::vector<COMPLEX>& block)
{
    if (transmitter.get_for_write()->mode() == DeviceFunctionsAbstract::CW)
        return;
    const std::size_t n = block.size();
    const std::size_t a = std::size_t(activeTransmitter.load());
    switch (source) {
    case TxAudioInput::RadioMic:
        scale(block.data(), n, kRadioMicGain);
        return;
    case TxAudioInput::PcMic: {
        MicrophoneZavrin2* mic = MicrophoneZavrin2::instance();
        // Never a read of length 0: that form takes whatever is stored and resizes.
        if (n == 0 || mic->readAvalible() < n || !mic->read(block, n)) {
            silence(block);
            return;
        }
        for (COMPLEX& v : block) {
            const double x = (v.re + v.im) * kPcMicMix;
            v = COMPLEX { x, x };
        }
        return;
    }
    case TxAudioInput::VoicePlayer: {
        std::shared_ptr<voiceRecorder> voice = voiceOf(a);
        if (!voice) {
            silence(block);
            return;
        }
        const float g = 1.0f / std::max(voice->peakAmplitude.load(), kLeastVoicePeak);
        voice->process(block.data(), uint(n), false);
        scale(block.data(), n, double(g) * txVoiceVolume.load());
        return;
    }
    case TxAudioInput::Vac:
        if (txPorts[a].vacTx->read(block.data(), int(n)))
            scale(block.data(), n, kVacGain);
        else
            silence(block);
        return;
    case TxAudioInput::AudioServer: {
        AudioServerAbstract* server = audioServer.load();
        if (server == nullptr || !server->readTx(unsigned(a), block.data(), n))
            silence(block);
        return;
    }
    }
}

void DspZavrin2DX::dspTxModulationProcess(
    std::vector<COMPLEX>& in, std::vector<COMPLEX>& out, TxAudioInput source)
{
    bool testTone = false;
    {
        auto generator = tone.get_for_write();
        if (generator->enable()) {
            generator->process(in.data(), unsigned(in.size()));
            testTone = true;
        }
    }
    if (testTone) {
        // The generator's tone lies above the carrier; exchanged it lies below.
        if (transmitter.get_for_write()->mode() == DeviceFunctionsAbstract::LSB) {
            for (COMPLEX& v : in)
                std::swap(v.re, v.im);
        }
        transmitter.get_for_write()->processMicMeter(in);
        out.assign(in.begin(), in.end());
        return;
    }

    transmitter.get_for_write()->process(in, out, source);
    const bool before = signalAnalyzer.source() == SignalAnalyzerAbstract::BeforeModulator;
    {
        auto tx = transmitter.get_for_write();
        if (before)
            tx->readSignalBeforeModulator(txAnalysisBlock);
        else
            tx->readSignalAfterModulator(txAnalysisBlock);
    }
    for (COMPLEX& v : txAnalysisBlock)
        v.im = v.re;
    extractTimeSeries(txAnalysisBlock, txAnalysisPeaks);
    signalAnalyzer.setTxSignal(txAnalysisPeaks);
    feedSpectrum(txAnalysisSpectrum, txAnalysisBlock.data(), int(txAnalysisBlock.size()));
}

void DspZavrin2DX::dspTxPostProcess(std::vector<COMPLEX>& out)
{
    if (toneMode.load())
        return;
    // The transceiver keys CW itself; the host only shows it in the transmit spectrum.
    if (transmitter.get_for_write()->txCwInSsb())
        silence(out);
}

void DspZavrin2DX::dspTxMonProcess(std::vector<COMPLEX>& monitor)
{
    const std::size_t a = std::size_t(activeTransmitter.load());
    const std::size_t n = monitor.size();
    if (std::shared_ptr<voiceRecorder> voice = voiceOf(a)) {
        if (voice->isRec()) {
            scale(monitor.data(), n, 1.0 / kRecordLevel);
            voice->process(monitor.data(), uint(n), false);
            scale(monitor.data(), n, kRecordLevel);
        }
    }
    const std::shared_ptr<orvxResamplerThread>& lineOut = txPorts[a].lineOut;
    if (lineOut->isOpen())
        lineOut->write(monitor.data(), int(n));

    const double level = monitorValue.load() * 0.01;
    scale(monitor.data(), n, level * level);
    if (!monitorEnable.load() && !monitorVoiceEnable.load())
        silence(monitor);
    scale(monitor.data(), n, kMonitorShare);
    for (const std::shared_ptr<orvxResamplerThread>* r : { &soundCardResampler, &pcStreamResampler }) {
        if ((*r)->isOpen())
            (*r)->write(monitor.data(), int(n));
    }
}

void DspZavrin2DX::dspTuneProcess(std::vector<COMPLEX>& block)
{
    std::fill(block.begin(), block.end(), COMPLEX { 1.0, 0.0 });
}

void DspZavrin2DX::dspTxDelayProcess(std::vector<COMPLEX>& block)
{
    applyTxRestart();
    if (rxToTxDelay.load() == 0)
        return;
    const quint64 delaySamples = quint64(rxToTxDelaySamples.load());
    for (COMPLEX& v : block) {
        if (rxToTxDelayCount < delaySamples) {
            v = COMPLEX { 0.0, 0.0 };
            ++rxToTxDelayCount;
        } else if (rampGain < kRampEnd) {
            v.re *= rampGain;
            v.im *= rampGain;
            rampGain = rampGain * kRampKeep + (1.0 - kRampKeep);
        }
    }
}

void DspZavrin2DX::extractTimeSeries(std::vector<COMPLEX>& in, std::vector<COMPLEX>& out)
{
    const std::size_t groups = in.size() / std::size_t(kPeakGroup);
    out.resize(groups);
    for (std::size_t i = 0; i < groups; ++i) {
        COMPLEX min { 0.0, 0.0 };
        COMPLEX max { 0.0, 0.0 };
        const COMPLEX* first = in.data() + i * std::size_t(kPeakGroup);
        minMaxOf(first, first + kPeakGroup, min, max);
        out[i] = COMPLEX { std::fabs(min.re) > std::fabs(max.re) ? min.re : max.re, 0.0 };
    }
}

void DspZavrin2DX::findMinMax(std::vector<COMPLEX>& block, COMPLEX& min, COMPLEX& max)
{
    minMaxOf(block.data(), block.data() + block.size(), min, max);
}
