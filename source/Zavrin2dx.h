#pragma once
#include <QComboBox>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QSettings>
#include <QSpinBox>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "Control/driver/TransceiverZavrin2.h"
#include "FunctionsZavrin2DX.h"
#include "file/IQFile.h"
#include "file/IqRecorder.h"
#include "interfaces/CwParam.h"
#include "interfaces/DeviceAbstract.h"
#include "thread/tq_thread_safe_ptr.h"
#include "timer/HighResTimer.h"

class ControlZavrin2;
class AudioGate;
class CwKeyer;
class DspZavrin2DX;
class MonControl;
class Options;
class SearchDialog;
class TrxControl;
class TrxEnableControl;
class Zavrin2Searcher;
class voiceRecorder;

/// The plug-in's single root object: the host loads the library, takes this object from the
/// instance entry point and drives the transceiver through the device interface.
class Zavrin2DX : public DeviceAbstract
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Tamrel.Orvex2.plugin" FILE "Zavrin2dx.json")
    Q_INTERFACES(DeviceAbstract)

public:
    explicit Zavrin2DX(QWidget* parent = nullptr);
    ~Zavrin2DX() override;

    bool init(BridgeAbstract& bridge, QLayout* layout, bool unused, bool admin) override;
    // Binds the form's sample-rate combo again and replaces init's connection of it.
    void initControl(QWidget* unused);
    void deinit() override;
    QString name() override;
    void setManager(DeviceManagerAbstract* manager) override;
    void setCwParam(SDR::CwParam const& param) override;
    SDR::CwParam cwParam() const override;
    DeviceFunctionsAbstract* getAvalibleFunctions() override;
    SpectrumView receiverSpectrum(unsigned long receiver) override;
    SpectrumView transmitterSpectrum(unsigned long transmitter) override;
    SpectrumView bandscopeSpectrum() override;
    void emitAllSignals() override;
    void setIqServer(IqServerAbstract* p) override;
    void setAudioServer(AudioServerAbstract* p) override;
    CircularBuffer<Tamrel::complex<double>>* getIqRingBuffer(unsigned int index) override;
    // Running totals of the link and the audio for a long run's report, by the names of
    // LinkCounters.h; zero before init. Not on the meta-object, which is the host's contract:
    // a test host reaches it through the library's C entry point.
    QVariantMap linkCounters() const;

signals:
    void disconnectSignals();
    void connectSignals();

    // The host connects and invokes these by signature and by meta-method index: keep the order.
public slots:
    bool open() override;
    void close() override;
    bool start() override;
    void stop() override;
    bool isOpen() override;
    bool isStart() override;
    bool setPreamp(uint val) override;
    void setIqRecorder(IqRecorder* p) override;
    void receiverEnabled(uint receiver, bool state) override;
    void receiverChannelEnable(uint receiver, uint channel, bool state) override;
    bool setRxFreq(int id, double freq) override;
    bool setTxFreq(int id, qulonglong freq) override;
    void setMainVolume(int value) override;
    void setVolume(uint receiver, uint channel, int value) override;
    void setBalance(uint receiver, uint channel, int value) override;
    void setMute(uint receiver, int channel, bool state) override;
    void setAgcGain(uint receiver, uint channel, int value) override;
    void setAgcMode(uint receiver, uint channel, uint value) override;
    void setDownConverter(uint receiver, uint channel, double freq) override;
    void setBandFilterIf(uint receiver, uint channel, double low, double high) override;
    void setDspMode(uint receiver, uint channel, uint value) override;
    void setBin(uint receiver, bool state) override;
    void setNb1(uint receiver, bool state) override;
    void setNb2(uint receiver, bool state) override;
    void setNr(uint receiver, bool state) override;
    void setAnf(uint receiver, bool state) override;
    void setEnableCTCSS(int tranceiver, bool state) override;
    void setToneCTCSS(int tranceiver, int index) override;
    void setEnableTxCTCSS(int tranceiver, bool state) override;
    void setToneTxCTCSS(int tranceiver, int index) override;
    void setSqlEnable(uint receiver, uint channel, bool state) override;
    void setSqlValue(uint receiver, uint channel, int value) override;
    void setEqualizerEnable(uint receiver, bool state) override;
    void setEqualizerGains(uint receiver, QList<int> values) override;
    void setWfmStereo(uint receiver, bool state) override;
    void setFftSize(uint value) override;
    void setFftAveragingType(uint value) override;
    void setFftAveragingNum(uint value) override;
    void setFftUpdateTime(uint value) override;
    bool setMicId(uint transmitter, uint value) override;
    bool setMicGain(uint transmitter, int db) override;
    bool setMonEnable(bool val) override;
    bool setMonValue(int val) override;
    void setMonEnableInSsbForVac(bool state) override;
    void setMonEnableInSsbForVoiceRecorder(bool state) override;
    bool setDrive(uint transmitter, uint val) override;
    bool setToneDrive(uint transmitter, uint val) override;
    void setTrxMode(uint tranceiver, uint ptt, bool state) override;
    void setTonMode(uint tranceiver, uint ptt, bool state) override;
    void setSplit(uint tranceiver, bool state) override;
    void setPA(uint transmitter, bool state) override;
    void setGenTX(bool state) override;
    void setBandScope(bool enable, qulonglong freq, uint decimate) override;
    void writeSettings(QSettings* pS) override;
    void readSettings(QSettings* pS) override;
    void writeProfile(QSettings* pS) override;
    void readProfile(QSettings* pS) override;
    void writeIQ(bool state, int channel) override;
    void setVoxEnable(uint transmitter, bool state) override;
    void setKeyer(uint transmitter, uint src, bool state) override;
    void setKeyer(uint transmitter, uint src, bool dash, bool dot) override;
    void setVoicePlayPanel(uint receiver, bool state) override;
    void setVoicePlay(uint receiver, bool state) override;
    void setVoiceRec(uint receiver, bool state) override;
    void setRit(uint receiver, uint channel, double value) override;
    void setXit(uint receiver, uint channel, double value) override;
    void setBurstToneEnable(uint tranceiver, bool state) override;
    void setBurstToneParam(uint tranceiver, double freq, double deviation) override;

private slots:
    void changeSampleRate(int index);
    void changedVoxEnable(bool state);
    void setEnableSynchDigl(bool state);
    void setEnableSynchDigU(bool state);
    void changedSdrSearch();
    void useNewTransceiver(TransceiverZavrin2 trx);
    void sensorPower(double value);
    void sensorSWR(double value);
    void meterMic(double value);
    void sensorTemperature(double value);
    void sensorUpit(double value);
    void sensorIpit(double value);
    void preampModeChanged(bool state);
    void changedDigOffset(int vaue);
    // Nothing connects these two; the interface's unsigned versions keep their defaults.
    void setRxAntSw(int index);
    void setTxAntSw(int index);
    void setCtcssLevel(int value);
    bool isDeviceAvalible();
    void on4k(bool state);
    void onHideSpectrumSlopes(bool enable);

private:
    friend struct RootTestAccess;

    // Zavrin2dxLog.cpp: the log file, and Qt's messages relayed into it while a root lives.
    static void setupLogging();
    static void startLogRelay();
    static void stopLogRelay();

    // init's wiring, in the order of its steps.
    void installAudioCallbacks();
    void connectPanel();
    void connectHub();
    void connectAudioEndpoints();
    void connectTransmitControl();
    void connectReports();
    void connectKeyer();
    void connectHost();
    void onVacOpened(unsigned int receiver);
    // The side-tone cores of the host, fetched anew on every event.
    void cwPaddleToSoundOut(bool dash, bool dot);
    void cwKeyToSoundOut(bool key);
    void cwPaddleToLineOut(unsigned int lineOut, bool dash, bool dot);
    void cwKeyToLineOut(unsigned int lineOut, bool key);
    void cwDashDotFromDevice(bool dash, bool dot);
    void onPcVoxThreshold(double dB);

    // The keyer tick is on the host's timer from setManager on; the timer's worker calls it
    // until it is taken off, so it must be taken off before the keyer goes (deinit, the
    // destructor) and before it is attached to another manager's timer.
    void attachKeyerTick(HighResTimer* timer);
    void detachKeyerTick();
    void handDeviceMenu();
    // The panel never deletes its device menu: once handed over the host owns it, and until
    // then the root does. Called wherever the root lets the panel go.
    void releaseUnhandedMenu();

    // The lifecycle's steps and the setters' shared rules.
    struct TxEdges
    {
        int low;
        int high;
    };
    // The transmit band-filter edges for a receiver in this mode, from the options form's boxes.
    TxEdges txBandFilterEdges(unsigned int mode) const;
    void emitTxBandFilters();
    void replayNotches();
    // False, with a logged error naming the caller, before init and after deinit.
    bool components(const char* function) const;
    QWidget* boxParent() const;
    void wideFilterRule();
    template <typename Emit> void mirrorToOtherTransmitters(uint transmitter, Emit announce);
    // The teardown of deinit and of the destructor: nothing of the plug-in's may still be
    // called from the host's threads or the stream's when the components go.
    void installEmptyCallbacks();
    // The empty callbacks, then the gate closed behind the calls still inside the hub.
    void quietAudio();
    void stopBeforeRelease();
    void releaseComponents();
    void teardownForDestruction();

    std::vector<float> m_rxSpectrum;
    std::vector<float> m_rxWaterfall;
    std::vector<float> m_txSpectrum;
    std::vector<float> m_txWaterfall;
    std::vector<float> m_bsSpectrum;
    std::vector<float> m_bsWaterfall;
    BridgeAbstract* m_bridge = nullptr;
    // The host may delete its manager first; a hand-over after that must find nothing.
    QPointer<DeviceManagerAbstract> m_manager;
    IqRecorder* m_iqRecorder = nullptr;
    QComboBox* m_sampleRate = nullptr;
    QSpinBox* m_diglOffset = nullptr;
    QSpinBox* m_diguOffset = nullptr;
    SDR::CwParam m_cwParam;
    QMetaObject::Connection m_sampleRateConnection;
    std::shared_ptr<FunctionsZavrin2DX> m_functions;
    std::unique_ptr<ControlZavrin2> m_control;
    std::unique_ptr<CwKeyer> m_keyer;
    std::shared_ptr<Options> m_options;
    std::shared_ptr<DspZavrin2DX> m_dsp;
    std::shared_ptr<TrxEnableControl> m_trxEnable;
    std::shared_ptr<TrxControl> m_trxControl;
    std::shared_ptr<MonControl> m_monControl;
    std::unique_ptr<Zavrin2Searcher> m_searcher;
    std::unique_ptr<SearchDialog> m_searchDialog;
    std::vector<tq::memory::safe_ptr<tq::file::IQFile>> m_iqFiles;
    std::vector<std::shared_ptr<voiceRecorder>> m_voices;
    std::function<void()> m_keyerTick;
    HighResTimer::CallbackId m_keyerTickId = HighResTimer::CallbackId::None;
    QPointer<HighResTimer> m_keyerTimer; // the timer m_keyerTickId belongs to
    // Passed by the five audio callbacks from init until the teardown closes it.
    std::shared_ptr<AudioGate> m_audioGate;
    bool m_hideSpectrumSlopes = false;
    bool m_menuHandedOver = false;
};
