// What the host reads and hears from the root: spectrum lines, meters, the re-announced
// state, IQ recording to files and the voice recorders' play and record switches.
#include <QApplication>
#include <QDebug>
#include <QMessageBox>
#include <QSpinBox>

#include <functional>
#include <type_traits>

#include "Control/audio/voiceRecorder.h"
#include "Control/device/Control.h"
#include "Control/driver/Stream/StreamZavrin2.h"
#include "Control/trx/TrxEnableControl.h"
#include "Dsp/hub/Dsp.h"
#include "LinkCounters.h"
#include "Options/Options.h"
#include "Zavrin2dx.h"
#include "file/IQRecorderConfigure.h"
#include "interfaces/BridgeAbstract.h"
#include "interfaces/DeviceManagerAbstract.h"
#include "interfaces/StendAbstract.h"

namespace
{
// One recorder plays or records, never both: a start of the one while the other runs is
// refused and the host told; a stop of it then has nothing to end.
void switchVoice(const std::vector<std::shared_ptr<voiceRecorder>>& voices, uint receiver, bool state,
    bool (voiceRecorder::*busy)() const, bool (voiceRecorder::*act)(bool), const std::function<void()>& refuse)
{
    // The receiver number is held against the list itself, so a number past the recorders, or any
    // number while the list is empty, ends here without a refusal to the host. An entry within the
    // list must hold a recorder, since it is dereferenced next.
    if (receiver >= voices.size())
        return;
    voiceRecorder& voice = *voices[receiver];
    // The busy test is the opposite activity of the act: setVoicePlay passes isRec with onPlay,
    // setVoiceRec passes isPlay with onRec. While it holds, act is called for neither state.
    if ((voice.*busy)()) {
        if (state)
            refuse();
        return;
    }
    (voice.*act)(state);
}

// The view points into the two vectors and owns nothing, so it is good only until they are
// resized, refilled or destroyed. Its one size is the waterfall's, so the spectrum line must be at
// least as long.
SpectrumView viewOf(std::vector<float>& line, std::vector<float>& waterfall)
{
    SpectrumView view;
    view.spectrum = line.data();
    view.waterfall = waterfall.data();
    view.size = waterfall.size();
    return view;
}
} // namespace

// C linkage keeps the name unmangled, so it can be resolved by that name at run time. A null
// device and an object of another class both come out of the cast as null; on false the map is
// left as the caller passed it.
extern "C" Q_DECL_EXPORT bool zavrin2dx_link_counters(const QObject* device, QVariantMap* counts)
{
    const auto* root = qobject_cast<const Zavrin2DX*>(device);
    if (root == nullptr || counts == nullptr) {
        qWarning() << __PRETTY_FUNCTION__ << ": no plug-in root, or nowhere to put the counts";
        return false;
    }
    *counts = root->linkCounters();
    return true;
}
// A lookup by name carries no type, so a changed signature would still resolve and be called
// wrongly; this stops the build instead.
static_assert(std::is_same_v<decltype(&zavrin2dx_link_counters), zavrin2dx::LinkCountersEntry>,
    "the entry point a test host resolves has the type it calls it with");

// The map has the same eight keys whether or not the stream channel and the Dsp exist, so a reader
// need not test for a missing one.
QVariantMap Zavrin2DX::linkCounters() const
{
    QVariantMap counts;
    const auto put = [&counts](const char* name, quint64 value) { counts.insert(QLatin1String(name), value); };
    StreamZavrin2::Statistics link;
    if (m_control && m_control->streamChannel())
        link = m_control->streamChannel()->statistics();
    put("received", link.received);
    put("answered", link.answered);
    put("queueDrops", link.queueDrops);
    put("rejected", link.rejected);
    put("misses", link.misses);
    put("jumps", link.jumps);
    const DspZavrin2DX::SoundCardCounts audio = m_dsp ? m_dsp->soundCardCounts() : DspZavrin2DX::SoundCardCounts{};
    put("soundCardBlocks", audio.blocks);
    put("soundCardUnderruns", audio.underruns);
    return counts;
}

// Both receivers are read into the same two member vectors, so a read of receiver 1 replaces the
// lines a view of receiver 0 still points at: take the data out before the next call. When the
// components are not ready the view is a default one.
SpectrumView Zavrin2DX::receiverSpectrum(unsigned long receiver)
{
    if (!components(__PRETTY_FUNCTION__))
        return {};
    m_dsp->readSpectrum(static_cast<unsigned>(receiver), m_rxSpectrum, m_rxWaterfall);
    return viewOf(m_rxSpectrum, m_rxWaterfall);
}

// The transmitter has its own pair of vectors, so this read leaves a receiver's view intact.
SpectrumView Zavrin2DX::transmitterSpectrum(unsigned long transmitter)
{
    if (!components(__PRETTY_FUNCTION__))
        return {};
    m_dsp->readTxSpectrum(static_cast<unsigned>(transmitter), m_txSpectrum, m_txWaterfall);
    return viewOf(m_txSpectrum, m_txWaterfall);
}

SpectrumView Zavrin2DX::bandscopeSpectrum()
{
    if (!components(__PRETTY_FUNCTION__))
        return {};
    m_dsp->readBandScopeSpectrum(m_bsSpectrum, m_bsWaterfall);
    return viewOf(m_bsSpectrum, m_bsWaterfall);
}

// A server handed over before the components are ready is not kept here for later.
void Zavrin2DX::setIqServer(IqServerAbstract* p)
{
    if (components(__PRETTY_FUNCTION__))
        m_dsp->setIqServer(p);
}

void Zavrin2DX::setAudioServer(AudioServerAbstract* p)
{
    if (components(__PRETTY_FUNCTION__))
        m_dsp->setAudioServer(p);
}

CircularBuffer<Tamrel::complex<double>>* Zavrin2DX::getIqRingBuffer(uint index)
{
    if (!components(__PRETTY_FUNCTION__))
        return nullptr;
    return m_dsp->getIqRingBuffer(index);
}

// The manager is optional, the signal is not: listeners get the reading even when no manager is
// set.
void Zavrin2DX::sensorPower(double value)
{
    if (m_manager)
        m_manager->setPowerMeter(0, 0, value);
    emit powerMeter(0, 0, value);
}

void Zavrin2DX::sensorSWR(double value)
{
    if (m_manager)
        m_manager->setSwrMeter(0, 0, value);
    emit swrMeter(0, 0, value);
}

void Zavrin2DX::sensorTemperature(double value)
{
    emit temperatureMeter(value);
}

// A missing manager and a manager without a stand both give null here and skip only the stand.
void Zavrin2DX::sensorUpit(double value)
{
    if (StendAbstract* stand = m_manager ? m_manager->stand() : nullptr)
        stand->setUpit(value);
    emit UpitMeter(value);
}

void Zavrin2DX::sensorIpit(double value)
{
    if (StendAbstract* stand = m_manager ? m_manager->stand() : nullptr)
        stand->setIpit(value);
    emit IpitMeter(value);
}

void Zavrin2DX::meterMic(double value)
{
    emit micMeter(0, 0, value);
}

void Zavrin2DX::emitAllSignals()
{
    if (!components(__PRETTY_FUNCTION__))
        return;
    emit changedSampleRate(m_functions->getCurrentSampleRateRX());
    // The argument is ignored: the slot reads both offsets from the options boxes and announces
    // them.
    changedDigOffset(0);
    m_trxEnable->emitStates();
}

void Zavrin2DX::writeIQ(bool state, int channel)
{
    // The sign is tested before the cast to size_t below, where -1 would become a huge index.
    if (channel < 0 || channel >= static_cast<int>(m_iqFiles.size()))
        return;
    if (!components(__PRETTY_FUNCTION__))
        return;
    const tq::memory::safe_ptr<tq::file::IQFile>& writer = m_iqFiles[static_cast<std::size_t>(channel)];
    // A recording outlives stop() and close(); its end is taken in any state, or a closed
    // device could never end it.
    if (!state) {
        writer.get_for_write()->close();
        return;
    }
    // A start needs the device both opened and started; otherwise the host is told at once that
    // the channel is not recording, with no message box.
    if (!m_control->isOpened() || !m_control->isStarted()) {
        emit sWriteIQ(false, channel);
        return;
    }
    // A second start would be refused by the writer and reported as a failure while the
    // running recording goes on.
    if (writer.get_for_read()->isOpen())
        return;
    IQRecorderConfigure* settings = m_bridge->iqRecorderConfigure();
    if (settings) {
        // The format is set before the file is opened. A missing settings object and a failed open
        // both fall through to the one failure report below.
        writer.get_for_write()->setFormat(settings->format());
        if (writer.get_for_write()->open(settings->fileName(name())))
            return;
    } else {
        qWarning().noquote() << __PRETTY_FUNCTION__ << "the host gives no IQ recording settings";
    }
    // The signal goes first because the message box blocks until the user closes it, and the host
    // would show a running recording all that time.
    emit sWriteIQ(false, channel);
    QMessageBox::warning(boxParent(), QApplication::applicationName(), tr("Failed to open IQ file for write!"));
}

void Zavrin2DX::setVoicePlayPanel(uint receiver, bool state)
{
    setVoicePlay(receiver, state);
}

void Zavrin2DX::setVoicePlay(uint receiver, bool state)
{
    switchVoice(m_voices, receiver, state, &voiceRecorder::isRec, &voiceRecorder::onPlay,
        [this, receiver] { emit sVoicePlay(receiver, false); });
}

void Zavrin2DX::setVoiceRec(uint receiver, bool state)
{
    switchVoice(m_voices, receiver, state, &voiceRecorder::isPlay, &voiceRecorder::onRec,
        [this, receiver] { emit sVoiceRec(receiver, false); });
}
