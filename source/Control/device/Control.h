#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Control/ATU/AtuControl.h"
#include "Control/ATU/AtuMemory.h"
#include "Control/Controllers/ControllerReplies.h"
#include "Control/ExtControl/ExtControl.h"
#include "Control/PaDefender/PaDefender.h"
#include "Control/device/ControlBoxes.h"
#include "Control/driver/DevCmdCode.h"
#include "Control/trx/CwControlAbstract.h"
#include "file/IQFile.h"
#include "interfaces/CwParam.h"
#include "thread/tq_thread_safe_ptr.h"

class ButtonPanel;
class DeviceFilterControl;
class DeviceManagerAbstract;
class DspZavrin2DX;
class FirmwareUpdater;
class FunctionsZavrin2DX;
class MonControl;
class Options;
class PaFirmwareDialog;
namespace controllers
{
struct Kind;
}
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QHostAddress;
class QLineEdit;
class QPushButton;
class QSettings;
class QSpinBox;
class QWidget;
class StreamZavrin2;
class SwrMeterControl;
class TrxControl;
class UdpCmd2;
class Ui_Options;

/// The device-control layer: turns the settings of the host, the options form and transmit/receive
/// control into transceiver commands, runs the open, start and stop of the transceiver with its
/// firmware checks, and owns the command and stream channels, the main firmware updater and the
/// companions. GUI thread, except the two keyer forms that the serial keyer calls on the host's
/// timer thread.
class ControlZavrin2 : public QObject, public CwControlAbstract
{
    Q_OBJECT
    friend struct ControlTestAccess;

public:
    /// The ADC mode flags, one bool per byte: dither, random, PGA, bypass (as one 32-bit word,
    /// bits 0, 8, 16 and 24).
    struct AdcMode {
        bool dither = false;
        bool random = false;
        bool pga = false;
        bool bypass = false;
    };
    /// The tuner's information block.
    struct AtuBlock {
        quint8 id = 0;
        quint8 flags = 0;
        quint8 version = 0;
        quint8 pcb = 0;
        quint32 serial = 0;
    };

    ControlZavrin2(Options* options, DspZavrin2DX* dsp, TrxControl* trxControl, MonControl* monControl,
        std::shared_ptr<FunctionsZavrin2DX> functions);
    ~ControlZavrin2() override;

    void setManager(DeviceManagerAbstract* manager);
    void writeSettings(QSettings* settings);
    void readSettings(QSettings* settings);

    // Open, start and stop.
    void Open(bool on);
    void Start(bool on);
    bool isOpened() const { return opened; }
    bool isStarted() const { return started; }
    bool isBoot();
    int avalibleVersuion();
    bool transceiverAvalible();
    void receiverEnabled(unsigned int receiver, bool on);

    // Front end.
    double setRxDdsFreq(unsigned int index, double hz, bool force);
    double rxDdsFreq(unsigned int index) const;
    double setTxXit(unsigned int index, double xit, bool force);
    void setDownConverter(unsigned int receiver, unsigned int channel, double offset);
    void setVhfMode(bool vhf);
    void setPreamp(unsigned int index, bool force);
    void setRxAnt(int receiver);
    void setTxAnt(int transceiver);
    void setBandScope(bool enable, quint64 hz, unsigned int parameter, bool force);
    void setDisableAudio(bool disabled);
    AdcMode getAdcMode(bool* ok);
    bool setAdcMode(AdcMode mode);
    void setAdcModeToGUI(AdcMode mode);
    AdcMode getAdcModeFromGUI() const;
    bool isUseLpf();
    unsigned int getBandId(double hz);
    void updateBandScopeParam();
    void setWriterIQ(const std::vector<tq::memory::safe_ptr<tq::file::IQFile>>& writers);
    const StreamZavrin2* streamChannel() const { return stream.get(); }

    // Transmit side.
    void setMicId(unsigned int id, bool force);
    void setMonValue(int level, bool force);
    void setPA(bool on, bool force);
    void setDrive(int percent, bool force);
    void setToneDrive(int percent, bool force);
    bool setTone(unsigned int transceiver, bool on);
    void setVoxEnable(unsigned int channel, bool on);
    void setCwBreakInDisable(bool disable);

    // PA and tuner controllers: the five PA bytes (all zero without a valid reply) and the
    // tuner's block (none without a valid reply).
    quint64 paInfo();
    std::optional<AtuBlock> atuInfo();
    /// The tuner sequencer, whose lock() and unlock() the root relays to the host.
    tq::atu::AtuContext& tunerSequencer() { return atu; }

    // The controllers' boot loaders: true when the controller accepted. The block writers send
    // the whole image block after block and stop at the first block not acknowledged.
    bool paErase();
    bool paReset();
    bool paGoToBoot();
    bool paFirmware(const QByteArray& image);
    bool atuErase();
    bool atuReset();
    bool atuGoToBoot();
    bool atuFirmware(const QByteArray& image);

    // The tuner's L/C state, meter and tune flag; nothing is sent while the channel is closed.
    std::optional<ATU_STATE> readAtuParam();
    bool writeAtuParam(const ATU_STATE& state);
    std::optional<controllers::AtuMeter> readAtuMeter();

    // Restarts the transceiver (after a controller's new firmware); not waited for.
    void restartDevice();

signals:
    void atuStatus(uint value);
    void atuAvalibleChanged(bool state);
    void forceClose();
    void cwDashDotChanged(bool dash, bool dot);
    void sPower(double value);
    void sSwr(double value);
    void sTemperature(double value);
    void sUpit(double value);
    void sIpit(double value);
    void txEnable(uint transmitter, bool state);
    void moxEnable(uint transmitter, bool state);
    void voxEnableChanged(bool state);

public slots:
    void changeMonEnable(bool state);
    void onDisconnect();
    void onConnect();
    void setAtu(bool state);
    void readAtuIndicator();
    void updatePaFirmware(QString path);
    void updateAtuFirmware(QString path);
    void onDriveAtuCtrl(double value);
    void setButtons(QByteArray data);
    // The key input of transmit/receive control, in this order of the object's own virtuals.
    void setKeyer(unsigned int transmitter, bool state) override;
    void setKeyer(unsigned int transmitter, bool dash, bool dot) override;
    void setKeyer(bool state) override;
    void setKeyer(bool dash, bool dot) override;
    void setVoicePlaying(uint receiver, bool state);
    void setAtuEnable(bool state);

private slots:
    void showInfo();
    void onSwrCorrect(double value);
    void onMoxChacked(uint transmitter, bool state);
    void onRxVhfAntChanged(int index);
    void onTxVhfAntChanged(int index);
    void changedRxToTxDelay(int value);
    void changedTxToRxDelay(int value);
    void changedSampleRate(int index);
    void setForceStop();
    void changedRxAnt(bool state);
    void changedAntSw(int index);
    void changedVhfLna(bool state);
    void setRxAntFromManager(bool state);
    void setRxOnlyAntSwFromManager(uint index);
    void setRxAntSwFromManager(uint index);
    void setTxAntSwFromManager(uint index);
    void changedEnablePaInTone(bool state);
    void changedDisableAudio(bool state);
    void readUserCoeff();
    void writeUserCoeff();
    void defaultUserCoeff();
    void readAdminCoeff();
    void writeAdminCoeff();
    void defaultAdminCoeff();
    void writeAdminCoeffToFile();
    void readAdminCoeffFromFile();
    void setIpAddress();
    void updateFirmware();
    void setExtCtrl(QVector<quint8> values);
    void offExtCtrl();
    void setTxFreq(double value);
    void setMox(bool state);
    void setTone(bool state);
    void setCw(SDR::CwParam param);
    void changedLna(bool state);
    void changedPreampCoeff(double value);
    void setPll(bool state);
    void setPllforStart(bool state);
    void setLpf(bool state);
    void setAutoLpf(bool);
    void setDevLpf(bool state);
    void setVoxEnable(bool state);
    void changedVoxThreshold(double value);
    void setSampleRateIndex(uint index);
    void setWideFilterFromManager(bool enable);
    void setWideFilterAutoFromManager(bool enable);
    void setVhfLnaFromManager(bool enable);
    void setExternalReference(bool enable);
    void readRootCoeffFromManager();
    void writeRootCoeffFromManager();
    void setRootPowerCorrectionFromManager(uint band, double value);
    void setRootFreqCorrectionFromManager(double value);
    void setRootPreampCorrectionFromManager(uint band, uint index, double value);
    void setRootOfCorrectionFromManager(uint index, double value);
    void setTemperature(float value);
    void setVoltage(float value);
    void onAtuReadParam();
    void onAtuWriteParam();
    void onAuReadPower();

private:
    void initControl(Options* options);

    // Start sequence pieces.
    void startSequence();
    void stopSequence();
    bool checkVersion();
    bool checkControllers();
    void sendFrontEnd();
    bool startStreaming();
    void sendAfterStart();
    void routeAntennas();
    void routeAntenna(int index, bool transmit);
    // Closes the channels and tells the host the device went.
    void closeAndReport();
    // Stream restarts are no lost connection: the stream's close report is let go meanwhile.
    void suspendForceStop();
    void resumeForceStop();
    // Restarts streaming with what is stored now (rate, receivers, reference).
    void restart();

    // Command sending.
    bool sendNoWait(QByteArray request);
    bool exchange(QByteArray& request, int timeoutMs);
    // The record read exchanges: open the channel when it was closed, ask, close again.
    // true with the reply in reply; the ADC mode is read while the channel is open when asked.
    bool readRecord(bool user, QByteArray& reply);

    // The transceiver's address typed in the form; false, with a warning naming the caller,
    // when the text is no IPv4 address.
    bool formAddress(const char* caller, QHostAddress& out) const;
    QWidget* startParent() const;
    QWidget* updateParent() const;
    int showBox(controlbox::Id id, QWidget* parent);

    // Calibration writes: stop streaming that ran (and only that), open a closed channel,
    // send, then restart or close as before. true when the transceiver answered.
    bool writeRecord(bool user, const QByteArray& record);
    // Whether streaming runs: the stream a failed exchange takes down with the channel.
    bool streaming() const;
    // Closes the channel after an exchange went unanswered; the host hears of it when
    // streaming ran (as from a lost stream).
    void failedExchange(bool wasStreaming);

    // Filled by later work: PA and tuner firmware, device information, tuner commands and the
    // button panel.
    void onPaFirmwareClicked();
    void onPaFirmwareFromFileClicked();
    void onAtuFirmwareClicked();
    void readPaInfo();
    void readAtuInfo();
    void onAtuDefault();
    void onAtuTuneStatus(tq::atu::AtuContext::Status value);

    // The controllers' firmware update and its pieces.
    void updateController(const controllers::Kind& kind, const QString& path);
    bool controllerCommand(DevCmdCode code, quint64 field, int waitMs);
    // The update and the operations of one controller send these alike.
    bool controllerGoToBoot(const controllers::Kind& kind);
    bool controllerErase(const controllers::Kind& kind);
    bool controllerReset(const controllers::Kind& kind);
    bool controllerBlocks(const controllers::Kind& kind, const QByteArray& image);
    // The tuner's exchanges, which carry 0 in the request field.
    bool tunerExchange(QByteArray& request, int waitMs);
    QWidget* controllerParent() const;
    // Opens the channel for a controller's information box unless it is open; false, after a
    // box, when it stays closed.
    bool openForInfoBox(bool& wasOpen);

    // Transmit switching: the tuner gets the state kept for the frequency transmitted on.
    void restoreAtuState(double hz);
    // The transmit switch command; remembers what it carried for a close in transmit.
    bool sendTrxMode(bool on);
    bool sendKey(quint32 word);
    // A return to receive or a key-up that the transceiver never answered goes again while it
    // is still what the transceiver should hear, until an answer comes or the channel closes.
    void repeatUnanswered(const QByteArray& request);

    // The calibration controls of the "Admin" and "Expert" pages: the plug-in's only copy of
    // the calibration.
    Ui_Options* form = nullptr;
    QWidget* mainWindow = nullptr;
    QWidget* wgtAntSwitch = nullptr;
    QLineEdit* leSdrAddr = nullptr;
    QSpinBox* sbPort = nullptr;
    QComboBox* cbSampleRate = nullptr;
    QPushButton* pbZavrin2Info = nullptr;
    QCheckBox* chbSoundOut = nullptr;
    QCheckBox* chbLpf = nullptr;
    QCheckBox* chbAuto = nullptr;
    QCheckBox* cbVhfLna = nullptr;
    QCheckBox* chbPll = nullptr;
    QComboBox* cbRxHfAntSw = nullptr;
    QComboBox* cbTxHfAntSw = nullptr;
    QComboBox* cbRxVhfAntSw = nullptr;
    QComboBox* cbTxVhfAntSw = nullptr;
    QCheckBox* vhfLnaBox = nullptr;
    QCheckBox* chbEnablePaInTone = nullptr;
    QCheckBox* disableAudioBox = nullptr;
    bool disableAudio = false;
    QList<QPushButton*> userCoeffButtons;
    QList<QDoubleSpinBox*> userCoeffBoxes;
    QList<QPushButton*> adminCoeffButtons;
    QList<QDoubleSpinBox*> adminCoeffBoxes;
    QList<QDoubleSpinBox*> swrMeterBoxes;
    QLineEdit* leSdrWrAddr = nullptr;
    QSpinBox* sbWrPort = nullptr;
    QPushButton* pbWrIpAddr = nullptr;
    QPushButton* pbUpdate = nullptr;
    QSpinBox* sbTxTimeDelayTxToRx = nullptr;
    QSpinBox* sbTxTimeDelayRxToTx = nullptr;
    QCheckBox* chbVoxEnable = nullptr;
    QDoubleSpinBox* sbVoxThresholdMic1 = nullptr;
    QDoubleSpinBox* sbVoxThresholdMic2 = nullptr;
    QSpinBox* sbVoxTimeouToRX = nullptr;
    QPushButton* pbButtons = nullptr;
    ButtonPanel* buttonPanel = nullptr;
    QDoubleSpinBox* sbSwrThreshold = nullptr;
    QCheckBox* chbDITH = nullptr;
    QCheckBox* chbRand = nullptr;
    QCheckBox* chbPga = nullptr;
    QCheckBox* chbBps = nullptr;
    QPushButton* pbAtuUpdate = nullptr;
    QPushButton* pbAtuInfo = nullptr;
    // Made on first use and kept; the destructor deletes it when it still lives.
    QPointer<PaFirmwareDialog> paFirmwareDialog;
    std::shared_ptr<FunctionsZavrin2DX> functions;
    DspZavrin2DX* dsp = nullptr;
    DeviceManagerAbstract* manager = nullptr;
    PaDefenderContext paDefender;
    // Read by the key forms on the host's timer thread too.
    std::atomic<bool> opened { false };
    bool started = false;
    TrxControl* trxControl = nullptr;
    MonControl* monControl = nullptr;
    std::unique_ptr<UdpCmd2> cmd;
    std::unique_ptr<StreamZavrin2> stream;
    std::unique_ptr<FirmwareUpdater> updater;
    quint32 receivers = 1;
    bool vhfLna = false;
    quint32 preamp = 0;
    QList<double> rxFreq { 1800000.0, 1800000.0 };
    QList<double> txXit { 0.0, 0.0 };
    quint32 sentMicId = 0;
    quint32 micId = 0;
    int monValue = 0;
    int drive = 0;
    int toneDrive = 0;
    bool tone = false;
    quint32 toneTransceiver = 0;
    bool pa = false;
    // As long as the whole output state from the first moment, so an early switch-off sends
    // every output off.
    QVector<quint8> extState = ExtCtrlBandState(ExtControl::kStateSize, 0);
    std::unique_ptr<ExtControl> extControl;
#pragma pack(push, 1)
    struct BandScopePayload {
        quint8 enable = 0;
        quint8 parameter = 0;
        quint16 reserved = 0;
        quint64 frequency = 0; // 0.1 Hz
    };
#pragma pack(pop)
    BandScopePayload bandScopeSent;
    bool bandScopeEnable = false;
    quint64 bandScopeFreq = 0;
    quint32 bandScopeParam = 0;
    quint32 cwBlock[13] = { 0, 1, 0, 0, 700, 7, 100, 300, 500, 10, 0, 30, 100 };
    bool vhfZone = false;
    QVector<bool> voicePlaying { false, false };
    std::unique_ptr<DeviceFilterControl> filterControl;
    std::optional<int> rxToTxDelay;
    std::optional<int> txToRxDelay;
    QString calibrationPath;
    tq::atu::AtuContext atu;
    tq::atu::AtuMemory atuMemory;
    SDR::CwParam cwParam;
    bool dash = false;
    bool dot = false;
    std::shared_ptr<SwrMeterControl> swrMeter;
    QDoubleSpinBox* dsbAtuPower = nullptr;
    QDoubleSpinBox* dsbAtuSwr = nullptr;
    QCheckBox* chbAtuIndicator = nullptr;
    QSpinBox* sbAtuC = nullptr;
    QSpinBox* sbAtuL = nullptr;
    QCheckBox* chbAtuDirection = nullptr;
    QPushButton* pbAtuRead = nullptr;
    QPushButton* pbAtuWrite = nullptr;
    QPushButton* pbAtuReadSensors = nullptr;
    quint16 mainVersion = 0;
    bool mainVersionValid = false;
    // The last transmit switch sent carried 1: a close first takes the transceiver back.
    bool trxModeSent = false;
    // The last key word sent; the serial keyer's thread sends too.
    std::atomic<quint32> keyWordSent { 0 };

    // Not of the object's data: how deep the stream-restart suspensions nest.
    int forceStopSuspended = 0;
};
