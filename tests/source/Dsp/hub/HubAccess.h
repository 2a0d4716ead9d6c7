#pragma once
// What the hub tests need beyond the hub's public interface: its blocks, rings and stored
// settings, and a switch that runs the receive road's receivers synchronously (their pass on
// the stream thread, as processInline does) so that audio comes back without thread timing.
// The hub names this struct as its friend.
#include <QApplication>
#include <QElapsedTimer>
#include <QSignalBlocker>
#include <QThread>
#include <QtTest>
#include <QMenu>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "AmateurRegion.h"
#include "Common.h"
#include "Dsp/blocks/modulators/Heterodyne.h"
#include "Dsp/blocks/noise/NoiseBlanker.h"
#include "Dsp/blocks/resample/orvxResamplerThread.h"
#include "Dsp/blocks/spectrum/PanSpectrum.h"
#include "Dsp/hub/AudioServerNotifyer.h"
#include "Dsp/hub/Dsp.h"
#include "Dsp/hub/IQNotchFilter.h"
#include "Dsp/receiver/orvxMixer.h"
#include "Dsp/receiver/orvxReceiver.h"
#include "Dsp/transmitter/orvxTone.h"
#include "Dsp/transmitter/orvxTransmitter.h"
#include "FunctionsZavrin2DX.h"
#include "Options/Options.h"
#include "buffers/QRingBuffer64fc.h"
#include "host/fake/FakeBridge.h"
#include "source/Dsp/receiver/ReceiverAccess.h"
#include "support/DspMeasure.h"

struct DspTestAccess {
    using H = DspZavrin2DX;
    template <typename T>
    using Safe = H::SafePtr<T>;

    static const std::vector<Safe<orvxReceiverZavrin2>>& receivers(H& h) { return h.receivers; }
    static const std::vector<Safe<PanSpectrumZavrin2>>& rxSpectra(H& h) { return h.rxSpectra; }
    static const std::vector<Safe<PanSpectrumZavrin2>>& txSpectra(H& h) { return h.txSpectra; }
    static const Safe<PanSpectrumZavrin2>& bandScope(H& h) { return h.bandScopeSpectrum; }
    static const Safe<PanSpectrumZavrin2>& analysis(H& h) { return h.txAnalysisSpectrum; }
    static const std::vector<Safe<NoiseBlanker>>& blankers(H& h) { return h.noiseBlankers; }
    static const std::vector<Safe<IQNotchFilter>>& notchBanks(H& h) { return h.notchBanks; }
    static const Safe<orvxTransmitter>& transmitter(H& h) { return h.transmitter; }
    static const Safe<orvxMixerZavrin2>& mixer(H& h) { return h.mixer; }
    static Tamrel::QRingBuffer64fc& audioRing(H& h, int i) { return *h.audioRings[std::size_t(i)]; }
    static CircularBuffer<COMPLEX>& iqRing(H& h, int i) { return *h.iqRings[std::size_t(i)]; }
    static CircularBuffer<COMPLEX>& mixedRing(H& h) { return *h.mixedRing; }
    static orvxResamplerThread& soundCardResampler(H& h) { return *h.soundCardResampler; }
    static orvxResamplerThread& pcStreamResampler(H& h) { return *h.pcStreamResampler; }
    static std::shared_ptr<AudioServerNotifyer> notifier(H& h) { return h.notifier; }
    static int muteBlocks(H& h) { return h.muteBlocks.load(); }
    static bool micMeterTicking(H& h) { return h.micMeterTimer.isActive(); }
    static float alcLevel(H& h) { return h.alcLevel.load(); }
    static double sampleRate(H& h) { return h.sampleRate; }
    static const std::vector<H::Lms>& nrParams(H& h) { return h.nrParams; }
    static const std::vector<H::Lms>& anfParams(H& h) { return h.anfParams; }
    static const std::vector<H::AGC_MODE>& agcModes(H& h) { return h.agcModes; }
    static const std::vector<double>& dds(H& h) { return h.dds; }
    static bool txOnlyMic(H& h, int i) { return h.txOnlyMic[std::size_t(i)].load(); }
    static void setTxOnlyMic(H& h, int i, bool on) { h.txOnlyMic[std::size_t(i)].store(on); }
    static void setAnfEnable(H& h, int i, bool on) { h.anfEnable[std::size_t(i)] = on; }
    static std::vector<H::Lms>& anfParamsForWrite(H& h) { return h.anfParams; }
    static std::vector<H::Lms>& nrParamsForWrite(H& h) { return h.nrParams; }
    static std::mutex& modeMutex(H& h) { return h.modeMutex; }
    static const Safe<tq::Zavrin2::orvxTone>& tone(H& h) { return h.tone; }
    static double txVoiceVolume(H& h) { return h.txVoiceVolume.load(); }
    static double diglOffset(H& h) { return h.diglOffset.load(); }
    static double diguOffset(H& h) { return h.diguOffset.load(); }
    static const std::vector<std::vector<qint32>>& eqGains(H& h) { return h.eqGains; }
    // Transmit state that the transmit settings own; the receive settings only read it.
    static void setActiveTransmitter(H& h, unsigned i) { h.activeTransmitter.store(i); }
    static void setMonitorFlag(H& h, bool on) { h.monitorEnable.store(on); }
    static AudioServerAbstract* audioServer(H& h) { return h.audioServer.load(); }
    static IqServerAbstract* iqServer(H& h) { return h.iqServer.load(); }
    static SensorsAbstract* sensors(H& h) { return h.sensors; }
    static std::size_t voiceCount(H& h) { return h.voices.size(); }
    static qint64 zone(H& h) { return h.zone.load(); }
    static bool bandscopeEnable(H& h) { return h.bandscopeEnable; }
    static quint64 spectrumSize(H& h) { return h.spectrumSize; }
    static quint64 spectrumUpdateTime(H& h) { return h.spectrumUpdateTime; }
    static bool postSpectrum(H& h, const Safe<PanSpectrumZavrin2>& s) { return h.postSpectrum(s); }
    static void feedSpectrum(H& h, const Safe<PanSpectrumZavrin2>& s, const COMPLEX* d, int n)
    {
        h.feedSpectrum(s, d, n);
    }
    static const std::vector<float>& analysisLine(H& h) { return h.txAnalysisLine; }

    // The hub's options slots by name, so the wiring test can take one connection apart.
    template <typename Slot>
    static Slot lookup(const std::map<QByteArray, Slot>& all, const QByteArray& name)
    {
        const auto it = all.find(name);
        return it == all.end() ? nullptr : it->second;
    }
    using IntSlot = void (H::*)(int);
    using RealSlot = void (H::*)(REAL);
    using BoolSlot = void (H::*)(bool);
    static IntSlot intSlot(const QByteArray& name)
    {
        static const std::map<QByteArray, IntSlot> all { { "changedTxVoiceVolume", &H::changedTxVoiceVolume },
            { "setTone1Freq", &H::setTone1Freq }, { "setTone2Freq", &H::setTone2Freq },
            { "changedSampleRate", &H::changedSampleRate }, { "changedFilterTaps39kHz", &H::changedFilterTaps39kHz },
            { "onApfGain", &H::onApfGain }, { "onApfQuality", &H::onApfQuality }, { "onSsbApfGain", &H::onSsbApfGain },
            { "onSsbApfFreq", &H::onSsbApfFreq }, { "onDseTaps", &H::onDseTaps },
            { "changedFilterTxSsb", &H::changedFilterTxSsb }, { "changedFilterTxDigl", &H::changedFilterTxDigl },
            { "changedFilterTxDigu", &H::changedFilterTxDigu }, { "changedFilterTxAm", &H::changedFilterTxAm },
            { "changedFilterTxNfm", &H::changedFilterTxNfm }, { "changedNfmTxDiviation", &H::changedNfmTxDiviation },
            { "changedTxFilterTaps", &H::changedTxFilterTaps } };
        return lookup(all, name);
    }
    static RealSlot realSlot(const QByteArray& name)
    {
        static const std::map<QByteArray, RealSlot> all { { "changedAgcLong", &H::changedAgcLong },
            { "changedAgcSlow", &H::changedAgcSlow }, { "changedAgcMed", &H::changedAgcMed },
            { "changedAgcFast", &H::changedAgcFast }, { "changedAgcUser", &H::changedAgcUser },
            { "changedNr", &H::changedNr }, { "changedAnf", &H::changedAnf }, { "changedNb", &H::changedNb },
            { "onSsbApfQuality", &H::onSsbApfQuality } };
        return lookup(all, name);
    }
    static BoolSlot boolSlot(const QByteArray& name)
    {
        static const std::map<QByteArray, BoolSlot> all { { "onLowlatencyMon", &H::onLowlatencyMon },
            { "setToneEnable", &H::setToneEnable }, { "setTone2Enable", &H::setTone2Enable },
            { "onDseSwap", &H::onDseSwap }, { "onWfmUsa", &H::onWfmUsa } };
        return lookup(all, name);
    }

    enum Oscillator { Tune, CwLsb, CwUsb };
    static zavrin2dx::Heterodyne& oscillatorOf(H& h, Oscillator which)
    {
        const std::unique_ptr<zavrin2dx::Heterodyne>* all[] = { &h.tuneOscillator, &h.cwLsbOscillator, &h.cwUsbOscillator };
        return **all[which];
    }
    static double oscillator(H& h, Oscillator which) { return oscillatorOf(h, which).frequency.load(); }
    static std::size_t oscillatorToneSize(H& h, Oscillator which) { return oscillatorOf(h, which).tone.size(); }
    // The road's receivers run their pass on the calling thread (stopped receivers only).
    static void setInlineReceivers(H& h, bool on) { h.inlineReceivers.store(on); }

    // The transmit road's copies and state.
    static const std::vector<COMPLEX>& txSpectrumBlock(H& h) { return h.txSpectrumBlock; }
    static const std::vector<COMPLEX>& txAnalysisBlock(H& h) { return h.txAnalysisBlock; }
    static const std::vector<COMPLEX>& txAnalysisPeaks(H& h) { return h.txAnalysisPeaks; }
    static bool rxTxMode(H& h) { return h.rxTxMode.load(); }
    static bool toneMode(H& h) { return h.toneMode.load(); }
    static bool vacPtt(H& h) { return h.vacPtt.load(); }
    static bool monitorEnable(H& h) { return h.monitorEnable.load(); }
    static bool monitorVoiceEnable(H& h) { return h.monitorVoiceEnable.load(); }
    static double monitorValue(H& h) { return h.monitorValue.load(); }
    static quint64 activeTransmitter(H& h) { return h.activeTransmitter.load(); }
    static quint32 micId(H& h) { return h.micId.load(); }
    static qint64 rxToTxDelay(H& h) { return h.rxToTxDelay.load(); }
    static qint64 rxToTxDelaySamples(H& h) { return h.rxToTxDelaySamples.load(); }
    static double outputTarget(H& h) { return h.outputGain.target.load(); }
    static bool outputFade(H& h) { return h.outputGain.fade; }
    struct TxEdges {
        double ssbLow, ssbHigh, amHigh, nfmHigh, nfmDeviation, diglLow, diglHigh, diguLow, diguHigh;
    };
    static TxEdges txEdges(H& h)
    {
        return { h.ssbLow, h.ssbHigh, h.amHigh, h.nfmHigh, h.nfmDeviation, h.diglLow, h.diglHigh, h.diguLow, h.diguHigh };
    }
    // Receiver i in mode m as the receive settings leave it: the hub's copy and the receiver.
    static void setReceiverMode(H& h, int i, H::Mode m)
    {
        h.modes[std::size_t(i)] = m;
        h.receivers[std::size_t(i)].get_for_write()->setMode(m);
    }
    static void setDigOffsets(H& h, double digl, double digu)
    {
        h.diglOffset.store(digl);
        h.diguOffset.store(digu);
    }
};

namespace hubtest {
using zvtest::Cplx;
using A = DspTestAccess;
constexpr double kRate = 39062.5;
constexpr int kBlock = 200;

// Polls `done` every millisecond while the GUI thread's events are served; false when it
// has not come true within ms.
inline bool waitUntil(const std::function<bool()>& done, int ms = 5000)
{
    return rxtest::waitUntil([&] {
        QCoreApplication::processEvents();
        return done();
    }, ms);
}

// A band plan of the default region, the capability tables filled from it.
inline std::shared_ptr<FunctionsZavrin2DX> capabilities()
{
    static std::unique_ptr<AmateurRegion> plan = std::make_unique<AmateurRegion>();
    auto f = std::make_shared<FunctionsZavrin2DX>();
    f->fill(*plan);
    return f;
}

// One hub on the fake host with a default options form, as the root builds it.
struct Rig {
    explicit Rig(const tp::ThreadPoolOptions& pool = fakehost::FakeBridge::smallPool(),
        const std::function<void(Options&)>& prepare = {})
        : bridge(pool)
        , options(nullptr)
    {
        if (prepare)
            prepare(options);
        hub = std::make_unique<DspZavrin2DX>(2, bridge.threadPool(), bridge.signalAnalyzer(), bridge, &options,
            capabilities());
    }
    ~Rig() { hub.reset(); }

    fakehost::FakeBridge bridge;
    Options options;
    // The panel never deletes its device menu: the root, which this stands in for, does.
    std::unique_ptr<QMenu> optionsMenu { options.menu() };
    std::unique_ptr<DspZavrin2DX> hub;
};

// Two 200-sample frame vectors as the stream channel keeps them, and its audio vector.
struct Frame {
    Frame()
    {
        blocks[0].resize(kBlock);
        blocks[1].resize(kBlock);
        audio.resize(kBlock);
    }
    void fill(int r, const std::vector<Cplx>& samples, std::size_t from = 0)
    {
        for (int k = 0; k < blocks[r].size(); ++k)
            blocks[r][k] = samples[from + std::size_t(k)];
    }
    QVector<Cplx> blocks[2];
    QVector<Cplx> audio;
};

// The two lines of one pass over block; the block goes in twice, as a spectrum counts its
// first window in and holds it ready from the next block on.
struct Lines {
    std::vector<float> averaged;
    std::vector<float> waterfall;
};
inline Lines pass(PanSpectrumZavrin2& s, const std::vector<Cplx>& block)
{
    s.addBuffer(block.data(), int(block.size()));
    s.addBuffer(block.data(), int(block.size()));
    s.process();
    Lines lines;
    s.getSpectrum(lines.averaged, lines.waterfall);
    return lines;
}

// Moves a box with its signals blocked: the hub's connection does not see the change.
template <typename Box, typename Value>
void setQuietly(Box* box, Value v)
{
    const QSignalBlocker quiet(box);
    box->setValue(v);
}

// Every signal of the hub connected as the plug-in connects it, to an object of the GUI
// thread: one emitted on a streaming thread then queues an event there, and a test that
// counts that thread's allocations counts the event too.
inline void connectAsThePlugin(DspZavrin2DX& hub, QObject& host)
{
    QObject::connect(&hub, &DspZavrin2DX::clearMic, &host, [] {});
    QObject::connect(&hub, &DspZavrin2DX::rxSpectrum, &host, [](uint) {});
    QObject::connect(&hub, &DspZavrin2DX::txSpectrum, &host, [](uint) {});
    QObject::connect(&hub, &DspZavrin2DX::dBmMeter, &host, [](uint, uint, REAL) {});
    QObject::connect(&hub, &DspZavrin2DX::adcMeter, &host, [](uint, uint, REAL, REAL) {});
    QObject::connect(&hub, &DspZavrin2DX::micMeter, &host, [](REAL) {});
    QObject::connect(&hub, &DspZavrin2DX::bandscope, &host, [] {});
    QObject::connect(&hub, &DspZavrin2DX::sTxFilterBand, &host, [](uint, int, int) {});
    QObject::connect(&hub, &DspZavrin2DX::sTxVoicePlaying, &host, [](bool) {});
    QObject::connect(&hub, &DspZavrin2DX::wfmStereo, &host, [](uint, bool) {});
}

inline std::vector<Cplx> constant(std::size_t n, double re, double im)
{
    return std::vector<Cplx>(n, Cplx { re, im });
}
} // namespace hubtest
