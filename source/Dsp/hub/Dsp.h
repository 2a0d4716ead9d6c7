#pragma once
// The DSP hub: the one object that owns the plug-in's signal processing. The stream channel
// hands it every receive frame, band-scope frame and transmit request; the host's sound
// output and PC audio stream call its audio callbacks; the spectra run as jobs on the host's
// pool; everything else is a setter on the GUI thread.
//
// The hub's source is split by subject: Dsp.cpp (construction, start and stop, clearing,
// host services), DspRx.cpp (receive road), DspAudio.cpp (host audio outputs),
// DspSpectra.cpp (spectrum jobs), DspNotch.cpp (notch banks), DspOptions.cpp (the options
// slots the constructor applies), DspRxSettings*.cpp (receive settings, mode and rate
// changes, the options form's connections), DspTx.cpp (transmit road), DspTxState.cpp
// (switching and transmit state), DspTxSettings.cpp (transmit settings), DspTxManager.cpp
// (the host manager's transmit-processing set).
//
// Locks: every shared object sits behind a safe pointer (its recursive mutex held for one
// call); the streaming threads, the host's audio callbacks and the pool jobs never take
// modeMutex and never hold two object locks at once. Lock order where several are nested:
// modeMutex, then the transmitter's, then a receiver's.
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <QVector>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Control/driver/Stream/StreamDspAbstract.h"
#include "Control/trx/TrxDspAbstract.h"
#include "Dsp/blocks/DspTypes.h"
#include "Dsp/transmitter/TxAudioInput.h"
#include "buffers/CircularBuffer.h"
#include "interfaces/DeviceFunctionsAbstract.h"
#include "interfaces/ThreadPool.h"
#include "thread/SpinLock.h"
#include "thread/tq_thread_safe_ptr.h"

class AudioServerAbstract;
class AudioServerNotifyer;
class BridgeAbstract;
class FunctionsZavrin2DX;
class IQNotchFilter;
class IqServerAbstract;
class NoiseBlanker;
class Options;
class PanSpectrumZavrin2;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QSpinBox;
class SensorsAbstract;
class SignalAnalyzerAbstract;
class orvxMixerZavrin2;
class orvxReceiverZavrin2;
class orvxResamplerThread;
class orvxTransmitter;
class voiceRecorder;
namespace Tamrel {
class QRingBuffer64fc;
}
namespace tq::Zavrin2 {
class orvxTone;
}
namespace zavrin2dx {
class Heterodyne;
}

class DspZavrin2DX : public QObject
{
    Q_OBJECT

public:
    template <typename T>
    using SafePtr = tq::memory::safe_ptr<T, std::recursive_mutex>;
    using Mode = DeviceFunctionsAbstract::Mode;

    static constexpr std::size_t kWorkSize = 16384;
    static constexpr unsigned kIqRingSize = 16384;
    static constexpr unsigned kAudioRingSize = 4096;
    static constexpr unsigned kMixedRingSize = 16384;
    static constexpr int kMinBlock = 200;
    static constexpr int kSilentBlocks = 17;
    static constexpr double kMixGain = 0.7;
    static constexpr double kVoiceGain = 1.9;
    static constexpr double kSoundCardGain = 0.8;
    static constexpr std::size_t kNotches = 8;

    // Receive band-pass edges of one receiver, Hz.
    struct FilterBand {
        double low;
        double high;
    };
    // Parameters of one adaptive filter (noise reduction or automatic notch).
    struct Lms {
        qint32 taps;
        qint32 delay;
        double rate;
        double leak;
        bool operator==(const Lms& o) const
        {
            return taps == o.taps && delay == o.delay && rate == o.rate && leak == o.leak;
        }
    };
    // AGC preset and parameters of both channels of one receiver; only channel 0 changes
    // after construction.
    struct AGC_MODE {
        qint32 mode0;
        qint32 mode1;
        double attack0;
        double decay0;
        qint32 hang0;
        bool enable0;
        double attack1;
        double decay1;
        qint32 hang1;
        bool enable1;
    };

    DspZavrin2DX(unsigned receivers, tp::HostThreadPool& pool, SignalAnalyzerAbstract& analyzer,
        BridgeAbstract& bridge, Options* options, std::shared_ptr<FunctionsZavrin2DX> functions);
    ~DspZavrin2DX() override;
    DspZavrin2DX(const DspZavrin2DX&) = delete;
    DspZavrin2DX& operator=(const DspZavrin2DX&) = delete;

    // What device control hands the stream channel; it forwards to the four entry points
    // below and lives as long as the hub.
    StreamDspAbstract* streamDsp() { return &streamAdapter; }
    // What transmit/receive control and monitor switching hold; it forwards to the hub's
    // own switching operations and lives as long as the hub.
    TrxDspAbstract* trxDsp() { return &trxAdapter; }

    void Start(bool on);
    bool isStarted() const { return started.load(); }

    void clearRx();
    void clearTx();
    void clearSpectrum(bool tx);
    void clearBandScope();
    void clearSoundCard();

    // Host services; none is owned.
    void setSensors(SensorsAbstract* s);
    void setIqServer(IqServerAbstract* s);
    void setAudioServer(AudioServerAbstract* s);
    void setVoices(const std::vector<std::shared_ptr<voiceRecorder>>& v);
    // Throws std::out_of_range for an index of 2 or more.
    SafePtr<orvxReceiverZavrin2> receiver(unsigned index) const;

    // Stream entry points.
    bool processRx(QVector<COMPLEX>* blocks, QVector<COMPLEX>& audio, unsigned int receiversInFrame,
        unsigned int count);
    bool processTx(std::vector<COMPLEX>& in, std::vector<COMPLEX>& out);
    void processBs(QVector<COMPLEX>& frame);
    void setAlcValue(float alc);
    CircularBuffer<COMPLEX>* getIqRingBuffer(unsigned index);
    // The VOX threshold the host's PC audio stream last reported to the hub's listener, dB.
    float pcVoxThreshold() const;

    // Host audio outputs.
    bool soundCardIO(std::vector<float>& in, std::vector<float>& out, unsigned long inChannels,
        unsigned long outChannels);
    // Since construction, while started: the sound card's calls served with audio, and those
    // left silent because its resampler had less than the call asked for.
    struct SoundCardCounts {
        quint64 blocks = 0;
        quint64 underruns = 0;
    };
    SoundCardCounts soundCardCounts() const;
    void setScEnable(bool on);

    // Spectra.
    void readSpectrum(unsigned receiver, std::vector<float>& line, std::vector<float>& waterfall);
    void readTxSpectrum(unsigned transceiver, std::vector<float>& line, std::vector<float>& waterfall);
    void readBandScopeSpectrum(std::vector<float>& line, std::vector<float>& waterfall);
    void setSpectrumSize(unsigned size);
    void setSpectrumAveraging(unsigned n);
    void setSpectrumAveragingType(unsigned type);
    void setSpectrumUpdateTime(unsigned ms);
    void setHideSpectrumSlopes(bool on);
    void setBandscopeEnable(bool on);

    // The band receiver r listens to, widened to size_t (no band: the largest value).
    size_t currentBand(size_t r) const;

    // Transmit road.
    void dspTxProcess(std::vector<COMPLEX>& in, std::vector<COMPLEX>& out);
    TxAudioInput detectTxAudioSource();
    void extractTxAudio(TxAudioInput source, std::vector<COMPLEX>& block);
    void dspTxModulationProcess(std::vector<COMPLEX>& in, std::vector<COMPLEX>& out, TxAudioInput source);
    void dspTxPostProcess(std::vector<COMPLEX>& out);
    void dspTxMonProcess(std::vector<COMPLEX>& monitor);
    void dspTuneProcess(std::vector<COMPLEX>& block);
    void dspTxDelayProcess(std::vector<COMPLEX>& block);
    void extractTimeSeries(std::vector<COMPLEX>& in, std::vector<COMPLEX>& out);
    void findMinMax(std::vector<COMPLEX>& block, COMPLEX& min, COMPLEX& max);
    void setRxTxMode(bool tx, bool force);
    void setActiveTransmitter(unsigned index, bool on);
    void setTxMute();
    void setVacPtt(bool on);
    void setTxCwInSsb(bool on);
    bool isTxCwInSsb() const;
    void setTxOnliMic(unsigned index, bool on);

    // Transmit settings.
    void setMicAgcGain(int dB);
    void setEnableTxCTCSS(int index, bool on);
    void setToneTxCTCSS(int index, int tone);
    void setLevelCTCSS(int percent);
    void setBurstToneEnable(unsigned index, bool on);
    void setBurstToneFreq(unsigned index, double Hz);
    int getTxFreqOffset() const;

    // Receive settings.
    void setVolume(unsigned r, unsigned channel, int dB);
    void setBalance(unsigned r, unsigned channel, int value);
    void setAgcGain(unsigned r, unsigned channel, int dB);
    void setWfmStereo(unsigned r, bool on);
    void setCwPitch(unsigned r, double hz);
    void setEnableRxCTCSS(int r, bool on);
    void setToneRxCTCSS(int r, int tone);
    void setMultiRx(bool on);
    void setEqualizerEnable(unsigned r, bool on);
    void setSqlEnable(unsigned r, unsigned channel, bool on);
    void setSqlValue(unsigned r, unsigned channel, int dBm);
    void setMode(unsigned r, unsigned channel, Mode mode, bool force);
    Mode mode(unsigned r) const;
    void setAgcMode(unsigned r, unsigned channel, unsigned preset);
    void setMainVolume(int dB);
    void setMute(unsigned r, int channel, bool mute);
    void setDds(unsigned r, double hz);
    void setDownConvert(unsigned r, unsigned channel, double hz);
    void setVfoBEnable(unsigned r, bool on);
    void setBandFilter(unsigned r, unsigned channel, double low, double high);
    FilterBand getBandFilter(unsigned r, unsigned channel) const;
    void setEqualizerGains(unsigned r, const std::vector<int>& gains);
    void changedDiglOffset(int hz);
    void changedDiguOffset(int hz);

signals:
    void clearMic();
    void rxSpectrum(uint);
    void txSpectrum(uint);
    void dBmMeter(uint receiver, uint channel, REAL);
    void adcMeter(uint receiver, uint channel, REAL, REAL);
    void micMeter(REAL);
    void bandscope();
    void sTxFilterBand(uint receiver, int low, int high);
    void sTxVoicePlaying(bool);
    void wfmStereo(uint receiver, bool);

public slots:
    void onRnfEnabled(size_t band, bool state);
    void onRnfParam(size_t band, size_t id, bool enable, double freq, double width);
    void soundCardOpen();
    void soundCardClose();
    void setBin(uint receiver, bool state);
    void setNb1(uint receiver, bool state);
    void setNb2(uint receiver, bool state);
    void setNr(uint receiver, bool state);
    void setAnf(uint receiver, bool state);
    void setApf(uint receiver, bool state);
    void setDse(uint receiver, bool state);
    void onDisconnect();
    void onConnect();
    void setTxDcBlockEnable(bool state);
    void setTxDcBlockTau(uint value);
    void setTxNoiseGateEnable(bool state);
    void setTxNoiseGateRatio(double value);
    void setTxNoiseGateThreshold(int value);
    void setTxNoiseGateAttack(uint value);
    void setTxNoiseGateRelease(uint value);
    void setTxCompEnable(bool state);
    void setTxCompRatio(double value);
    void setTxCompThreshold(int value);
    void setTxCompAttack(uint value);
    void setTxCompRelease(uint value);
    void setTxCompType(uint value);
    void setTxCompKnee(uint value);
    void setTxAgcEnable2(bool state);
    void setTxAgcAttack(double value);
    void setTxAgcRelease(uint value);
    void setTxAgcHangTime(uint value);
    void setTxAgcMaxAmplitude(int value);
    void setTxLimiterEnable(bool state);
    void setTxLimiterAttack(double value);
    void setTxLimiterRelease(uint value);
    void setTxLimiterHangTime(uint value);
    void setTxLimiterInputBoost(int value);
    void setTxLimiterMaxAmplitude(int value);
    void setTxClipperEnable(bool state);
    void setTxClipperType(uint value);
    void setTxClipperKnee(double value);
    void setTxClipperThreshold(int value);
    void setTxClipperOutGain(double value);
    void onTxFilterEnable(uint filter, bool state);
    void onTxFilterType(uint filter, uint value);
    void onTxFilterFreq(uint filter, double value);
    void onTxFilterQuality(uint filter, double value);
    void onTxFilterGain(uint filter, double value);
    void onTxEqualizerEnable(bool state);
    void onTxEqualizerGain(double value);
    void onTxEqualizerBandGain(uint band, double value);
    void onTxEqualizerBandFreq(uint band, double value);
    void onTxEqualizerBandQuality(uint band, double value);
    void onTxReverbEnable(bool state);
    void onTxReverbMix(double value);
    void onTxReverbPreDelay(double value);
    void onTxReverbEarlyMix(double value);
    void onTxReverbRoomSize(double value);
    void onTxReverbDensity(double value);
    void onTxReverbFreqBand(double value);
    void onTxReverbFreqDump(double value);
    void onTxReverbDecay(double value);
    void onTxReverbGain(double value);
    void onTxRotatorEnable(bool state);
    void onTxRotatorTaps(int value);
    void onTxRotatorFreq(int Hz);
    void setTxPreProcEnable(bool state);
    void setTxPreProcAttack(int ms);
    void setTxPreProcRelease(int ms);
    void setTxPreProcBoost(int dB);
    void setTxPreProcMode(int index);
    void setWaterfallFilter(bool state);
    void setRxToTxDelay(int value);
    void setTxToneMode(bool state);
    void setToneEnable(bool state);
    void setTone1Freq(int value);
    void setTone2Freq(int value);
    void setTone2Enable(bool state);
    void setMicID(uint index);
    uint micID() const;
    void setMonitorEnable(bool state);
    void setMonitorVoiceEnable(bool state);
    void setMonitorValue(REAL value);
    bool setZone(int value);
    void setRit(uint receiver, uint channel, REAL value);

private slots:
    void changedSampleRate(int index);
    void changedAgcLong(REAL value);
    void changedAgcSlow(REAL value);
    void changedAgcMed(REAL value);
    void changedAgcFast(REAL value);
    void changedAgcUser(REAL value);
    void changedFilterTaps39kHz(int value);
    void changedTxFilterTaps(int value);
    void changedNr(REAL value);
    void changedAnf(REAL value);
    void changedNb(REAL value);
    void onApfGain(int value);
    void onApfQuality(int value);
    void onSsbApfGain(int value);
    void onSsbApfQuality(REAL value);
    void onSsbApfFreq(int value);
    void onDseTaps(int value);
    void onDseSwap(bool state);
    void onWfmUsa(bool state);
    void setDBmMeter(uint channel, REAL value);
    void setAdcMeter(uint channel, REAL i, REAL q);
    void changedFilterTxSsb(int value);
    void changedFilterTxDigl(int value);
    void changedFilterTxDigu(int value);
    void changedFilterTxAm(int value);
    void changedNfmTxDiviation(int value);
    void changedFilterTxNfm(int value);
    void changedTxVoiceVolume(int value);
    void onWfmStereo(bool state);
    void onRxProcess(QVector<COMPLEX>* pSrc, int rxs);
    void onLowlatencyMon(bool state);
    void onReadTxAnalyzeSpectrum();
    void onFftSizeTxAnalyzeSpectrum(int value);

private:
    friend struct DspTestAccess;

    // Hands the stream channel the hub's entry points without making the interface a base of
    // the hub.
    class StreamAdapter : public StreamDspAbstract
    {
    public:
        explicit StreamAdapter(DspZavrin2DX& hub)
            : m_hub(hub)
        {
        }
        bool processRx(QVector<COMPLEX>* blocks, QVector<COMPLEX>& audio, unsigned int receiversInFrame,
            unsigned int count) override
        {
            return m_hub.processRx(blocks, audio, receiversInFrame, count);
        }
        bool processTx(std::vector<COMPLEX>& input, std::vector<COMPLEX>& output) override
        {
            return m_hub.processTx(input, output);
        }
        void processBs(QVector<COMPLEX>& frame) override { m_hub.processBs(frame); }
        void setAlcValue(float value) override { m_hub.setAlcValue(value); }
        // Its spectrum posts to the host's pool.
        void prepareThread() override { tp::HostThreadPool::prepareThread(); }
        int framesPerHandOver() const override;

    private:
        DspZavrin2DX& m_hub;
    };

    // Hands transmit/receive control and monitor switching the hub's switching operations
    // without making their interface a base of the hub.
    class TrxAdapter : public TrxDspAbstract
    {
    public:
        explicit TrxAdapter(DspZavrin2DX& hub)
            : m_hub(hub)
        {
        }
        Mode mode(unsigned int receiver) override { return m_hub.mode(receiver); }
        void setActiveTransmitter(unsigned int index, bool on) override { m_hub.setActiveTransmitter(index, on); }
        void setRxTxMode(bool tx, bool force) override { m_hub.setRxTxMode(tx, force); }
        void setTxToneMode(bool on) override { m_hub.setTxToneMode(on); }
        void setTxMute() override { m_hub.setTxMute(); }
        void setTxCwInSsb(bool on) override { m_hub.setTxCwInSsb(on); }
        void setVacPtt(bool on) override { m_hub.setVacPtt(on); }
        void setMonitorEnable(bool on) override { m_hub.setMonitorEnable(on); }
        QObject* object() override { return &m_hub; }

    private:
        DspZavrin2DX& m_hub;
    };

    // What the transmit road uses of a receiver without its lock: the mode and the VAC flag
    // are atomic, the VAC transmit ring and the line-out resampler are fixed for its life.
    struct TxPorts {
        orvxReceiverZavrin2* receiver;
        std::shared_ptr<CircularBuffer<COMPLEX>> vacTx;
        std::shared_ptr<orvxResamplerThread> lineOut;
    };

    // The options form's controls the hub reads, in the order they are kept.
    struct Controls {
        QComboBox* cbSampleRate = nullptr;
        QDoubleSpinBox* sbDspRxAgcAttackLong = nullptr;
        QDoubleSpinBox* sbDspRxAgcDecayLong = nullptr;
        QSpinBox* sbDspRxAgcHangTimeLong = nullptr;
        QDoubleSpinBox* sbDspRxAgcAttackSlow = nullptr;
        QDoubleSpinBox* sbDspRxAgcDecaySlow = nullptr;
        QSpinBox* sbDspRxAgcHangTimeSlow = nullptr;
        QDoubleSpinBox* sbDspRxAgcAttackMed = nullptr;
        QDoubleSpinBox* sbDspRxAgcDecayMed = nullptr;
        QSpinBox* sbDspRxAgcHangTimeMed = nullptr;
        QDoubleSpinBox* sbDspRxAgcAttackFast = nullptr;
        QDoubleSpinBox* sbDspRxAgcDecayFast = nullptr;
        QSpinBox* sbDspRxAgcHangTimeFast = nullptr;
        QDoubleSpinBox* sbDspRxAgcAttack_User = nullptr;
        QDoubleSpinBox* sbDspRxAgcDecay_User = nullptr;
        QSpinBox* sbDspRxAgcHangTime_User = nullptr;
        QSpinBox* sbDsp39kHzFilterTapsSSB = nullptr;
        QSpinBox* sbDsp39kHzFilterTapsAM = nullptr;
        QSpinBox* sbDsp39kHzFilterTapsDIG = nullptr;
        QSpinBox* sbDsp39kHzFilterTapsCW = nullptr;
        QSpinBox* sbDspTxFilterTapsSSB = nullptr;
        QSpinBox* sbDspTxFilterTapsAM = nullptr;
        QSpinBox* sbDspTxFilterTapsDIG = nullptr;
        QSpinBox* sbDspRxNrTaps = nullptr;
        QSpinBox* sbDspRxNrDelay = nullptr;
        QDoubleSpinBox* sbDspRxNrGain = nullptr;
        QDoubleSpinBox* sbDspRxNrLeak = nullptr;
        QSpinBox* sbDspRxAnfTaps = nullptr;
        QSpinBox* sbDspRxAnfDelay = nullptr;
        QDoubleSpinBox* sbDspRxAnfGain = nullptr;
        QDoubleSpinBox* sbDspRxAnfLeak = nullptr;
        QDoubleSpinBox* sbDspRxNb1Threshold = nullptr;
        QDoubleSpinBox* sbDspRxNb2Threshold = nullptr;
        QSpinBox* sbDspApfSupression = nullptr;
        QSpinBox* sbDspApfQuality = nullptr;
        QSpinBox* sbDspSsbApfSupression = nullptr;
        QSpinBox* sbDspSsbApfFreq = nullptr;
        QDoubleSpinBox* sbDspSsbApfQuality = nullptr;
        QSpinBox* sbDspDseQuality = nullptr;
        QCheckBox* chbDspDseSwap = nullptr;
        QCheckBox* chbDspWfmUsa = nullptr;
        QSpinBox* sbDspTxSsbFreqLow = nullptr;
        QSpinBox* sbDspTxSsbFreqHigh = nullptr;
        QSpinBox* sbDspTxDiglFreqLow = nullptr;
        QSpinBox* sbDspTxDiglFreqHigh = nullptr;
        QSpinBox* sbDspTxDiguFreqLow = nullptr;
        QSpinBox* sbDspTxDiguFreqHigh = nullptr;
        QSpinBox* sbDspTxAmDsbFreqBand = nullptr;
        QSpinBox* sbDspTxNfmFreqBand = nullptr;
        QSpinBox* sbDspTxNfmFreqDiviation = nullptr;
        QSpinBox* sbDspDiglOffset = nullptr;
        QSpinBox* sbDspDiguOffset = nullptr;
        QCheckBox* chbToneEnable = nullptr;
        QCheckBox* chbTone2Enable = nullptr;
        QSpinBox* sbTone1Freq = nullptr;
        QSpinBox* sbTone2Freq = nullptr;
        QSpinBox* sbVoiceVolumeInTx = nullptr;
    };

    // The glide of the transmit output gain.
    struct OutputGain {
        double coefficient;
        double timeConstant; // ms
        double rate; // Hz
        double current;
        std::atomic<double> target;
        bool fade;
    };

    void initControl(Options* options);
    // The transmit road's receiver ports, work buffers and meter relay (DspTx.cpp).
    void initTxRoad();
    // The socket thread takes over a restart the GUI thread asked for at a switch to transmit.
    void applyTxRestart();
    void showMicMeter();
    Mode activeMode() const;
    // A DIGL or DIGU edge box changed: no equality test, the band to that mode's transceivers.
    void changedDigitalPassband(Mode mode);
    // The options form's change signals to the hub's slots, in the form's table order.
    void connectOptions(Options* options);
    // The form's values that the constructor hands on through the hub's own slots.
    void applyOptions(Options* options);
    // The normalised frequency of an oscillator set for hz (a block is shifted by -hz).
    static double oscillatorFrequency(double hz, double rate);
    std::unique_ptr<zavrin2dx::Heterodyne> makeOscillator(double hz, double rate);
    SafePtr<PanSpectrumZavrin2> makeSpectrum(unsigned index);
    // Spectra: add a block under the spectrum's lock and post a pass when it is due.
    void feedSpectrum(const SafePtr<PanSpectrumZavrin2>& spectrum, const COMPLEX* data, int n);
    bool postSpectrum(const SafePtr<PanSpectrumZavrin2>& spectrum);
    void readLines(const std::vector<SafePtr<PanSpectrumZavrin2>>& spectra, unsigned index,
        std::vector<float>& line, std::vector<float>& waterfall);
    void initSpectra(const std::vector<SafePtr<PanSpectrumZavrin2>>& spectra, bool send);
    void mixReceivers(int count);
    // The voice recorder of receiver i, or null; copied under its spin lock.
    std::shared_ptr<voiceRecorder> voiceOf(std::size_t i);
    // Applies a setting to every receive, then every transmit spectrum, each under its lock.
    template <typename F>
    void forEachPanorama(F&& apply)
    {
        for (const auto* group : { &rxSpectra, &txSpectra })
            for (const SafePtr<PanSpectrumZavrin2>& s : *group)
                apply(*s.get_for_write());
    }
    // Applies one value to every receiver, each under its own lock.
    template <typename F>
    void forEachReceiver(F&& apply)
    {
        for (const SafePtr<orvxReceiverZavrin2>& r : receivers)
            apply(*r.get_for_write());
    }
    // visit(transceiver, mode) for receiver 0, then 1, each mode read under its receiver's lock.
    template <typename F>
    void forEachTransceiverMode(F visit);
    // Applies one value to receiver r under its lock; numbers beyond the receivers do nothing.
    template <typename F>
    void forReceiver(unsigned r, F&& apply)
    {
        if (r < receivers.size())
            apply(*receivers[r].get_for_write());
    }
    // A per-receiver switch or level kept by the hub: an equal value does nothing, another
    // one is stored and handed to receiver r.
    template <typename T, typename F>
    void storeAndForward(std::vector<T>& stored, unsigned r, T value, F&& apply)
    {
        if (r >= receivers.size() || r >= stored.size() || stored[r] == value)
            return;
        stored[r] = value;
        apply(*receivers[r].get_for_write());
    }
    // The three boxes of AGC preset 1..5; all null for any other preset.
    struct AgcBoxes {
        QDoubleSpinBox* attack;
        QDoubleSpinBox* decay;
        QSpinBox* hang;
    };
    AgcBoxes agcBoxes(qint64 preset) const;
    // changedAgcLong and its four twins: the preset's boxes to every receiver that uses it.
    void applyAgcPreset(qint32 preset);
    // A receive taps box, the modes that take it on a mode change and the modes a change of
    // the box reaches (bit n = mode n).
    struct TapsBox {
        QSpinBox* box;
        unsigned takenOnModeChange;
        unsigned reachedByChange;
    };
    std::array<TapsBox, 4> tapsBoxes() const;
    // The resampler threshold for a stream rate: 200 samples per 39062.5 Hz of it.
    static unsigned long resamplerThreshold(double streamRate, double audioRate);
    using RxOffsetSetter = void (orvxReceiverZavrin2::*)(int);
    using TxOffsetSetter = void (orvxTransmitter::*)(int);
    void changeDigOffset(int hz, std::atomic<double>& stored, RxOffsetSetter rx, TxOffsetSetter tx);
    // The noise-reduction or automatic-notch boxes to every receiver, unless the first one
    // that already holds them.
    using LmsSetters = std::array<void (orvxReceiverZavrin2::*)(int), 2>;
    using LmsRateSetters = std::array<void (orvxReceiverZavrin2::*)(double), 2>;
    void applyLms(std::vector<Lms>& stored, const Lms& boxes, const LmsSetters& ints, const LmsRateSetters& doubles);

    tp::HostThreadPool& pool;
    SignalAnalyzerAbstract& signalAnalyzer;
    BridgeAbstract& bridge;
    std::shared_ptr<FunctionsZavrin2DX> functions;
    std::atomic<bool> started { false };
    std::atomic<quint64> soundCardBlocks { 0 };
    std::atomic<quint64> soundCardUnderruns { 0 };
    std::atomic<bool> rxTxMode { false };
    std::atomic<bool> toneMode { false };
    std::atomic<bool> monitorEnable { false };
    std::atomic<bool> monitorVoiceEnable { false };
    std::atomic<bool> vacPtt { false };
    bool bandscopeEnable = false;
    std::atomic<qint64> zone { 0 };
    std::atomic<quint64> activeTransmitter { 0 };
    std::atomic<qint32> muteBlocks { 0 };
    std::atomic<qint64> rxToTxDelay { 0 };
    std::atomic<qint64> rxToTxDelaySamples { 0 };
    quint64 rxToTxDelayCount = 0;
    double sampleRate = 39062.5;
    double soundCardRate = 48000.0;
    double audioRate = 39062.5;
    std::atomic<double> txVoiceVolume { 1.0 };
    std::atomic<double> monitorValue { 1.0 };
    double rampGain = 0.0;
    std::atomic<double> diglOffset { -2200.0 };
    std::atomic<double> diguOffset { 1500.0 };
    double nfmDeviation = 6250.0;
    double ssbLow = 60.0;
    double ssbHigh = 2700.0;
    double unreadEdge1 = 0.0;
    double amHigh = 2700.0;
    double unreadEdge2 = 0.0;
    double nfmHigh = 8500.0;
    double diglLow = 60.0;
    double diglHigh = 2700.0;
    double diguLow = 60.0;
    double diguHigh = 2700.0;
    std::atomic<quint32> micId { 0 };
    quint64 spectrumSize = 4096;
    quint64 spectrumAveraging = 12;
    quint64 spectrumAveragingType = 0;
    quint64 spectrumUpdateTime = 16;
    std::vector<double> dds;
    std::vector<Mode> modes;
    std::vector<AGC_MODE> agcModes;
    std::vector<FilterBand> bandFilters;
    std::vector<bool> binEnable;
    std::vector<bool> nrEnable;
    std::vector<bool> anfEnable;
    std::vector<Lms> nrParams;
    std::vector<Lms> anfParams;
    std::vector<bool> sqlEnable;
    std::vector<double> sqlValue;
    std::vector<bool> eqEnable;
    std::vector<bool> vfoBEnable;
    std::vector<bool> channelBInRange;
    std::vector<std::atomic<bool>> txOnlyMic;
    std::vector<COMPLEX> rxBuffer;
    std::vector<SafePtr<IQNotchFilter>> notchBanks;
    std::vector<std::vector<qint32>> eqGains;
    SafePtr<PanSpectrumZavrin2> bandScopeSpectrum;
    std::shared_ptr<orvxResamplerThread> soundCardResampler;
    std::shared_ptr<orvxResamplerThread> pcStreamResampler;
    SafePtr<tq::Zavrin2::orvxTone> tone;
    SafePtr<orvxTransmitter> transmitter;
    std::unique_ptr<zavrin2dx::Heterodyne> tuneOscillator;
    std::unique_ptr<zavrin2dx::Heterodyne> cwLsbOscillator;
    std::unique_ptr<zavrin2dx::Heterodyne> cwUsbOscillator;
    SafePtr<orvxMixerZavrin2> mixer;
    std::unique_ptr<CircularBuffer<COMPLEX>> mixedRing;
    std::vector<SafePtr<PanSpectrumZavrin2>> rxSpectra;
    std::vector<SafePtr<PanSpectrumZavrin2>> txSpectra;
    std::vector<SafePtr<orvxReceiverZavrin2>> receivers;
    std::vector<SafePtr<NoiseBlanker>> noiseBlankers;
    std::vector<std::shared_ptr<CircularBuffer<COMPLEX>>> iqRings;
    std::vector<std::shared_ptr<Tamrel::QRingBuffer64fc>> audioRings;
    // The mixer's inputs, one per receiver, as long as an audio ring: a backlog that one
    // receiver's ring built up is mixed from here, never from the stream's 200-sample blocks.
    std::vector<std::vector<COMPLEX>> mixInputs;
    std::vector<COMPLEX*> mixPointers;
    std::vector<std::shared_ptr<voiceRecorder>> voices;
    SpinLock voicesLock;
    SafePtr<PanSpectrumZavrin2> txAnalysisSpectrum;
    std::vector<float> txAnalysisLine;
    std::vector<float> txAnalysisWaterfall;
    std::atomic<float> alcLevel { 1.0f };
    OutputGain outputGain { 0.9747249016017939, 1.0, 39062.5, 1.0, { 1.0 }, false };
    std::shared_ptr<AudioServerNotifyer> notifier;
    std::mutex modeMutex;
    std::vector<COMPLEX> scBuffer;
    QMetaObject::Connection connection;
    QMetaObject::Connection analysisConnection;
    std::atomic<IqServerAbstract*> iqServer { nullptr };
    std::atomic<AudioServerAbstract*> audioServer { nullptr };
    SensorsAbstract* sensors = nullptr;
    std::vector<COMPLEX> txSpectrumBlock;
    std::vector<COMPLEX> txAnalysisBlock;
    std::vector<COMPLEX> txAnalysisPeaks;
    Controls controls;
    // Set while a spectrum pass was refused by a full pool queue; cleared by the next
    // accepted post, so a long stretch of refusals is reported once.
    std::atomic<bool> postRefused { false };
    // The road hands each block to the receiver's synchronous pass instead of its thread:
    // tests and tools that need the audio of stopped receivers without thread timing.
    std::atomic<bool> inlineReceivers { false };
    StreamAdapter streamAdapter { *this };
    TrxAdapter trxAdapter { *this };
    std::vector<TxPorts> txPorts;
    // Counted up by every switch to transmit; the socket thread then restarts the delay, the
    // ramp and the output gain itself, so a block in flight cannot undo the restart.
    std::atomic<quint64> txRestarts { 0 };
    quint64 txRestartsSeen = 0;
    // The microphone meter of the latest block, shown on the GUI thread by a timer: a queued
    // signal per block would allocate on the socket thread.
    std::atomic<double> micLevel { 0.0 };
    std::atomic<quint64> micReadings { 0 };
    quint64 micReadingsShown = 0;
    QTimer micMeterTimer;
};
