// The control object itself: construction, the options form's wiring, the host manager's
// wiring and the settings.
#include "Control.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>

#include "Common.h"
#include "Control/ButtonPanel/ButtonPanel.h"
#include "Control/Updater2/FirmwareUpdater.h"
#include "Control/device/ControlSettings.h"
#include "Control/device/DeviceFilterControl.h"
#include "Control/device/SwrMeterControl.h"
#include "Control/driver/Stream/StreamZavrin2.h"
#include "Control/driver/UdpCmd2.h"
#include "Control/trx/MonControl.h"
#include "Control/trx/TrxControl.h"
#include "Dsp/hub/Dsp.h"
#include "FunctionsZavrin2DX.h"
#include "Options/Options.h"
#include "Options/PaFirmwareDialog/PaFirmwareDialog.h"
#include "interfaces/AntennaSwitcherAbstract.h"
#include "interfaces/DeviceManagerAbstract.h"
#include "interfaces/SensorsAbstract.h"
#include "tq_assert.h"
#include "tq_checked_connect.h"

namespace
{
// Shows the PA firmware button and lets a firmware update run over the expected version.
const QString kAdminWord = QStringLiteral("veduz");

// Compares whole arguments regardless of case, so the word inside a longer argument does not
// count. The list comes from QCoreApplication, so the application object must exist before this is
// called.
bool adminWordGiven()
{
    const QStringList arguments = QCoreApplication::arguments();
    for (const QString& a : arguments)
        if (a.compare(kAdminWord, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}
} // namespace

// Builds in order of dependency: the form's widgets first, then the channels, then the objects
// that borrow them, and the signal wiring last. options, dsp and trxControl are dereferenced here
// and must not be null. The host manager is not known yet; manager stays null until setManager()
// supplies it, so the handlers wired here test it before use.
ControlZavrin2::ControlZavrin2(Options* options, DspZavrin2DX* dsp, TrxControl* trxControl,
    MonControl* monControl, std::shared_ptr<FunctionsZavrin2DX> functions)
    : QObject(nullptr)
    , functions(std::move(functions))
    , dsp(dsp)
    , paDefender(nullptr)
    , trxControl(trxControl)
    , monControl(monControl)
    , atu(nullptr)
    , atuMemory(nullptr)
{
    // The host publishes its window as a number in an application property. A property that is not
    // set converts to 0 and so gives a null pointer; any other value must be the address of a
    // living QWidget, because the cast cannot check it.
    mainWindow = qApp ? reinterpret_cast<QWidget*>(quintptr(qApp->property("AppMainWindow").toULongLong()))
                      : nullptr;
    trxControl->setCwControl(this);

    // The widget pointers are null until this call has filled them, so nothing above it may touch
    // the form's controls through the members.
    initControl(options);

    // initControl() has already wired the SWR correction boxes to onSwrCorrect(), which
    // dereferences swrMeter. Code that changes one of those boxes must therefore come after this
    // line.
    swrMeter = std::make_shared<SwrMeterControl>(nullptr);
    // Default calibration folder, kept unless readSettings() finds a stored one.
    calibrationPath = Common::settingsPath() + QStringLiteral("/");

    // The constructor parameter of the same name was moved from in the initialiser list and is
    // empty by now; only the member still holds the object.
    filterControl = std::make_unique<DeviceFilterControl>(this->functions.get(), nullptr);
    cmd = std::make_unique<UdpCmd2>(nullptr);
    stream = std::make_unique<StreamZavrin2>(dsp->streamDsp(), nullptr);
    // The updater borrows the command channel by raw pointer. Members are destroyed in reverse
    // order of declaration, and updater is declared after cmd, so the channel outlives it; keep
    // that order in the header.
    updater = std::make_unique<FirmwareUpdater>(cmd.get(), nullptr);
    extControl = std::make_unique<ExtControl>(options, nullptr);

    CHECKED_CONNECT(
        extControl.get(), SIGNAL(extCtrl(QVector<quint8>)), this, SLOT(setExtCtrl(QVector<quint8>)));

    routeAntennas();

    // The channel's thread reports a request that expired unanswered.
    connect(cmd.get(), &UdpCmd2::unanswered, this, [this](const QByteArray& r) { repeatUnanswered(r); },
        Qt::QueuedConnection);
    // forceClose and sClose both end in setForceStop(), but suspendForceStop() detaches sClose
    // alone. A forceClose during a stream restart therefore still stops the transceiver.
    CHECKED_CONNECT(stream.get(), SIGNAL(forceClose()), this, SLOT(setForceStop()));
    CHECKED_CONNECT(stream.get(), SIGNAL(sClose()), this, SLOT(setForceStop()));
    // The stream channel hands each button packet over on this object's own thread: a blocking
    // queued connection would wait for itself.
    CHECKED_CONNECT(stream.get(), SIGNAL(buttons(QByteArray)), this, SLOT(setButtons(QByteArray)));
    CHECKED_CONNECT(trxControl, SIGNAL(txFreq(double)), this, SLOT(setTxFreq(double)));
    CHECKED_CONNECT(trxControl, SIGNAL(mox(bool)), this, SLOT(setMox(bool)));
    // The signature in the string picks the private one-argument slot. The public setTone() that
    // also takes a transceiver is a plain method and plays no part here.
    CHECKED_CONNECT(trxControl, SIGNAL(tone(bool)), this, SLOT(setTone(bool)));
    CHECKED_CONNECT(trxControl, SIGNAL(cwState(SDR::CwParam)), this, SLOT(setCw(SDR::CwParam)));
    CHECKED_CONNECT(monControl, SIGNAL(monChanged(bool)), this, SLOT(changeMonEnable(bool)));
    CHECKED_CONNECT(filterControl.get(), SIGNAL(lpfEnabled(bool)), this, SLOT(setDevLpf(bool)));

    StreamZavrin2* s = stream.get();
    // The tuner sequencer gets its power and SWR readings straight from the stream, narrowed from
    // double to float, and does not depend on the manager being set.
    connect(s, &StreamZavrin2::sPower, this, [this](double w) { atu.setPower(float(w)); });
    connect(s, &StreamZavrin2::sSwr, this, [this](double v) { atu.setSwr(float(v)); });
    // The tuner's drive goes out through the host rather than directly to the transceiver. A value
    // that arrives before setManager() is dropped, not kept for later.
    connect(&atu, &tq::atu::AtuContext::tuneDriveChanged, this, [this](unsigned int trx, float value) {
        if (manager)
            manager->setToneDrive(trx, double(value));
    });
    // The tuner's exchanges wait for their replies in local event loops, where the
    // sequencer's own tick would run again in the middle of the state change that asked for
    // them: they go once the change is made, in the order asked.
    connect(&atu, &tq::atu::AtuContext::atuDefault, this, [this] { onAtuDefault(); }, Qt::QueuedConnection);
    // No connection type is given, so a status raised on this object's thread is handled at once,
    // while the begin and end exchanges wait for the event loop.
    connect(&atu, &tq::atu::AtuContext::status, this,
        [this](tq::atu::AtuContext::Status v) { onAtuTuneStatus(v); });
    connect(&atu, &tq::atu::AtuContext::begin, this, [this] { setAtu(true); }, Qt::QueuedConnection);
    // The tuner's 200 ms to confirm count from its answer to the end of tuning, which it may
    // take up to 100 ms to give: the window waits for the queued exchange.
    connect(&atu, &tq::atu::AtuContext::end, this, [this] { atu.holdStatusWindow(); }, Qt::DirectConnection);
    connect(
        &atu, &tq::atu::AtuContext::end, this,
        [this] {
            // Switching the tuner off comes before opening the window. The other way round, the
            // time this exchange takes would be counted against the tuner's time to confirm.
            setAtu(false);
            atu.openStatusWindow();
        },
        Qt::QueuedConnection);
    // Ends the tuning tone through the host, and only if a tone is still on. The member needs
    // this-> because the constructor's parameter of the same name hides it and is not captured.
    connect(&atu, &tq::atu::AtuContext::finish, this, [this] {
        if (manager && this->trxControl->isTone())
            manager->setTone(uint(this->trxControl->txToneTranceiver()), false);
    });
}

// The panel is a window of its own, without parent: it goes with this object. So does the
// controllers' progress window, unless its parent took it first.
ControlZavrin2::~ControlZavrin2()
{
    delete buttonPanel;
    // The QPointer turns null when the dialog is deleted elsewhere, and deleting null does
    // nothing, so the dialog cannot be deleted twice.
    delete paFirmwareDialog.data();
}

// Copies the form's widget pointers into members and wires their signals. The widgets stay the
// form's property, and form points into options, so options must outlive this object's use of
// them. It is meant for one call, from the constructor: a second would double the plain
// connections, so that one click ran its slot twice, and would lose the first button panel.
void ControlZavrin2::initControl(Options* options)
{
    Ui_Options& ui = options->ui;
    form = &ui;

    sbSwrThreshold = ui.sbSwrThreshold;
    // When the protection changes the drive, the new value goes to the host, separately for normal
    // drive and tune drive. Both are dropped while no manager is set.
    connect(&paDefender, &PaDefenderContext::driveChanged, this, [this](unsigned int trx, float value) {
        if (manager)
            manager->setDrive(trx, double(value));
    });
    connect(&paDefender, &PaDefenderContext::tuneDriveChanged, this, [this](unsigned int trx, float value) {
        if (manager)
            manager->setToneDrive(trx, double(value));
    });
    connect(sbSwrThreshold, qOverload<double>(&QDoubleSpinBox::valueChanged), &paDefender,
        [this](double v) { paDefender.setSwrThreshold(float(v)); });
    // valueChanged reports only later edits, so the threshold already in the box has to be handed
    // over once here.
    paDefender.setSwrThreshold(float(sbSwrThreshold->value()));

    pbAtuReadSensors = ui.pbAtuReadSensors;
    leSdrAddr = ui.leSdrAddr;
    sbPort = ui.sbPort;
    cbSampleRate = ui.cbSampleRate;
    pbZavrin2Info = ui.pbZavrin2Info;
    pbButtons = ui.pbButtons;
    buttonPanel = new ButtonPanel(nullptr);
    connect(pbButtons, &QPushButton::clicked, buttonPanel, &QWidget::show);

    chbSoundOut = ui.chbSoundOut;
    chbLpf = ui.chbLpf;
    chbAuto = ui.chbAuto;
    cbVhfLna = ui.cbVhfLna;
    chbPll = ui.chbPll;
    wgtAntSwitch = ui.wgtAntSwitch;
    wgtAntSwitch->hide();
    cbRxHfAntSw = ui.cbRxHfAntSw;
    cbTxHfAntSw = ui.cbTxHfAntSw;
    cbRxVhfAntSw = ui.cbRxVhfAntSw;
    cbTxVhfAntSw = ui.cbTxVhfAntSw;
    // vhfLnaBox and cbVhfLna are the same widget, as are disableAudioBox and chbSoundOut. A change
    // made through one pointer shows through the other and emits the same signal.
    vhfLnaBox = ui.cbVhfLna;
    disableAudioBox = ui.chbSoundOut;
    chbEnablePaInTone = ui.chbEnablePaInTone;
    chbDITH = ui.chbDITH;
    chbRand = ui.chbRand;
    chbPga = ui.chbPga;
    chbBps = ui.chbBps;
    sbTxTimeDelayTxToRx = ui.sbTxTimeDelayTxToRx;
    sbTxTimeDelayRxToTx = ui.sbTxTimeDelayRxToTx;

    if (!adminWordGiven())
        ui.pbAmpFirmware->hide();

    dsbAtuPower = ui.dsbAtuPower;
    dsbAtuSwr = ui.dsbAtuSwr;
    chbAtuIndicator = ui.chbAtuIndicator;
    sbAtuC = ui.sbAtuC;
    sbAtuL = ui.sbAtuL;
    chbAtuDirection = ui.chbAtuDirection;
    pbAtuRead = ui.pbAtuRead;
    pbAtuWrite = ui.pbAtuWrite;
    connect(pbAtuRead, &QPushButton::clicked, this, &ControlZavrin2::onAtuReadParam);
    connect(pbAtuWrite, &QPushButton::clicked, this, &ControlZavrin2::onAtuWriteParam);
    connect(pbAtuReadSensors, &QPushButton::clicked, this, &ControlZavrin2::onAuReadPower);

    CHECKED_CONNECT(sbTxTimeDelayTxToRx, SIGNAL(valueChanged(int)), this, SLOT(changedTxToRxDelay(int)));
    CHECKED_CONNECT(sbTxTimeDelayRxToTx, SIGNAL(valueChanged(int)), this, SLOT(changedRxToTxDelay(int)));

    connect(ui.pbAmpFirmware, &QPushButton::clicked, this, [this] { onPaFirmwareClicked(); });
    connect(ui.pbAtuUpdate, &QPushButton::clicked, this, [this] { onAtuFirmwareClicked(); });
    connect(ui.pbAmpFirmwareFromFile, &QPushButton::clicked, this, [this] { onPaFirmwareFromFileClicked(); });
    connect(ui.pbPaInfo, &QPushButton::clicked, this, [this] { readPaInfo(); });
    connect(ui.pbAtuInfo, &QPushButton::clicked, this, [this] { readAtuInfo(); });
    pbAtuUpdate = ui.pbAtuUpdate;
    pbAtuInfo = ui.pbAtuInfo;
    pbAtuUpdate->hide();

    userCoeffButtons = { ui.pbCoeRead, ui.pbCoeWrite, ui.pbDefault };
    // Indexes 0 to 11 are the bands from 160 down to 2, and index 12 is the frequency coefficient.
    // Code that goes by index relies on this order.
    userCoeffBoxes = { ui.dsb160, ui.dsb80, ui.dsb60, ui.dsb40, ui.dsb30, ui.dsb20, ui.dsb17, ui.dsb15,
        ui.dsb12, ui.dsb10, ui.dsb6, ui.dsb2, ui.dsbFreqCoeffUser };
    CHECKED_CONNECT(ui.pbCoeRead, SIGNAL(clicked()), this, SLOT(readUserCoeff()));
    CHECKED_CONNECT(ui.pbCoeWrite, SIGNAL(clicked()), this, SLOT(writeUserCoeff()));
    CHECKED_CONNECT(ui.pbDefault, SIGNAL(clicked()), this, SLOT(defaultUserCoeff()));

    adminCoeffButtons
        = { ui.pbCoeReadMan, ui.pbCoeWriteMan, ui.pbCoeDefaultMan, ui.pbLoadAdmin, ui.pbSaveAdmin };
    // The order fixes the indexes: 0 to 11 the dsbManuf boxes, 12 to 23 the power meter boxes, 24
    // to 27 OF0 to OF3, 28 the frequency correction, 29 to 32 the HF preamp, 33 to 36 the VHF
    // preamp and 37 to 40 the VHF preamp with LNA. A box inserted in the middle shifts all those
    // behind it.
    adminCoeffBoxes = { ui.dsbManuf160, ui.dsbManuf80, ui.dsbManuf60, ui.dsbManuf40, ui.dsbManuf30,
        ui.dsbManuf20, ui.dsbManuf17, ui.dsbManuf15, ui.dsbManuf12, ui.dsbManuf10, ui.dsbManuf6, ui.dsbManuf2,
        ui.dsbPowerMeter160, ui.dsbPowerMeter80, ui.dsbPowerMeter60, ui.dsbPowerMeter40, ui.dsbPowerMeter30,
        ui.dsbPowerMeter20, ui.dsbPowerMeter17, ui.dsbPowerMeter15, ui.dsbPowerMeter12, ui.dsbPowerMeter10,
        ui.dsbPowerMeter6, ui.dsbPowerMeter2, ui.dsbOF0, ui.dsbOF1, ui.dsbOF2, ui.dsbOF3,
        ui.dsbAdminFreqCorrect, ui.dsbHfPreampM20, ui.dsbHfPreampM10, ui.dsbHfPreampM0, ui.dsbHfPreampP10,
        ui.dsbVhfPreampM20, ui.dsbVhfPreampM10, ui.dsbVhfPreampM0, ui.dsbVhfPreampP10, ui.dsbVhfPreampLNAM20,
        ui.dsbVhfPreampLNAM10, ui.dsbVhfPreampLNAM0, ui.dsbVhfPreampLNAP10 };
    // onSwrCorrect() adds a box's position to SWR_BAND_160M to get its band, so this order has to
    // follow the SWR_BAND_ID values.
    swrMeterBoxes = { ui.dsbSwrMeter160M, ui.dsbSwrMeter40M, ui.dsbSwrMeter20M, ui.dsbSwrMeter17M,
        ui.dsbSwrMeter12M, ui.dsbSwrMeter6M, ui.dsbSwrMeter2M };
    CHECKED_CONNECT(ui.pbCoeReadMan, SIGNAL(clicked()), this, SLOT(readAdminCoeff()));
    CHECKED_CONNECT(ui.pbCoeWriteMan, SIGNAL(clicked()), this, SLOT(writeAdminCoeff()));
    CHECKED_CONNECT(ui.pbCoeDefaultMan, SIGNAL(clicked()), this, SLOT(defaultAdminCoeff()));
    CHECKED_CONNECT(ui.pbLoadAdmin, SIGNAL(clicked()), this, SLOT(readAdminCoeffFromFile()));
    CHECKED_CONNECT(ui.pbSaveAdmin, SIGNAL(clicked()), this, SLOT(writeAdminCoeffToFile()));

    chbVoxEnable = ui.chbVoxEnable;
    sbVoxThresholdMic1 = ui.sbVoxThresholdMic1;
    sbVoxThresholdMic2 = ui.sbVoxThresholdMic2;
    sbVoxTimeouToRX = ui.sbVoxTimeouToRX;
    CHECKED_CONNECT(sbVoxTimeouToRX, SIGNAL(valueChanged(int)), trxControl, SLOT(setVoxTimeout(int)));
    // Transmit/receive control starts with a hang of its own; the box is what the user sees.
    trxControl->setVoxTimeout(sbVoxTimeouToRX->value());
    CHECKED_CONNECT(
        sbVoxThresholdMic1, SIGNAL(valueChanged(double)), this, SLOT(changedVoxThreshold(double)));
    CHECKED_CONNECT(
        sbVoxThresholdMic2, SIGNAL(valueChanged(double)), this, SLOT(changedVoxThreshold(double)));

    leSdrWrAddr = ui.leSdrWrAddr;
    sbWrPort = ui.sbWrPort;
    pbWrIpAddr = ui.pbWrIpAddr;
    CHECKED_CONNECT(pbWrIpAddr, SIGNAL(clicked()), this, SLOT(setIpAddress()));
    pbUpdate = ui.pbUpdate;
    CHECKED_CONNECT(pbUpdate, SIGNAL(clicked()), this, SLOT(updateFirmware()));
    CHECKED_CONNECT(pbZavrin2Info, SIGNAL(clicked()), this, SLOT(showInfo()));

    CHECKED_CONNECT(cbSampleRate, SIGNAL(currentIndexChanged(int)), this, SLOT(changedSampleRate(int)));

    for (QComboBox* selector : { cbRxHfAntSw, cbTxHfAntSw, cbRxVhfAntSw, cbTxVhfAntSw })
        connect(selector, SIGNAL(currentIndexChanged(int)), this, SLOT(changedAntSw(int)));

    CHECKED_CONNECT(cbVhfLna, SIGNAL(toggled(bool)), this, SLOT(changedVhfLna(bool)));
    CHECKED_CONNECT(chbSoundOut, SIGNAL(toggled(bool)), this, SLOT(changedDisableAudio(bool)));
    // These are the twelve boxes at indexes 29 to 40 of adminCoeffBoxes. They share one slot, so
    // an edit to any of them takes the same path.
    for (QDoubleSpinBox* box : { ui.dsbHfPreampM20, ui.dsbHfPreampM10, ui.dsbHfPreampM0, ui.dsbHfPreampP10,
             ui.dsbVhfPreampM20, ui.dsbVhfPreampM10, ui.dsbVhfPreampM0, ui.dsbVhfPreampP10,
             ui.dsbVhfPreampLNAM20, ui.dsbVhfPreampLNAM10, ui.dsbVhfPreampLNAM0, ui.dsbVhfPreampLNAP10 })
        CHECKED_CONNECT(box, SIGNAL(valueChanged(double)), this, SLOT(changedPreampCoeff(double)));
    CHECKED_CONNECT(chbPll, SIGNAL(toggled(bool)), this, SLOT(setPll(bool)));
    CHECKED_CONNECT(chbLpf, SIGNAL(toggled(bool)), this, SLOT(setLpf(bool)));
    CHECKED_CONNECT(chbAuto, SIGNAL(toggled(bool)), this, SLOT(setAutoLpf(bool)));
    // Automatic selection greys out the manual LPF box. toggled fires only on a change, so this
    // connection does not set the box's state at start-up.
    CHECKED_CONNECT(chbAuto, SIGNAL(toggled(bool)), chbLpf, SLOT(setDisabled(bool)));
    CHECKED_CONNECT(chbVoxEnable, SIGNAL(toggled(bool)), this, SLOT(setVoxEnable(bool)));
    CHECKED_CONNECT(chbEnablePaInTone, SIGNAL(toggled(bool)), this, SLOT(changedEnablePaInTone(bool)));
    // qAsConst keeps the range loop from detaching the shared list, which would copy it for
    // nothing.
    for (QDoubleSpinBox* box : qAsConst(swrMeterBoxes))
        CHECKED_CONNECT(box, SIGNAL(valueChanged(double)), this, SLOT(onSwrCorrect(double)));
}

// Attaches the host: passes it to the external control and the stream, then wires its settings to
// this object and the sensor readings to the PA protection. A new manager must not be null and
// must already have its sensors and antenna switcher, since both are used here.
void ControlZavrin2::setManager(DeviceManagerAbstract* newManager)
{
    // Without this return, setting the same manager again would double the connections below, and
    // one host change would then run its slot twice.
    if (newManager == manager)
        return;
    TQ_ASSERT(newManager != nullptr);
    SensorsAbstract* sensors = newManager->sensors();
    TQ_ASSERT(sensors != nullptr);

    extControl->setManager(newManager);
    stream->setSensors(sensors);
    stream->setStend(newManager->stand());
    // From here on the drive and tone handlers wired in the constructor, which drop their values
    // while manager is null, reach the host.
    manager = newManager;

    CHECKED_CONNECT(sensors, SIGNAL(temperatureChanged(float)), this, SLOT(setTemperature(float)));
    CHECKED_CONNECT(sensors, SIGNAL(uChanged(float)), this, SLOT(setVoltage(float)));
    CHECKED_CONNECT(manager, SIGNAL(rxAntChanged(bool)), this, SLOT(setRxAntFromManager(bool)));
    CHECKED_CONNECT(
        manager, SIGNAL(rxOnlyAntSwChanged(quint32)), this, SLOT(setRxOnlyAntSwFromManager(quint32)));
    CHECKED_CONNECT(manager, SIGNAL(rxAntSwChanged(quint32)), this, SLOT(setRxAntSwFromManager(quint32)));
    CHECKED_CONNECT(manager, SIGNAL(txAntSwChanged(quint32)), this, SLOT(setTxAntSwFromManager(quint32)));
    CHECKED_CONNECT(
        manager, SIGNAL(sampleRateIndexChanged(quint32)), this, SLOT(setSampleRateIndex(quint32)));
    CHECKED_CONNECT(manager, SIGNAL(wideFilterChanged(bool)), this, SLOT(setWideFilterFromManager(bool)));
    CHECKED_CONNECT(
        manager, SIGNAL(wideFilterAutoChanged(bool)), this, SLOT(setWideFilterAutoFromManager(bool)));
    CHECKED_CONNECT(manager, SIGNAL(vhfLnaChanged(bool)), this, SLOT(setVhfLnaFromManager(bool)));
    CHECKED_CONNECT(manager, SIGNAL(externalReferenceChanged(bool)), this, SLOT(setExternalReference(bool)));
    CHECKED_CONNECT(manager, SIGNAL(readRootCoeffChanged()), this, SLOT(readRootCoeffFromManager()));
    CHECKED_CONNECT(manager, SIGNAL(writeRootCoeffChanged()), this, SLOT(writeRootCoeffFromManager()));
    CHECKED_CONNECT(manager, SIGNAL(rootPowerCorrectionChanged(quint32, double)), this,
        SLOT(setRootPowerCorrectionFromManager(quint32, double)));
    CHECKED_CONNECT(manager, SIGNAL(rootFreqCorrectionChanged(double)), this,
        SLOT(setRootFreqCorrectionFromManager(double)));
    CHECKED_CONNECT(manager, SIGNAL(rootPreampCorrectionChanged(quint32, quint32, double)), this,
        SLOT(setRootPreampCorrectionFromManager(quint32, quint32, double)));
    CHECKED_CONNECT(manager, SIGNAL(rootOfChanged(quint32, double)), this,
        SLOT(setRootOfCorrectionFromManager(quint32, double)));
    // This and the next connection form a loop between host and check box. It ends because
    // setChecked() emits toggled only when the state really changes, so an echoed value goes no
    // further.
    CHECKED_CONNECT(manager, SIGNAL(disableAudioChanged(bool)), chbSoundOut, SLOT(setChecked(bool)));
    CHECKED_CONNECT(chbSoundOut, SIGNAL(toggled(bool)), manager, SLOT(setDisableAudio(bool)));
    CHECKED_CONNECT(stream.get(), SIGNAL(sRmsPower(double)), manager, SLOT(setPowerRms(double)));
    // The same sPower reading also feeds the tuner sequencer, so host and tuner work from one
    // value.
    CHECKED_CONNECT(stream.get(), SIGNAL(sPower(double)), manager, SLOT(setPowerPeak(double)));
    CHECKED_CONNECT(trxControl, SIGNAL(moxChacked(quint32, bool)), this, SLOT(onMoxChacked(quint32, bool)));
    CHECKED_CONNECT(manager->antennaSwitcher, SIGNAL(rxVhfChanged(int)), this, SLOT(onRxVhfAntChanged(int)));
    CHECKED_CONNECT(manager->antennaSwitcher, SIGNAL(txVhfChanged(int)), this, SLOT(onTxVhfAntChanged(int)));

    // Last leg of the SWR correction: an edited box calls onSwrCorrect(), which updates swrMeter,
    // and the coefficient that swrMeter emits goes to the host's sensors.
    QObject::connect(swrMeter.get(), SIGNAL(coeffChanged(float)), sensors, SLOT(setSwrCoeff(float)));

    // The protection is a closed loop: the sensors' peak power and SWR go in here, the threshold
    // comes from the form, and a changed drive returns to the host through the handlers wired in
    // initControl().
    connect(sensors, &SensorsAbstract::powerPeakChanged, &paDefender, &PaDefenderContext::setPower);
    connect(sensors, &SensorsAbstract::powerSwrChanged, &paDefender, &PaDefenderContext::setSwr);
    connect(&paDefender, &PaDefenderContext::alert, manager, &DeviceManagerAbstract::paProtectionAlert);
}

// Only the calibration folder is written to the settings object passed in, which must not be null.
// The tuner memory is saved by its own call, which does not receive that object.
void ControlZavrin2::writeSettings(QSettings* settings)
{
    controlsettings::writeCalibrationFolder(*settings, calibrationPath);
    atuMemory.save();
}

void ControlZavrin2::readSettings(QSettings* settings)
{
    // An empty optional means no folder is stored; the default set in the constructor then stays
    // in force.
    if (const std::optional<QString> folder = controlsettings::calibrationFolder(*settings))
        calibrationPath = *folder;
    atuMemory.restore();
}

// Detaches only the sample rate box, so its index can change without running changedSampleRate().
// onConnect() undoes this.
void ControlZavrin2::onDisconnect()
{
    QObject::disconnect(cbSampleRate, SIGNAL(currentIndexChanged(int)), this, SLOT(changedSampleRate(int)));
}

void ControlZavrin2::onConnect()
{
    // Whatever came before, one connection afterwards.
    onDisconnect();
    CHECKED_CONNECT(cbSampleRate, SIGNAL(currentIndexChanged(int)), this, SLOT(changedSampleRate(int)));
}

void ControlZavrin2::suspendForceStop()
{
    // Only the outermost suspension disconnects. With one nested in another the depth goes 0, 1, 2
    // and back to 1, 0: the signal is detached at the first step and attached again at the last.
    if (forceStopSuspended++ == 0)
        QObject::disconnect(stream.get(), SIGNAL(sClose()), this, SLOT(setForceStop()));
}

void ControlZavrin2::resumeForceStop()
{
    // The test for a positive depth comes first, so a resume without a matching suspend changes
    // nothing and the depth cannot fall below zero.
    if (forceStopSuspended > 0 && --forceStopSuspended == 0) {
        // Clearing the connection first leaves exactly one afterwards, so a closing stream does
        // not call setForceStop() twice.
        QObject::disconnect(stream.get(), SIGNAL(sClose()), this, SLOT(setForceStop()));
        CHECKED_CONNECT(stream.get(), SIGNAL(sClose()), this, SLOT(setForceStop()));
    }
}

// Stops and starts again within one suspension. Any way out added between the two calls must still
// reach resumeForceStop(), or a stream lost later would no longer report through sClose.
void ControlZavrin2::restart()
{
    suspendForceStop();
    Start(false);
    Start(true);
    resumeForceStop();
}

void ControlZavrin2::onSwrCorrect(double value)
{
    // The band comes from the box that sent the signal. Called outside a signal, sender() is null,
    // indexOf() gives -1 and the method returns without effect.
    const int slot = swrMeterBoxes.indexOf(qobject_cast<QDoubleSpinBox*>(sender()));
    if (slot < 0)
        return;
    // The box for 20M stands at position 2, for example, so its value goes to the band
    // SWR_BAND_160M + 2.
    swrMeter->setCoeff(SWR_BAND_ID(SWR_BAND_160M + slot), float(value));
    swrMeter->update();
}

void ControlZavrin2::setWriterIQ(const std::vector<tq::memory::safe_ptr<tq::file::IQFile>>& writers)
{
    stream->setWriterIQ(writers);
}

// Asks the manager for its window on each call instead of using the mainWindow member. Before
// setManager() it returns null, which leaves a box without a parent.
QWidget* ControlZavrin2::startParent() const
{
    return manager ? manager->mainWindow() : nullptr;
}

QWidget* ControlZavrin2::updateParent() const
{
    return manager ? manager->optionsWindow() : nullptr;
}

int ControlZavrin2::showBox(controlbox::Id id, QWidget* parent)
{
    return controlbox::exec(id, parent);
}

// The host's temperature and voltage readings and two of its antenna choices are not the
// transceiver's business.
void ControlZavrin2::setTemperature(float) { }
// The empty slots have to stay: setManager() connects to them by name, and such names are looked
// up at run time, so removing one would still compile.
void ControlZavrin2::setVoltage(float) { }
void ControlZavrin2::setRxAntFromManager(bool) { }
void ControlZavrin2::setRxOnlyAntSwFromManager(uint) { }
