// The root's lifecycle: open, start, stop and close as the host drives them, the transmit
// band-filter edges announced at start, the chooser and the availability probe, and the
// teardown of deinit and the destructor.
#include <QApplication>
#include <QDebug>
#include <QMessageBox>

#include "Control/audio/MicrophoneZavrin2.h"
#include "Control/audio/voiceRecorder.h"
#include "Control/device/Control.h"
#include "Control/driver/SdrSearcher.h"
#include "Control/driver/SearchDialog.h"
#include "Control/driver/Zavrin2Searcher.h"
#include "Control/trx/MonControl.h"
#include "Control/trx/TrxControl.h"
#include "Control/trx/TrxEnableControl.h"
#include "CwKeyer/CwKeyer.h"
#include "Dsp/hub/Dsp.h"
#include "Options/Options.h"
#include "Zavrin2dx.h"
#include "Zavrin2dxAudioGate.h"
#include "interfaces/BridgeAbstract.h"
#include "interfaces/DeviceManagerAbstract.h"
#include "interfaces/LineOutAbstract.h"
#include "interfaces/LineOutManagerAbstract.h"
#include "interfaces/RadioNotchFilterControlAbstract.h"
#include "interfaces/SoundOutAbstract.h"
#include "interfaces/VacAbstract.h"
#include "interfaces/VacManagerAbstract.h"
#include "interfaces/Zavrin2Address.h"

namespace
{
constexpr unsigned int kTransceivers = 2;
constexpr unsigned int kAudioEndpoints = 2;
// The carrier's own passband for the modes that transmit no sideband of the boxes.
constexpr int kCarrierEdge = 10;
constexpr int kNfmEdge = 3000;
// Far beyond one audio buffer: a call still inside the hub after this is stuck, not slow.
constexpr std::chrono::milliseconds kAudioDrainBound { 1000 };
} // namespace

Zavrin2DX::TxEdges Zavrin2DX::txBandFilterEdges(unsigned int mode) const
{
    const Ui_Options& ui = m_options->ui;
    using M = DeviceFunctionsAbstract::Mode;
    switch (mode) {
    case M::AM:
    case M::SAM:
    case M::DSB:
        return { -ui.sbDspTxAmDsbFreqBand->value(), ui.sbDspTxAmDsbFreqBand->value() };
    case M::LSB:
        return { -ui.sbDspTxSsbFreqHigh->value(), -ui.sbDspTxSsbFreqLow->value() };
    case M::USB:
        return { ui.sbDspTxSsbFreqLow->value(), ui.sbDspTxSsbFreqHigh->value() };
    case M::NFM:
        return { -kNfmEdge, kNfmEdge };
    case M::DIGL:
        return { -ui.sbDspTxDiglFreqHigh->value(), -ui.sbDspTxDiglFreqLow->value() };
    case M::DIGU:
        return { ui.sbDspTxDiguFreqLow->value(), ui.sbDspTxDiguFreqHigh->value() };
    default:
        return { -kCarrierEdge, kCarrierEdge };
    }
}

void Zavrin2DX::emitTxBandFilters()
{
    for (unsigned int t = 0; t < kTransceivers; ++t) {
        const TxEdges edges = txBandFilterEdges(static_cast<unsigned int>(m_dsp->mode(t)));
        emit sTxBandFilter(t, edges.low, edges.high);
    }
}

bool Zavrin2DX::components(const char* function) const
{
    if (m_control && m_dsp && m_options)
        return true;
    qWarning().noquote() << function << "the device is not initialised (no init, or after deinit)";
    return false;
}

QWidget* Zavrin2DX::boxParent() const
{
    // The host's window only while a manager is held: before setManager and after deinit the
    // box stands alone.
    return m_manager ? m_manager->mainWindow() : nullptr;
}

bool Zavrin2DX::open()
{
    if (!components(__PRETTY_FUNCTION__))
        return false;
    m_control->Open(true);
    if (m_control->isOpened())
        return true;
    QMessageBox::warning(boxParent(), QApplication::applicationName(), tr("Failed to open Zavrin2DX!"));
    return false;
}

bool Zavrin2DX::start()
{
    if (!components(__PRETTY_FUNCTION__) || !m_control->isOpened())
        return false;
    m_trxEnable->emitStates();
    m_control->Start(true);
    m_dsp->Start(true);
    m_dsp->setTxToneMode(false);
    m_dsp->setRxTxMode(false, false);
    for (unsigned int t = 0; t < kTransceivers; ++t)
        emit moxEnable(t, false);
    emitTxBandFilters();
    replayNotches();
    MicrophoneZavrin2::instance()->setStart(true);
    m_trxControl->setStart(true);
    // A start that ended at the version gate, the stream or START closed the device and told
    // the host; its started flag alone would report that as success.
    return m_control->isStarted() && m_control->isOpened();
}

void Zavrin2DX::replayNotches()
{
    RadioNotchFilterControlAbstract* notch = m_bridge->radioNotchFilterControl();
    if (!notch)
        return;
    const std::size_t bands = notch->bandCount();
    const std::size_t filters = notch->filterCount();
    for (std::size_t b = 0; b < bands; ++b)
        for (std::size_t n = 0; n < filters; ++n) {
            const RadioNotchFilterControlAbstract::Filter f = notch->filter(b, n);
            m_dsp->onRnfParam(b, n, f.enable, f.freq, f.width);
        }
    for (std::size_t b = 0; b < bands; ++b)
        m_dsp->onRnfEnabled(b, notch->isEnabled(b));
}

void Zavrin2DX::stop()
{
    if (!components(__PRETTY_FUNCTION__))
        return;
    m_dsp->Start(false);
    for (const std::shared_ptr<voiceRecorder>& voice : m_voices)
        voice->Stop();
    MicrophoneZavrin2::instance()->setStart(false);
    m_control->Start(false);
    m_trxControl->setStart(false);
}

void Zavrin2DX::close()
{
    if (!components(__PRETTY_FUNCTION__))
        return;
    MicrophoneZavrin2::instance()->setStart(false);
    if (m_control->isStarted())
        stop();
    m_control->Open(false);
}

bool Zavrin2DX::isOpen()
{
    return m_control && m_control->isOpened();
}

bool Zavrin2DX::isStart()
{
    return m_control && m_control->isStarted();
}

bool Zavrin2DX::isDeviceAvalible()
{
    return components(__PRETTY_FUNCTION__) && m_control->transceiverAvalible();
}

void Zavrin2DX::changedSdrSearch()
{
    if (!components(__PRETTY_FUNCTION__))
        return;
    Zavrin2Searcher* searcher = Zavrin2Searcher::instance();
    // A second click inside the first search's wait would be refused with an empty list and
    // open an empty chooser over the one the first search is about to fill.
    if (searcher->searcher().isSearching())
        return;
    const QList<TransceiverZavrin2> found = searcher->search(static_cast<quint16>(m_options->ui.sbPort->value()));
    m_searchDialog->setList(found);
}

void Zavrin2DX::useNewTransceiver(TransceiverZavrin2 trx)
{
    if (!components(__PRETTY_FUNCTION__))
        return;
    const Ui_Options& ui = m_options->ui;
    const std::optional<quint32> shown = zavrin2::parseIpv4(ui.leSdrAddr->text());
    const bool other = !shown || !trx.address.isEqual(QHostAddress(*shown))
        || trx.port != static_cast<quint16>(ui.sbPort->value());
    m_options->setCurrent(trx);
    if (other)
        emit devClosed();
}

void Zavrin2DX::installEmptyCallbacks()
{
    if (!m_bridge)
        return;
    // Default-constructed: a do-nothing function's code would leave with this library.
    m_bridge->soundOut()->setCallback(AudioCallback());
    for (unsigned int i = 0; i < kAudioEndpoints; ++i)
        m_bridge->vacManager()->vac(i)->setCallback(AudioCallback());
    for (unsigned int i = 0; i < kAudioEndpoints; ++i)
        m_bridge->lineOutManager()->lineOut(i)->setCallback(AudioCallback());
}

void Zavrin2DX::quietAudio()
{
    installEmptyCallbacks();
    if (!m_audioGate)
        return;
    if (!m_audioGate->close(kAudioDrainBound)) {
        // Freeing the hub under the call would crash the host: it stays, unreleased, for the
        // rest of the process, and the gate keeps every later call out of it.
        qCritical("%s: a host audio callback is still inside the DSP hub after %lld ms; the hub is "
                  "left in memory",
            __PRETTY_FUNCTION__, static_cast<long long>(kAudioDrainBound.count()));
        static_cast<void>(new std::shared_ptr<DspZavrin2DX>(m_dsp));
    }
    m_audioGate.reset();
}

void Zavrin2DX::stopBeforeRelease()
{
    if (!m_control)
        return;
    // The hub serves the stream channel's threads and the host's audio threads: nothing goes
    // before both have let go of it.
    if (m_control->isStarted() || (m_dsp && m_dsp->isStarted()))
        stop();
    if (m_control->isOpened())
        close();
}

void Zavrin2DX::releaseComponents()
{
    // The manager's signals would otherwise keep reaching slots whose components are gone.
    if (m_manager)
        disconnect(m_manager, nullptr, this, nullptr);
    m_manager = nullptr;
    m_sampleRate = nullptr;
    m_diglOffset = nullptr;
    m_diguOffset = nullptr;
    m_monControl.reset();
    m_keyer.reset();
    m_trxControl.reset();
    m_trxEnable.reset();
    m_dsp.reset();
    m_control.reset();
    m_searchDialog.reset();
    m_iqFiles.clear();
    m_voices.clear();
    if (m_options) {
        releaseUnhandedMenu();
        m_options->setParent(nullptr);
        m_options.reset();
    }
}

void Zavrin2DX::deinit()
{
    quietAudio();
    detachKeyerTick();
    stopBeforeRelease();
    releaseComponents();
}

// The host may destroy the root without deinit: the same teardown, in the same order, before
// the members go. After a deinit only the tick's detach has anything left to do, and the
// bridge may be gone by then, so its callbacks are left as deinit set them.
void Zavrin2DX::teardownForDestruction()
{
    if (m_dsp)
        quietAudio();
    detachKeyerTick();
    stopBeforeRelease();
    releaseComponents();
}
