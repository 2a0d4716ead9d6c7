// The root's init: every long-lived component built in a fixed order, the host's audio
// endpoints bound to the DSP objects that feed them, and the wiring between the components,
// the host's objects and the root. Nothing here opens a socket or starts a thread.
#include <QApplication>
#include <QCheckBox>
#include <QLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVariant>

#include "Control/ATU/AtuControl.h"
#include "Control/audio/MicrophoneZavrin2.h"
#include "Control/audio/voiceRecorder.h"
#include "Control/device/Control.h"
#include "Control/driver/SearchDialog.h"
#include "Control/trx/MonControl.h"
#include "Control/trx/TrxControl.h"
#include "Control/trx/TrxEnableControl.h"
#include "CwKeyer/CwKeyer.h"
#include "Dsp/hub/Dsp.h"
#include "Dsp/receiver/orvxReceiver.h"
#include "Options/Options.h"
#include "Zavrin2dx.h"
#include "Zavrin2dxAudioGate.h"
#include "interfaces/BridgeAbstract.h"
#include "interfaces/CwCoreAbstract.h"
#include "interfaces/LineOutAbstract.h"
#include "interfaces/LineOutManagerAbstract.h"
#include "interfaces/RadioNotchFilterControlAbstract.h"
#include "interfaces/SoundOutAbstract.h"
#include "interfaces/VacAbstract.h"
#include "interfaces/VacManagerAbstract.h"

namespace
{
// One VAC and one line-out per receiver.
constexpr unsigned int kEndpoints = 2;
constexpr unsigned int kReceivers = 2;
// The tab of the "Admin" page, which only an administrator's host shows.
constexpr int kAdminPage = 6;
// The microphone selection that takes the PC sound card's input.
constexpr Microphone kPcMicrophone = 2;

// The host publishes its main window as the application's property, an address in 64 bits.
QWidget* hostMainWindow()
{
    const QVariant property = qApp ? qApp->property("AppMainWindow") : QVariant();
    if (!property.isValid())
        return nullptr;
    return reinterpret_cast<QWidget*>(static_cast<quintptr>(property.toULongLong()));
}
} // namespace

bool Zavrin2DX::init(BridgeAbstract& bridge, QLayout* layout, bool, bool admin)
{
    m_bridge = &bridge;
    bridge.vacManager()->setCount(kEndpoints);
    bridge.lineOutManager()->setCount(kEndpoints);

    m_searchDialog = std::make_unique<SearchDialog>(hostMainWindow());

    m_options = std::make_shared<Options>(nullptr);
    if (layout)
        layout->addWidget(m_options.get());
    Ui_Options& ui = m_options->ui;
    initControl(nullptr);
    if (!admin) {
        // The page and its controls stay children of the panel: device control works through them.
        ui.tabWidget->widget(kAdminPage)->close();
        ui.tabWidget->removeTab(kAdminPage);
        ui.gbTone_3->hide();
    }
    m_diglOffset = ui.sbDspDiglOffset;
    m_diguOffset = ui.sbDspDiguOffset;

    m_dsp = std::make_shared<DspZavrin2DX>(
        kReceivers, bridge.threadPool(), bridge.signalAnalyzer(), bridge, m_options.get(), m_functions);
    m_monControl = std::make_shared<MonControl>(m_dsp->trxDsp());
    m_trxEnable = std::make_shared<TrxEnableControl>(m_functions.get());
    m_trxControl = std::make_shared<TrxControl>(m_trxEnable.get(), m_dsp->trxDsp(), m_monControl.get());
    m_control = std::make_unique<ControlZavrin2>(
        m_options.get(), m_dsp.get(), m_trxControl.get(), m_monControl.get(), m_functions);

    for (unsigned int r = 0; r < kReceivers; ++r)
        m_iqFiles.push_back(tq::memory::make_safe_ptr<tq::file::IQFile>());
    m_control->setWriterIQ(m_iqFiles);

    for (unsigned int r = 0; r < kReceivers; ++r) {
        auto voice = std::make_shared<voiceRecorder>(r);
        m_voices.push_back(voice);
        voice->open();
        connect(voice.get(), &voiceRecorder::statePlay, this, &Zavrin2DX::sVoicePlay);
        connect(voice.get(), &voiceRecorder::stateRec, this, &Zavrin2DX::sVoiceRec);
        connect(voice.get(), &voiceRecorder::statePlay, m_control.get(), &ControlZavrin2::setVoicePlaying);
    }
    m_dsp->setVoices(m_voices);

    m_keyer = std::make_unique<CwKeyer>();
    m_keyer->setOption(m_options.get());
    CwKeyer* keyer = m_keyer.get();
    m_keyerTick = [keyer] { keyer->update(); };

    const double pitch = m_cwParam.pitch;
    for (unsigned int r = 0; r < kReceivers; ++r)
        m_dsp->setCwPitch(r, pitch);
    m_trxControl->setCw(m_cwParam);

    installAudioCallbacks();

    // Connections 5 to 77 in the order of their numbers: a signal with several receivers
    // calls them in that order.
    connectPanel();
    connectHub();
    connectAudioEndpoints();
    connectTransmitControl();
    connectReports();
    connectKeyer();
    connectHost();
    return true;
}

void Zavrin2DX::initControl(QWidget*)
{
    m_sampleRate = m_options->ui.cbSampleRate;
    disconnect(m_sampleRateConnection);
    m_sampleRateConnection = connect(
        m_sampleRate, qOverload<int>(&QComboBox::currentIndexChanged), this, &Zavrin2DX::changeSampleRate);
}

// Connections 5, 6 and 7: the tuner buttons of the panel (which it never raises) and the
// tuner status shown on it.
void Zavrin2DX::connectPanel()
{
    connect(m_options.get(), &Options::atuStateChanged, m_control.get(), &ControlZavrin2::setAtu);
    connect(m_options.get(), &Options::readAtuStatus, m_control.get(), &ControlZavrin2::readAtuIndicator);
    connect(m_control.get(), &ControlZavrin2::atuStatus, m_options.get(), &Options::setAtuStatus);
}

// Connections 8 to 10: the spectra the hub finished, relayed to the host.
void Zavrin2DX::connectHub()
{
    DspZavrin2DX* hub = m_dsp.get();
    connect(hub, &DspZavrin2DX::rxSpectrum, this, &Zavrin2DX::rxSpectrum);
    connect(hub, &DspZavrin2DX::txSpectrum, this, &Zavrin2DX::txSpectrum);
    connect(hub, &DspZavrin2DX::bandscope, this, &Zavrin2DX::bsSpectrum);
}

// Connections 11 to 20: each endpoint's opening and closing runs or stops the DSP object
// that feeds it. A VAC's rate must reach its receiver before the resamplers start, on the
// thread that raised opened(), so that handler is direct.
void Zavrin2DX::connectAudioEndpoints()
{
    SoundOutAbstract* soundOut = m_bridge->soundOut();
    connect(soundOut, &SoundOutAbstract::opened, m_dsp.get(), &DspZavrin2DX::soundCardOpen);
    connect(soundOut, &SoundOutAbstract::closed, m_dsp.get(), &DspZavrin2DX::soundCardClose);
    for (unsigned int i = 0; i < kEndpoints; ++i) {
        std::shared_ptr<VacAbstract> vac = m_bridge->vacManager()->vac(i);
        orvxReceiverZavrin2* receiver = m_dsp->receiver(i).unsafe_get();
        // The receiver as context: the handler goes with it when the hub is released.
        connect(
            vac.get(), &VacAbstract::opened, receiver, [this, i] { onVacOpened(i); }, Qt::DirectConnection);
        connect(vac.get(), &VacAbstract::closed, receiver, &orvxReceiverZavrin2::vacClose);
    }
    for (unsigned int i = 0; i < kEndpoints; ++i) {
        std::shared_ptr<LineOutAbstract> lineOut = m_bridge->lineOutManager()->lineOut(i);
        orvxReceiverZavrin2* receiver = m_dsp->receiver(i).unsafe_get();
        connect(lineOut.get(), &LineOutAbstract::opened, receiver, &orvxReceiverZavrin2::lineoutOpen);
        connect(lineOut.get(), &LineOutAbstract::closed, receiver, &orvxReceiverZavrin2::lineoutClose);
    }
}

void Zavrin2DX::connectTransmitControl()
{
    Options* panel = m_options.get();
    MicrophoneZavrin2* mic = MicrophoneZavrin2::instance();
    // 21 to 25.
    connect(panel, &Options::voxEnableChanged, this, &Zavrin2DX::changedVoxEnable);
    connect(panel, &Options::voxEnableChanged, mic, &MicrophoneZavrin2::setVox);
    connect(panel, &Options::voxTimeoutChanged, mic, &MicrophoneZavrin2::setVoxTimeout);
    connect(panel, &Options::voxThreasholdPcChanged, mic, [this](double dB) { onPcVoxThreshold(dB); });
    connect(mic, &MicrophoneZavrin2::buttons, m_control.get(), &ControlZavrin2::setButtons);
    // The panel's VOX settings as they are now; later changes arrive through 21 to 24.
    mic->setVox(panel->voxEnable());
    mic->setVoxThreshold(static_cast<int>(panel->voxThreasholdPc()));
    mic->setVoxTimeout(static_cast<unsigned>(panel->voxTimeout()));

    // 26 and 27.
    Ui_Options& ui = panel->ui;
    TrxControl* trx = m_trxControl.get();
    connect(ui.sbDspDiglOffset, qOverload<int>(&QSpinBox::valueChanged), trx, &TrxControl::setDigLOffset);
    connect(ui.sbDspDiguOffset, qOverload<int>(&QSpinBox::valueChanged), trx, &TrxControl::setDigUOffset);

    // 28 to 33.
    connect(trx, &TrxControl::moxChacked, this, &Zavrin2DX::moxChacked);
    connect(trx, &TrxControl::moxEnable, this, &Zavrin2DX::moxEnable);
    connect(trx, &TrxControl::trxLock, this, &Zavrin2DX::trxLock);
    connect(trx, qOverload<uint, bool>(&TrxControl::keyerProg), this, &Zavrin2DX::sCwKeyProg);
    connect(trx, qOverload<uint, bool, bool>(&TrxControl::keyerProg), this, &Zavrin2DX::sCwKeyProgDashDot);
    connect(m_trxEnable.get(), &TrxEnableControl::trxEnable, this, &Zavrin2DX::moxEnable);
}

// Connections 34 to 44: device control's reports (the sensor ones it never raises) and the
// hub's meters and transmit passband.
void Zavrin2DX::connectReports()
{
    ControlZavrin2* control = m_control.get();
    connect(control, &ControlZavrin2::txEnable, this, &Zavrin2DX::txEnable);
    connect(control, &ControlZavrin2::forceClose, this, &Zavrin2DX::devClosed);
    connect(control, &ControlZavrin2::sPower, this, &Zavrin2DX::sensorPower);
    connect(control, &ControlZavrin2::sSwr, this, &Zavrin2DX::sensorSWR);
    connect(control, &ControlZavrin2::sTemperature, this, &Zavrin2DX::sensorTemperature);
    connect(control, &ControlZavrin2::sUpit, this, &Zavrin2DX::sensorUpit);
    connect(control, &ControlZavrin2::sIpit, this, &Zavrin2DX::sensorIpit);
    DspZavrin2DX* hub = m_dsp.get();
    connect(hub, &DspZavrin2DX::dBmMeter, this, &Zavrin2DX::dBmMeter);
    connect(hub, &DspZavrin2DX::adcMeter, this, &Zavrin2DX::adcMeter);
    connect(hub, &DspZavrin2DX::micMeter, this, &Zavrin2DX::meterMic);
    connect(hub, &DspZavrin2DX::sTxFilterBand, this, &Zavrin2DX::sTxBandFilter);
}

// Connections 45 to 58. The key signals come on the host timer's worker thread and are
// delivered there, the device keyed before the side-tone cores are told; the PTT signals go
// to the GUI thread.
void Zavrin2DX::connectKeyer()
{
    CwKeyer* keyer = m_keyer.get();
    TrxControl* trx = m_trxControl.get();
    const auto paddle = qOverload<unsigned int, bool, bool>(&CwKeyer::keyer);
    const auto key = qOverload<unsigned int, bool>(&CwKeyer::keyer);
    const auto paddle2 = qOverload<unsigned int, bool, bool>(&CwKeyer::keyer2);
    const auto key2 = qOverload<unsigned int, bool>(&CwKeyer::keyer2);
    const auto direct = Qt::DirectConnection;
    connect(
        keyer, paddle, trx, qOverload<unsigned int, bool, bool>(&TrxControl::setKeyer_SecondaryKey), direct);
    connect(keyer, key, trx, qOverload<unsigned int, bool>(&TrxControl::setKeyer_SecondaryKey), direct);
    connect(keyer, &CwKeyer::ptt, trx, &TrxControl::setPtt_SecondaryKey);
    connect(keyer, paddle2, trx, qOverload<unsigned int, bool, bool>(&TrxControl::setKeyer_SecondaryKey2),
        direct);
    connect(keyer, key2, trx, qOverload<unsigned int, bool>(&TrxControl::setKeyer_SecondaryKey2), direct);
    connect(keyer, &CwKeyer::ptt2, trx, &TrxControl::setPtt_SecondaryKey2);

    // The transmitter argument names the keyer's channel; the cores follow the signal.
    connect(
        keyer, paddle, keyer, [this](unsigned int, bool dash, bool dot) { cwPaddleToSoundOut(dash, dot); },
        direct);
    connect(
        keyer, key, keyer, [this](unsigned int, bool k) { cwKeyToSoundOut(k); }, direct);
    connect(
        keyer, paddle2, keyer, [this](unsigned int, bool dash, bool dot) { cwPaddleToSoundOut(dash, dot); },
        direct);
    connect(
        keyer, key2, keyer, [this](unsigned int, bool k) { cwKeyToSoundOut(k); }, direct);
    connect(
        keyer, paddle, keyer, [this](unsigned int, bool dash, bool dot) { cwPaddleToLineOut(0, dash, dot); },
        direct);
    connect(
        keyer, key, keyer, [this](unsigned int, bool k) { cwKeyToLineOut(0, k); }, direct);
    connect(
        keyer, paddle2, keyer, [this](unsigned int, bool dash, bool dot) { cwPaddleToLineOut(1, dash, dot); },
        direct);
    connect(
        keyer, key2, keyer, [this](unsigned int, bool k) { cwKeyToLineOut(1, k); }, direct);

    // 59: the transceiver's own paddle, raised where device control reads the button packets.
    connect(
        m_control.get(), &ControlZavrin2::cwDashDotChanged, m_control.get(),
        [this](bool dash, bool dot) { cwDashDotFromDevice(dash, dot); }, direct);
}

// Connections 60 to 77.
void Zavrin2DX::connectHost()
{
    Ui_Options& ui = m_options->ui;
    connect(ui.sbDspDiglOffset, qOverload<int>(&QSpinBox::valueChanged), this, &Zavrin2DX::changedDigOffset);
    connect(ui.sbDspDiguOffset, qOverload<int>(&QSpinBox::valueChanged), this, &Zavrin2DX::changedDigOffset);
    connect(ui.chbAuto, &QCheckBox::toggled, this, &Zavrin2DX::preampModeChanged);
    connect(ui.chbLpf, &QCheckBox::toggled, this, &Zavrin2DX::preampModeChanged);
    connect(ui.chbSynchDigl, &QCheckBox::toggled, this, &Zavrin2DX::setEnableSynchDigl);
    connect(ui.chbSynchDigu, &QCheckBox::toggled, this, &Zavrin2DX::setEnableSynchDigU);
    connect(ui.pbSearch, &QPushButton::clicked, this, &Zavrin2DX::changedSdrSearch);
    connect(m_searchDialog.get(), &SearchDialog::transceiver, this, &Zavrin2DX::useNewTransceiver);

    DspZavrin2DX* hub = m_dsp.get();
    ControlZavrin2* control = m_control.get();
    connect(this, &Zavrin2DX::disconnectSignals, hub, &DspZavrin2DX::onDisconnect);
    connect(this, &Zavrin2DX::connectSignals, hub, &DspZavrin2DX::onConnect);
    connect(this, &Zavrin2DX::disconnectSignals, control, &ControlZavrin2::onDisconnect);
    connect(this, &Zavrin2DX::connectSignals, control, &ControlZavrin2::onConnect);

    RadioNotchFilterControlAbstract* notch = m_bridge->radioNotchFilterControl();
    connect(notch, &RadioNotchFilterControlAbstract::paramChanged, hub, &DspZavrin2DX::onRnfParam);
    connect(notch, &RadioNotchFilterControlAbstract::enableFiltersChanged, hub, &DspZavrin2DX::onRnfEnabled);

    BridgeAbstract* bridge = m_bridge;
    connect(control, &ControlZavrin2::atuAvalibleChanged, bridge, &BridgeAbstract::atuAvalibleChanged);
    connect(bridge, &BridgeAbstract::atuEnableChanged, control, &ControlZavrin2::setAtuEnable);
    tq::atu::AtuContext& tuner = control->tunerSequencer();
    connect(&tuner, &tq::atu::AtuContext::lock, this, [bridge] { emit bridge->atuLock(); });
    connect(&tuner, &tq::atu::AtuContext::unlock, this, [bridge] { emit bridge->atuUnlock(); });
}

// The five callbacks hold plain pointers: the host's audio threads run them without the
// receivers' locks, on the spin-locked rings alone. The gate keeps them out of the hub and the
// receivers once the teardown has begun to free them.
void Zavrin2DX::installAudioCallbacks()
{
    m_audioGate = std::make_shared<AudioGate>();
    const auto gated = [gate = m_audioGate](auto* object, auto io) {
        return AudioGate::guard(gate,
            [object, io](std::vector<float>& in, std::vector<float>& out, std::size_t inChannels,
                std::size_t outChannels) { return (object->*io)(in, out, inChannels, outChannels); });
    };
    m_bridge->soundOut()->setCallback(gated(m_dsp.get(), &DspZavrin2DX::soundCardIO));
    for (unsigned int i = 0; i < kEndpoints; ++i)
        m_bridge->vacManager()->vac(i)->setCallback(
            gated(m_dsp->receiver(i).unsafe_get(), &orvxReceiverZavrin2::vacIO));
    for (unsigned int i = 0; i < kEndpoints; ++i)
        m_bridge->lineOutManager()->lineOut(i)->setCallback(
            gated(m_dsp->receiver(i).unsafe_get(), &orvxReceiverZavrin2::lineOutIO));
}

// A running resampler keeps its rate, so the cable's rate goes in before vacOpen starts them.
void Zavrin2DX::onVacOpened(unsigned int receiver)
{
    const auto rx = m_dsp->receiver(receiver);
    const double rate = static_cast<double>(m_bridge->vacManager()->vac(receiver)->format().sampleRate);
    rx.get_for_write()->setVacSampleRate(rate);
    rx.get_for_write()->vacOpen();
}

void Zavrin2DX::cwPaddleToSoundOut(bool dash, bool dot)
{
    const std::shared_ptr<CwCoreAbstract> core = m_bridge->soundOut()->cwCore();
    core->dash(dash);
    core->dot(dot);
}

void Zavrin2DX::cwKeyToSoundOut(bool key)
{
    m_bridge->soundOut()->cwCore()->key(key);
}

void Zavrin2DX::cwPaddleToLineOut(unsigned int lineOut, bool dash, bool dot)
{
    const std::shared_ptr<LineOutAbstract> out = m_bridge->lineOutManager()->lineOut(lineOut);
    for (const std::shared_ptr<CwCoreAbstract>& core : { out->cwCore(), out->cwCore2() }) {
        core->dash(dash);
        core->dot(dot);
    }
}

void Zavrin2DX::cwKeyToLineOut(unsigned int lineOut, bool key)
{
    const std::shared_ptr<LineOutAbstract> out = m_bridge->lineOutManager()->lineOut(lineOut);
    out->cwCore()->key(key);
    out->cwCore2()->key(key);
}

// The transceiver's paddle sounds on the line-out of the transceiver that transmits, and on
// line-out 0 while none does.
void Zavrin2DX::cwDashDotFromDevice(bool dash, bool dot)
{
    cwPaddleToSoundOut(dash, dot);
    const int transmitting = m_trxControl->currentTranceiver();
    if (transmitting <= 0)
        cwPaddleToLineOut(0, dash, dot);
    else if (transmitting == 1)
        cwPaddleToLineOut(1, dash, dot);
}

// The PC box's threshold is the microphone's only while the PC microphone is selected.
void Zavrin2DX::onPcVoxThreshold(double dB)
{
    MicrophoneZavrin2* mic = MicrophoneZavrin2::instance();
    if (mic->microphone() == kPcMicrophone)
        mic->setVoxThreshold(static_cast<int>(dB));
}
