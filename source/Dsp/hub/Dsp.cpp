// The hub itself: construction, start and stop, clearing, the host services it is handed
// and the relays of the receivers' signals.
#include "Dsp/hub/Dsp.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QSpinBox>

#include <cmath>
#include <utility>

#include "Control/audio/MicrophoneZavrin2.h"
#include "Dsp/blocks/modulators/Heterodyne.h"
#include "Dsp/blocks/noise/NoiseBlanker.h"
#include "Dsp/blocks/resample/orvxResamplerThread.h"
#include "Dsp/blocks/spectrum/PanSpectrum.h"
#include "Dsp/blocks/spectrum/Window.h"
#include "Dsp/hub/AudioServerNotifyer.h"
#include "Dsp/hub/IQNotchFilter.h"
#include "Dsp/receiver/ReceiverStart.h"
#include "Dsp/receiver/orvxMixer.h"
#include "Dsp/receiver/orvxReceiver.h"
#include "Dsp/transmitter/orvxTone.h"
#include "Dsp/transmitter/orvxTransmitter.h"
#include "FunctionsZavrin2DX.h"
#include "Options/Options.h"
#include "Zavrin2Tables.h"
#include "buffers/QRingBuffer64fc.h"
#include "interfaces/AudioServerAbstract.h"
#include "interfaces/BridgeAbstract.h"
#include "interfaces/PcAudioStreamAbstract.h"
#include "interfaces/SignalAnalyzerAbstract.h"
#include "tq_assert.h"

namespace {
constexpr double kStartDds = 1900000.0;
// Used with both signs: the tune and CW LSB oscillators are made with +700 Hz, the CW USB one with
// -700 Hz.
constexpr double kTuneHz = 700.0;
constexpr double kStartNb1 = 2.65;
constexpr double kStartNb2 = 2.48;
constexpr int kBandScopeSize = 4096;
constexpr int kBandScopeDepth = 25;
constexpr int kAnalysisDepth = 5;
constexpr int kAnalysisIntervalMs = 30;
constexpr int kEqualizerBands = 18;
constexpr int kEqualizerRows = 2;
// The braces fill Lms by position, so its fields must stay in the order taps, delay, rate, leak.
constexpr DspZavrin2DX::Lms lmsOf(const rxstart::Lms& p)
{
    return DspZavrin2DX::Lms { p.taps, p.delay, p.rate, p.leak };
}
} // namespace

// Builds the hub in order of dependence: option values first, then the per-receiver lists, the
// shared blocks, the resamplers and the listener that needs one of them. Every per-receiver list
// gets one entry for each of the n receivers, so one index means the same receiver in all of them.
DspZavrin2DX::DspZavrin2DX(unsigned n, tp::HostThreadPool& hostPool, SignalAnalyzerAbstract& analyzer,
    BridgeAbstract& hostBridge, Options* options, std::shared_ptr<FunctionsZavrin2DX> capabilities)
    : QObject(nullptr)
    , pool(hostPool)
    , signalAnalyzer(analyzer)
    , bridge(hostBridge)
    , functions(std::move(capabilities))
    , eqGains(kEqualizerRows, std::vector<qint32>(kEqualizerBands, 0))
{
    // The sound-card callback reaches the microphone on the host's audio thread: it must
    // exist before that thread runs.
    MicrophoneZavrin2::instance();
    // Signals carry their arguments under these names; queued deliveries and connections by
    // signature look them up.
    qRegisterMetaType<REAL>("REAL");
    qRegisterMetaType<size_t>("size_t");

    // Comes first because it reads sampleRate, which the receivers and the resampler threshold
    // below depend on, and fills the widget pointers that the AGC start values are read through.
    initControl(options);
    // The transmit road runs at the audio rate whatever the stream rate is.
    tuneOscillator = makeOscillator(kTuneHz, audioRate);

    rxBuffer.assign(kWorkSize, COMPLEX { 0.0, 0.0 });
    mixedRing = std::make_unique<CircularBuffer<COMPLEX>>(kMixedRingSize);
    dds.assign(n, kStartDds);
    // Built at its full length at once: atomics can be neither copied nor moved, so this list
    // can't grow by push_back as the others do.
    txOnlyMic = std::vector<std::atomic<bool>>(n);

    for (unsigned i = 0; i < n; ++i) {
        SafePtr<orvxReceiverZavrin2> rx = tq::memory::make_safe_ptr<orvxReceiverZavrin2>(i);
        rxstart::apply(*rx.get_for_write(), sampleRate);
        receivers.push_back(rx);
        notchBanks.push_back(tq::memory::make_safe_ptr<IQNotchFilter>(kNotches));
        // The receivers' signals carry no receiver index. These three slots find it by comparing
        // sender() with the list and emit the hub's own signal with the index added.
        connect(rx.unsafe_get(), &orvxReceiverZavrin2::dBmMeter, this, &DspZavrin2DX::setDBmMeter);
        connect(rx.unsafe_get(), &orvxReceiverZavrin2::adcMeter, this, &DspZavrin2DX::setAdcMeter);
        connect(rx.unsafe_get(), &orvxReceiverZavrin2::wfmStereo, this, &DspZavrin2DX::onWfmStereo);

        SafePtr<PanSpectrumZavrin2> rxs = makeSpectrum(i);
        connect(rxs.unsafe_get(), &PanSpectrumZavrin2::spectrum, this, &DspZavrin2DX::rxSpectrum);
        rxSpectra.push_back(rxs);
        SafePtr<PanSpectrumZavrin2> txs = makeSpectrum(i);
        connect(txs.unsafe_get(), &PanSpectrumZavrin2::spectrum, this, &DspZavrin2DX::txSpectrum);
        txSpectra.push_back(txs);

        // A placeholder that keeps the lists in step; the loop over agcModes below replaces it
        // with the values of the spin boxes.
        agcModes.push_back(AGC_MODE { 1, 1, 0.0, 0.0, 0, false, 0.0, 0.0, 0, false });
        bandFilters.push_back(FilterBand { rxstart::kBandLow, rxstart::kBandHigh });
        modes.push_back(rxstart::kMode);

        auto audio = std::make_shared<Tamrel::QRingBuffer64fc>();
        audio->resize(kAudioRingSize);
        audioRings.push_back(audio);
        iqRings.push_back(std::make_shared<CircularBuffer<COMPLEX>>(kIqRingSize));
        // As long as the receiver's audio ring, so that even a full ring fits into its mix input.
        mixInputs.emplace_back(kAudioRingSize, COMPLEX { 0.0, 0.0 });

        binEnable.push_back(false);
        nrEnable.push_back(false);
        anfEnable.push_back(false);

        noiseBlankers.push_back(tq::memory::make_safe_ptr<NoiseBlanker>());
        noiseBlankers.back().get_for_write()->init(false, false, kStartNb1, kStartNb2);

        nrParams.push_back(lmsOf(rxstart::kNr));
        anfParams.push_back(lmsOf(rxstart::kAnf));

        sqlEnable.push_back(false);
        sqlValue.push_back(rxstart::kSqlValue);
        eqEnable.push_back(false);
        vfoBEnable.push_back(false);
        channelBInRange.push_back(false);
    }
    // These raw pointers stay valid only while no input vector is resized or replaced, so they are
    // taken after all of them have been built.
    for (std::vector<COMPLEX>& input : mixInputs)
        mixPointers.push_back(input.data());

    transmitter = tq::memory::make_safe_ptr<orvxTransmitter>();
    tone = tq::memory::make_safe_ptr<tq::Zavrin2::orvxTone>();
    mixer = tq::memory::make_safe_ptr<orvxMixerZavrin2>();

    bandScopeSpectrum = tq::memory::make_safe_ptr<PanSpectrumZavrin2>(0u, pool);
    {
        // The inner block ends the write lock before the signal is connected.
        auto bs = bandScopeSpectrum.get_for_write();
        bs->init(kBandScopeSize, Window::WINDOW::Blackman);
        bs->setAverSpectrNum(kBandScopeDepth);
        bs->setHideSpectrumSlopes(false);
    }
    connect(bandScopeSpectrum.unsafe_get(), &PanSpectrumZavrin2::spectrum, this, &DspZavrin2DX::bandscope);

    txAnalysisSpectrum = tq::memory::make_safe_ptr<PanSpectrumZavrin2>(0u, pool);
    {
        auto as = txAnalysisSpectrum.get_for_write();
        // The analyzer decides this size, unlike the fixed one of the band scope; the
        // txFftSizeChanged connection below passes later changes on.
        as->init(signalAnalyzer.txFftSize(), Window::WINDOW::BlackmanNuttall);
        as->setAverSpectrNum(kAnalysisDepth);
        as->setAverSpectrType(0);
        as->setEnableKeyClickFilter(false);
        as->setHideSpectrumSlopes(false);
        // Set sending here already, whereas Start sets this flag for the band scope and for the
        // receive and transmit spectra.
        as->setSendSpectrum(true);
        as->setUpdateInterval(kAnalysisIntervalMs);
    }
    // Runs on the pool thread inside the pass, which still holds the spectrum's lock.
    PanSpectrumZavrin2* analysis = txAnalysisSpectrum.unsafe_get();
    analysisConnection = connect(
        analysis, &PanSpectrumZavrin2::spectrum, analysis, [this](unsigned int) { onReadTxAnalyzeSpectrum(); },
        Qt::DirectConnection);
    connect(&signalAnalyzer, &SignalAnalyzerAbstract::txFftSizeChanged, this,
        &DspZavrin2DX::onFftSizeTxAnalyzeSpectrum);

    // Both halves of each mode, the fields ending in 0 and their counterparts, start from the same
    // Long spin boxes. The receivers are given only the first half in the next loop.
    for (AGC_MODE& agc : agcModes) {
        const double attack = controls.sbDspRxAgcAttackLong->value();
        const double decay = controls.sbDspRxAgcDecayLong->value();
        const int hang = controls.sbDspRxAgcHangTimeLong->value();
        agc = AGC_MODE { 1, 1, attack, decay, hang, true, attack, decay, hang, true };
    }
    for (std::size_t i = 0; i < receivers.size(); ++i) {
        const AGC_MODE& agc = agcModes[i];
        receivers[i].get_for_write()->setAgcParam(agc.attack0, agc.decay0, agc.hang0, agc.enable0);
    }

    {
        auto tx = transmitter.get_for_write();
        tx->setDiviationNFM(nfmDeviation);
        tx->setBandwidthAM(amHigh);
        tx->setBandwidthDIGU(diguLow, diguHigh);
        tx->setBandwidthDIGL(diglLow, diglHigh);
        tx->setBandwidthSSB(ssbLow, ssbHigh);
    }

    // Both resamplers get the same rates and the same threshold. The loop runs over the addresses
    // of the two members, which lets it create each in place and tell them apart for the thread
    // name.
    const unsigned long threshold = resamplerThreshold(sampleRate, audioRate);
    for (std::shared_ptr<orvxResamplerThread>* r : { &soundCardResampler, &pcStreamResampler }) {
        *r = std::make_shared<orvxResamplerThread>();
        (*r)->setObjectName(r == &soundCardResampler ? QStringLiteral("RsSoundCard") : QStringLiteral("RsPcStream"));
        (*r)->init(audioRate, soundCardRate);
        (*r)->setThreshold(threshold);
    }

    // The listener copies the shared pointer when it is built and never looks at the hub's member
    // again, so pcStreamResampler has to exist by now; with a null one notify() would send nothing
    // to the stream.
    notifier = std::make_shared<AudioServerNotifyer>(bridge, pcStreamResampler);
    if (PcAudioStreamAbstract* stream = bridge.pcAudioStream())
        stream->addListener(notifier);
    else
        qWarning() << __PRETTY_FUNCTION__ << "the host has no PC audio stream; its listener is not registered";

    changedAnf(0.0);
    changedNr(0.0);

    cwLsbOscillator = makeOscillator(kTuneHz, audioRate);
    cwUsbOscillator = makeOscillator(-kTuneHz, audioRate);
    initTxRoad();

    applyOptions(options);
}

DspZavrin2DX::~DspZavrin2DX()
{
    // Stopping comes first, so the receivers are halted and the band scope no longer sends before
    // the signals are cut.
    if (started.load())
        Start(false);
    // A pass still queued in the pool keeps its spectrum alive after the hub. Under each
    // spectrum's lock no pass runs, so none can reach the hub once it is disconnected.
    const auto detach = [this](const SafePtr<PanSpectrumZavrin2>& s) {
        // The lock has to be held across the disconnect, not just taken before it, or a new pass
        // could begin in between.
        auto locked = s.get_for_write();
        QObject::disconnect(s.unsafe_get(), nullptr, this, nullptr);
    };
    for (const auto& s : rxSpectra)
        detach(s);
    for (const auto& s : txSpectra)
        detach(s);
    detach(bandScopeSpectrum);
    {
        // This connection's context object is the spectrum itself, not the hub, so detach, which
        // disconnects by receiver, would not find it. Only the handle kept from the constructor
        // ends it.
        auto locked = txAnalysisSpectrum.get_for_write();
        QObject::disconnect(analysisConnection);
    }
}

// Copies pointers to the widgets, not their values, so a later read through controls gives the
// current setting. The widgets stay the property of the options window and must outlive their use
// here. The one value taken at once is the sample rate.
void DspZavrin2DX::initControl(Options* options)
{
    TQ_ASSERT(options != nullptr);
    const Ui_Options& ui = options->ui;
    Controls& c = controls;
    c.cbSampleRate = ui.cbSampleRate;
    c.sbDspRxAgcAttackLong = ui.sbDspRxAgcAttackLong;
    c.sbDspRxAgcDecayLong = ui.sbDspRxAgcDecayLong;
    c.sbDspRxAgcHangTimeLong = ui.sbDspRxAgcHangTimeLong;
    c.sbDspRxAgcAttackSlow = ui.sbDspRxAgcAttackSlow;
    c.sbDspRxAgcDecaySlow = ui.sbDspRxAgcDecaySlow;
    c.sbDspRxAgcHangTimeSlow = ui.sbDspRxAgcHangTimeSlow;
    c.sbDspRxAgcAttackMed = ui.sbDspRxAgcAttackMed;
    c.sbDspRxAgcDecayMed = ui.sbDspRxAgcDecayMed;
    c.sbDspRxAgcHangTimeMed = ui.sbDspRxAgcHangTimeMed;
    c.sbDspRxAgcAttackFast = ui.sbDspRxAgcAttackFast;
    c.sbDspRxAgcDecayFast = ui.sbDspRxAgcDecayFast;
    c.sbDspRxAgcHangTimeFast = ui.sbDspRxAgcHangTimeFast;
    c.sbDspRxAgcAttack_User = ui.sbDspRxAgcAttack_User;
    c.sbDspRxAgcDecay_User = ui.sbDspRxAgcDecay_User;
    c.sbDspRxAgcHangTime_User = ui.sbDspRxAgcHangTime_User;
    c.sbDsp39kHzFilterTapsSSB = ui.sbDsp39kHzFilterTapsSSB;
    c.sbDsp39kHzFilterTapsAM = ui.sbDsp39kHzFilterTapsAM;
    c.sbDsp39kHzFilterTapsDIG = ui.sbDsp39kHzFilterTapsDIG;
    c.sbDsp39kHzFilterTapsCW = ui.sbDsp39kHzFilterTapsCW;
    c.sbDspTxFilterTapsSSB = ui.sbDspTxFilterTapsSSB;
    c.sbDspTxFilterTapsAM = ui.sbDspTxFilterTapsAM;
    c.sbDspTxFilterTapsDIG = ui.sbDspTxFilterTapsDIG;
    c.sbDspRxNrTaps = ui.sbDspRxNrTaps;
    c.sbDspRxNrDelay = ui.sbDspRxNrDelay;
    c.sbDspRxNrGain = ui.sbDspRxNrGain;
    c.sbDspRxNrLeak = ui.sbDspRxNrLeak;
    c.sbDspRxAnfTaps = ui.sbDspRxAnfTaps;
    c.sbDspRxAnfDelay = ui.sbDspRxAnfDelay;
    c.sbDspRxAnfGain = ui.sbDspRxAnfGain;
    c.sbDspRxAnfLeak = ui.sbDspRxAnfLeak;
    c.sbDspRxNb1Threshold = ui.sbDspRxNb1Threshold;
    c.sbDspRxNb2Threshold = ui.sbDspRxNb2Threshold;
    c.sbDspApfSupression = ui.sbDspApfSupression;
    c.sbDspApfQuality = ui.sbDspApfQuality;
    c.sbDspSsbApfSupression = ui.sbDspSsbApfSupression;
    c.sbDspSsbApfFreq = ui.sbDspSsbApfFreq;
    c.sbDspSsbApfQuality = ui.sbDspSsbApfQuality;
    c.sbDspDseQuality = ui.sbDspDseQuality;
    c.chbDspDseSwap = ui.chbDspDseSwap;
    c.chbDspWfmUsa = ui.chbDspWfmUsa;
    c.sbDspTxSsbFreqLow = ui.sbDspTxSsbFreqLow;
    c.sbDspTxSsbFreqHigh = ui.sbDspTxSsbFreqHigh;
    c.sbDspTxDiglFreqLow = ui.sbDspTxDiglFreqLow;
    c.sbDspTxDiglFreqHigh = ui.sbDspTxDiglFreqHigh;
    c.sbDspTxDiguFreqLow = ui.sbDspTxDiguFreqLow;
    c.sbDspTxDiguFreqHigh = ui.sbDspTxDiguFreqHigh;
    c.sbDspTxAmDsbFreqBand = ui.sbDspTxAmDsbFreqBand;
    c.sbDspTxNfmFreqBand = ui.sbDspTxNfmFreqBand;
    c.sbDspTxNfmFreqDiviation = ui.sbDspTxNfmFreqDiviation;
    c.sbDspDiglOffset = ui.sbDspDiglOffset;
    c.sbDspDiguOffset = ui.sbDspDiguOffset;
    c.chbToneEnable = ui.chbToneEnable;
    c.chbTone2Enable = ui.chbTone2Enable;
    c.sbTone1Freq = ui.sbTone1Freq;
    c.sbTone2Freq = ui.sbTone2Freq;
    c.sbVoiceVolumeInTx = ui.sbVoiceVolumeInTx;

    // The selection offers the table's entries in its order; an emptied box keeps the rate.
    const int index = c.cbSampleRate->currentIndex();
    if (index >= 0 && std::size_t(index) < sampleRateList.size())
        sampleRate = sampleRateList[std::size_t(index)];

    connectOptions(options);
}

// The sign is turned here, for every oscillator made through makeOscillator: the CW USB one is
// requested at -700 Hz and gets the frequency for +700 Hz.
double DspZavrin2DX::oscillatorFrequency(double hz, double rate)
{
    return zavrin2dx::Heterodyne::frequencyFor(-hz, rate);
}

std::unique_ptr<zavrin2dx::Heterodyne> DspZavrin2DX::makeOscillator(double hz, double rate)
{
    auto oscillator = std::make_unique<zavrin2dx::Heterodyne>(zavrin2dx::Heterodyne::kToneSize);
    oscillator->frequency.store(oscillatorFrequency(hz, rate));
    return oscillator;
}

// Gives a new spectrum the size, window and averaging that initSpectra applies again at each
// Start. Whether it sends is left to initSpectra.
DspZavrin2DX::SafePtr<PanSpectrumZavrin2> DspZavrin2DX::makeSpectrum(unsigned index)
{
    SafePtr<PanSpectrumZavrin2> s = tq::memory::make_safe_ptr<PanSpectrumZavrin2>(index, pool);
    auto locked = s.get_for_write();
    locked->init(int(spectrumSize), Window::WINDOW::BlackmanNuttall);
    locked->setAverSpectrNum(int(spectrumAveraging));
    locked->setAverSpectrType(int(spectrumAveragingType));
    return s;
}

// Switching on resets the signal path before the receivers run: the rings, filters and spectra are
// cleared, the spectra set up again with the current settings, and then each receiver is started.
// Switching off only halts the receivers and the band scope's sending; what is left in the buffers
// stays until the next start clears it.
void DspZavrin2DX::Start(bool on)
{
    // The plain load is the cheap way out for a repeated call. The exchange decides between two
    // simultaneous calls with the same value: one of them sees the old state and goes on, the
    // other returns.
    if (started.load() == on || started.exchange(on) == on)
        return;
    if (!on) {
        bandScopeSpectrum.get_for_write()->setSendSpectrum(false);
        for (const auto& r : receivers)
            r.get_for_write()->Stop();
        return;
    }
    signalAnalyzer.setTxSampleRate(audioRate);
    muteBlocks.store(kSilentBlocks);
    clearRx();
    clearTx();
    {
        std::lock_guard<std::mutex> lock(modeMutex);
        soundCardResampler->clear();
    }
    clearSpectrum(false);
    for (std::atomic<bool>& only : txOnlyMic)
        only.store(false);
    bandScopeSpectrum.get_for_write()->setSendSpectrum(bandscopeEnable);
    // Receive spectra send from the start, transmit spectra are set up but stay silent.
    initSpectra(rxSpectra, true);
    initSpectra(txSpectra, false);
    for (std::size_t i = 0; i < receivers.size(); ++i) {
        const SafePtr<orvxReceiverZavrin2>& r = receivers[i];
        const Lms& anf = anfParams[i];
        // Each statement takes the write lock and gives it back, so another thread can get at the
        // receiver between two of them. The ANF settings come from the hub's own lists, which keep
        // them across a stop.
        r.get_for_write()->Start();
        r.get_for_write()->setAnfTaps(anf.taps);
        r.get_for_write()->setAnfDelay(anf.delay);
        r.get_for_write()->setAnfRate(anf.rate);
        r.get_for_write()->setAnfLeak(anf.leak);
        r.get_for_write()->setEnableAnf(anfEnable[i]);
    }
    // clearRx has emptied these rings once; this drops anything that arrived while the spectra and
    // receivers were being set up.
    for (const auto& ring : audioRings)
        ring->clear();
    MicrophoneZavrin2::instance()->reset();
}

void DspZavrin2DX::initSpectra(const std::vector<SafePtr<PanSpectrumZavrin2>>& spectra, bool send)
{
    for (const auto& s : spectra) {
        // One lock covers all the settings, so no pass can run with the new size and the old
        // averaging.
        auto locked = s.get_for_write();
        locked->init(int(spectrumSize), Window::WINDOW::BlackmanNuttall);
        locked->setAverSpectrNum(int(spectrumAveraging));
        locked->setAverSpectrType(int(spectrumAveragingType));
        locked->setSendSpectrum(send);
    }
}

// Each object is cleared under its own lock or none, one after another, so this is not a single
// step for a thread that uses several of them.
void DspZavrin2DX::clearRx()
{
    for (std::size_t i = 0; i < receivers.size(); ++i) {
        receivers[i].get_for_write()->clear();
        audioRings[i]->clear();
        iqRings[i]->clear();
        noiseBlankers[i].get_for_write()->clear();
    }
    bandScopeSpectrum.get_for_write()->clear();
    mixedRing->clear();
    pcStreamResampler->clear();
    soundCardResampler->clear();
}

void DspZavrin2DX::clearTx()
{
    transmitter.get_for_write()->clear();
}

// The pointer is borrowed: the hub never deletes it, so it must stay valid until another is set.
void DspZavrin2DX::setSensors(SensorsAbstract* s)
{
    sensors = s;
    forEachReceiver([s](orvxReceiverZavrin2& r) { r.setSensors(s); });
}

void DspZavrin2DX::setIqServer(IqServerAbstract* s)
{
    iqServer.store(s);
}

void DspZavrin2DX::setAudioServer(AudioServerAbstract* s)
{
    audioServer.store(s);
    // The server learns the rate before any receiver is handed it. A null server skips only this
    // call: it is still stored and passed on, which is how a server is taken away.
    if (s != nullptr)
        s->setSampleRate(audioRate);
    forEachReceiver([s](orvxReceiverZavrin2& r) { r.setAudioServer(s); });
}

void DspZavrin2DX::setVoices(const std::vector<std::shared_ptr<voiceRecorder>>& v)
{
    // Given its own list the hub has nothing to replace.
    if (&v == &voices)
        return;
    // The copy is made, and the old list released, outside the lock the receive road takes.
    std::vector<std::shared_ptr<voiceRecorder>> replacement(v);
    {
        SpinLocker lock(voicesLock);
        voices.swap(replacement);
    }
}

// The shared pointer is copied under the lock, so the recorder stays alive for the caller even if
// setVoices replaces the list right afterwards. An index past the end gives null, which callers
// have to expect.
std::shared_ptr<voiceRecorder> DspZavrin2DX::voiceOf(std::size_t i)
{
    SpinLocker lock(voicesLock);
    return i < voices.size() ? voices[i] : nullptr;
}

// at() throws std::out_of_range for an index without a receiver, unlike voiceOf, which returns
// null.
DspZavrin2DX::SafePtr<orvxReceiverZavrin2> DspZavrin2DX::receiver(unsigned index) const
{
    return receivers.at(index);
}

// Only addresses are compared, so no receiver is locked. It works only as a slot: outside a signal
// delivery sender() is null, nothing matches and nothing is emitted.
void DspZavrin2DX::setDBmMeter(uint channel, REAL value)
{
    for (std::size_t i = 0; i < receivers.size(); ++i)
        if (receivers[i].unsafe_get() == sender())
            emit dBmMeter(uint(i), channel, value);
}

void DspZavrin2DX::setAdcMeter(uint channel, REAL i, REAL q)
{
    // The index is called r here because i is one of the two meter values.
    for (std::size_t r = 0; r < receivers.size(); ++r)
        if (receivers[r].unsafe_get() == sender())
            emit adcMeter(uint(r), channel, i, q);
}

void DspZavrin2DX::onWfmStereo(bool state)
{
    const auto* from = qobject_cast<orvxReceiverZavrin2*>(sender());
    if (from == nullptr)
        return;
    for (std::size_t i = 0; i < receivers.size(); ++i) {
        if (receivers[i].unsafe_get() == from) {
            emit wfmStereo(uint(i), state);
            return;
        }
    }
}

// Returns true only when the zone changed. The comparison needs no lock, but the store waits for
// modeMutex, so the zone can't change here in the middle of work done under that mutex.
bool DspZavrin2DX::setZone(int value)
{
    if (value == zone.load())
        return false;
    std::lock_guard<std::mutex> lock(modeMutex);
    zone.store(value);
    return true;
}

uint DspZavrin2DX::micID() const
{
    return micId.load();
}

// The first receiver answers for all of them. A hub built with none returns 1, as front() on an
// empty list would be undefined.
int DspZavrin2DX::StreamAdapter::framesPerHandOver() const
{
    // The receivers' decimation, read without their locks (it is atomic): the list of
    // receivers is fixed once the hub is built.
    return m_hub.receivers.empty() ? 1 : m_hub.receivers.front().unsafe_get()->decimation();
}
