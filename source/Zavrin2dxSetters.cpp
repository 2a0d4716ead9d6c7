// The host's setters: each forwarded to the component that owns the matter, with the root's
// few decisions (frequencies held while transmitting, the wide receive filter, the transmit
// band-filter edges, the DIG boxes following the receive filter, PTT routing by source and
// permission, the microphone mirrored to the other transmitter).
#include <QCheckBox>
#include <QDebug>
#include <QSpinBox>

#include <algorithm>
#include <cmath>

#include "Control/audio/MicrophoneZavrin2.h"
#include "Control/device/Control.h"
#include "Control/trx/MonControl.h"
#include "Control/trx/TrxControl.h"
#include "Control/trx/TrxEnableControl.h"
#include "Dsp/hub/Dsp.h"
#include "Options/Options.h"
#include "Zavrin2dx.h"
#include "interfaces/DeviceManagerAbstract.h"

namespace
{
// Serves both as the bound outOfRange checks against and as the count of the loops over receivers
// and transmitters.
constexpr unsigned int kTransceivers = 2;
constexpr unsigned int kChannels = 2;
// Receiver 0 above this frequency uses the band scope's upper zone; exactly at it the lower.
constexpr double kZoneEdgeHz = 80000000.0;
// setMicId compares against this number: equal takes the voice threshold from the options, higher
// takes it from the Dsp, lower leaves the threshold as it is.
constexpr unsigned int kPcMicrophone = 2;
constexpr unsigned int kChannelB = 1;

// The edges of a receive filter as the transmit boxes hold them: whole hertz toward zero.
int boxHz(double hz)
{
    // The sign is dropped first, then the fraction: -2700.9 gives 2700.
    return static_cast<int>(std::trunc(std::fabs(hz)));
}
// The DIG transmit boxes hold a receive filter's edges as positive audio frequencies: DIGL's
// lower box the upper edge's distance from the carrier, DIGU's the lower edge's.
void copyFilterToDigBoxes(Ui_Options& ui, DeviceFunctionsAbstract::Mode mode, double low, double high)
{
    // A DIGL filter of -3000 to -300 puts 300 in the lower box and 3000 in the higher, so the
    // edges swap. A DIGU filter of 300 to 3000 keeps its order. The else branch takes every mode
    // but DIGL, so callers must pass only these two.
    if (mode == DeviceFunctionsAbstract::DIGL) {
        ui.sbDspTxDiglFreqLow->setValue(boxHz(high));
        ui.sbDspTxDiglFreqHigh->setValue(boxHz(low));
    } else {
        ui.sbDspTxDiguFreqLow->setValue(boxHz(low));
        ui.sbDspTxDiguFreqHigh->setValue(boxHz(high));
    }
}

// Receiver 0, then 1: with both in the mode, receiver 1's filter is the one left in the boxes.
void syncDigBoxes(Ui_Options& ui, const DspZavrin2DX& hub, DeviceFunctionsAbstract::Mode mode)
{
    for (unsigned int r = 0; r < kTransceivers; ++r) {
        if (hub.mode(r) != mode)
            continue;
        // The filter of channel 0 stands for the receiver. If neither receiver is in the mode, the
        // boxes keep what they hold.
        const DspZavrin2DX::FilterBand band = hub.getBandFilter(r, 0);
        copyFilterToDigBoxes(ui, mode, band.low, band.high);
    }
}
// The host's numbers for a transceiver (receiver) and a channel: 0 and 1 each. A call with
// another one reaches no component, some of which would index past their tables with it;
// the host hears of it in one warning. A negative channel of setMute means no channel.
bool outOfRange(const char* function, long long transceiver, long long channel = 0)
{
    // Both the signed and the unsigned numbers of the setters fit in a long long unchanged: an int
    // of -1 stays negative and a uint of 4294967295 stays large, so both fail the test instead of
    // wrapping into range.
    const auto within = [](long long v, unsigned int n) { return v >= 0 && v < static_cast<long long>(n); };
    if (within(transceiver, kTransceivers) && within(channel, kChannels))
        return false;
    qWarning().noquote() << function << ": no transceiver" << transceiver << "with channel" << channel
                         << "(0 and 1 each); the call is ignored";
    return true;
}
} // namespace

// Ends in a bare return that the semicolon at the use completes, so it fits only functions
// returning void, and whatever follows it on the same line runs only when the components are
// ready. Setters that return bool write the check out.
#define ZV_ROOT_READY                                                                                        \
    if (!components(__PRETTY_FUNCTION__))                                                                     \
    return
// Ready, and the transceiver (and channel) numbers within the device's.
#define ZV_ROOT_READY_FOR(...)                                                                               \
    if (!components(__PRETTY_FUNCTION__) || outOfRange(__PRETTY_FUNCTION__, __VA_ARGS__))                     \
    return

void Zavrin2DX::setFftSize(uint value) { ZV_ROOT_READY; m_dsp->setSpectrumSize(value); }
void Zavrin2DX::setFftAveragingType(uint value) { ZV_ROOT_READY; m_dsp->setSpectrumAveragingType(value); }
void Zavrin2DX::setFftAveragingNum(uint value) { ZV_ROOT_READY; m_dsp->setSpectrumAveraging(value); }
void Zavrin2DX::setFftUpdateTime(uint value) { ZV_ROOT_READY; m_dsp->setSpectrumUpdateTime(value); }
void Zavrin2DX::setMainVolume(int value) { ZV_ROOT_READY; m_dsp->setMainVolume(value); }
void Zavrin2DX::setVolume(uint receiver, uint channel, int value) { ZV_ROOT_READY_FOR(receiver, channel); m_dsp->setVolume(receiver, channel, value); }
void Zavrin2DX::setBalance(uint receiver, uint channel, int value) { ZV_ROOT_READY_FOR(receiver, channel); m_dsp->setBalance(receiver, channel, value); }
// The clamp is for the range check alone: -1 is checked as channel 0, yet the Dsp receives -1 and
// with it the meaning of no channel.
void Zavrin2DX::setMute(uint receiver, int channel, bool state) { ZV_ROOT_READY_FOR(receiver, std::max(channel, 0)); m_dsp->setMute(receiver, channel, state); }
void Zavrin2DX::setAgcGain(uint receiver, uint channel, int value) { ZV_ROOT_READY_FOR(receiver, channel); m_dsp->setAgcGain(receiver, channel, value); }
void Zavrin2DX::setAgcMode(uint receiver, uint channel, uint value) { ZV_ROOT_READY_FOR(receiver, channel); m_dsp->setAgcMode(receiver, channel, value); }
void Zavrin2DX::setBin(uint receiver, bool state) { ZV_ROOT_READY_FOR(receiver); m_dsp->setBin(receiver, state); }
void Zavrin2DX::setNb1(uint receiver, bool state) { ZV_ROOT_READY_FOR(receiver); m_dsp->setNb1(receiver, state); }
void Zavrin2DX::setNb2(uint receiver, bool state) { ZV_ROOT_READY_FOR(receiver); m_dsp->setNb2(receiver, state); }
void Zavrin2DX::setNr(uint receiver, bool state) { ZV_ROOT_READY_FOR(receiver); m_dsp->setNr(receiver, state); }
void Zavrin2DX::setAnf(uint receiver, bool state) { ZV_ROOT_READY_FOR(receiver); m_dsp->setAnf(receiver, state); }
void Zavrin2DX::setEnableCTCSS(int tranceiver, bool state) { ZV_ROOT_READY_FOR(tranceiver); m_dsp->setEnableRxCTCSS(tranceiver, state); }
void Zavrin2DX::setToneCTCSS(int tranceiver, int index) { ZV_ROOT_READY_FOR(tranceiver); m_dsp->setToneRxCTCSS(tranceiver, index); }
void Zavrin2DX::setEnableTxCTCSS(int tranceiver, bool state) { ZV_ROOT_READY_FOR(tranceiver); m_dsp->setEnableTxCTCSS(tranceiver, state); }
void Zavrin2DX::setToneTxCTCSS(int tranceiver, int index) { ZV_ROOT_READY_FOR(tranceiver); m_dsp->setToneTxCTCSS(tranceiver, index); }
void Zavrin2DX::setCtcssLevel(int value) { ZV_ROOT_READY; m_dsp->setLevelCTCSS(value); }
void Zavrin2DX::setSqlEnable(uint receiver, uint channel, bool state) { ZV_ROOT_READY_FOR(receiver, channel); m_dsp->setSqlEnable(receiver, channel, state); }
void Zavrin2DX::setSqlValue(uint receiver, uint channel, int value) { ZV_ROOT_READY_FOR(receiver, channel); m_dsp->setSqlValue(receiver, channel, value); }
void Zavrin2DX::setEqualizerEnable(uint receiver, bool state) { ZV_ROOT_READY_FOR(receiver); m_dsp->setEqualizerEnable(receiver, state); }
void Zavrin2DX::setEqualizerGains(uint receiver, QList<int> values)
{
    ZV_ROOT_READY_FOR(receiver);
    // The list is copied into a vector as it came; its length is not checked here.
    m_dsp->setEqualizerGains(receiver, std::vector<int>(values.begin(), values.end()));
}
void Zavrin2DX::setWfmStereo(uint receiver, bool state) { ZV_ROOT_READY_FOR(receiver); m_dsp->setWfmStereo(receiver, state); }
void Zavrin2DX::setRit(uint receiver, uint channel, double value) { ZV_ROOT_READY_FOR(receiver, channel); m_dsp->setRit(receiver, channel, value); }
void Zavrin2DX::setBurstToneEnable(uint tranceiver, bool state) { ZV_ROOT_READY_FOR(tranceiver); m_dsp->setBurstToneEnable(tranceiver, state); }
// Only the frequency is used; the last parameter is ignored.
void Zavrin2DX::setBurstToneParam(uint tranceiver, double freq, double)
{
    ZV_ROOT_READY_FOR(tranceiver);
    m_dsp->setBurstToneFreq(tranceiver, freq);
}

// The answer is true even when the components are not ready, so it does not tell the host that the
// value was applied.
bool Zavrin2DX::setPreamp(uint val)
{
    if (components(__PRETTY_FUNCTION__))
        m_control->setPreamp(val, false);
    return true;
}

void Zavrin2DX::setPA(uint, bool state) { ZV_ROOT_READY; m_control->setPA(state, false); }
void Zavrin2DX::setGenTX(bool state) { ZV_ROOT_READY; m_trxEnable->setGenTX(state); }
void Zavrin2DX::setSplit(uint tranceiver, bool state) { ZV_ROOT_READY_FOR(tranceiver); m_trxEnable->setTxSplit(tranceiver, state); }
// The channel number is ignored: the offset is held for the receiver as a whole.
void Zavrin2DX::setXit(uint receiver, uint, double value) { ZV_ROOT_READY_FOR(receiver); m_trxEnable->setXit(receiver, value); }

bool Zavrin2DX::setTxFreq(int id, qulonglong)
{
    // The transmit frequency follows from what transmit permission holds.
    return id < static_cast<int>(kTransceivers);
}

void Zavrin2DX::setDownConverter(uint receiver, uint channel, double freq)
{
    ZV_ROOT_READY_FOR(receiver, channel);
    // Transmit permission, the Dsp and the Control each get the offset, so a change to this setter
    // must keep all three informed or they work with different frequencies.
    m_trxEnable->setIfFreq(receiver, channel, freq);
    m_dsp->setDownConvert(receiver, channel, freq);
    m_control->setDownConverter(receiver, channel, freq);
}

void Zavrin2DX::receiverChannelEnable(uint receiver, uint channel, bool state)
{
    ZV_ROOT_READY_FOR(receiver, channel);
    // Only the second channel has a switch here; a call for channel 0 changes nothing.
    if (channel == kChannelB)
        m_dsp->setVfoBEnable(receiver, state);
}

bool Zavrin2DX::setMonEnable(bool val)
{
    if (components(__PRETTY_FUNCTION__))
        m_monControl->setMonEnable(val);
    return true;
}

bool Zavrin2DX::setMonValue(int val)
{
    // The level goes to both the Dsp and the Control, and the host hears true in either case.
    if (components(__PRETTY_FUNCTION__)) {
        m_dsp->setMonitorValue(static_cast<double>(val));
        m_control->setMonValue(val, false);
    }
    return true;
}

void Zavrin2DX::setMonEnableInSsbForVac(bool state) { ZV_ROOT_READY; m_monControl->setAlwaysEnabledMonSsbVac(state); }
void Zavrin2DX::setMonEnableInSsbForVoiceRecorder(bool state)
{
    ZV_ROOT_READY;
    m_monControl->setAlwaysEnabledMonVoiceRecorder(state);
}

bool Zavrin2DX::setDrive(uint transmitter, uint val)
{
    if (components(__PRETTY_FUNCTION__) && !outOfRange(__PRETTY_FUNCTION__, transmitter)) {
        m_trxControl->setDrive(transmitter, static_cast<float>(val));
        // The Control gets no transmitter number, so it holds the last drive set, whichever of the
        // two transmitters it was meant for.
        m_control->setDrive(static_cast<int>(val), false);
    }
    return true;
}

void Zavrin2DX::setVoxEnable(uint, bool state) { ZV_ROOT_READY; m_options->setVoxEnable(state); }

void Zavrin2DX::setTonMode(uint tranceiver, uint ptt, bool state)
{
    ZV_ROOT_READY_FOR(tranceiver);
    // A tone request from a source other than 0 is dropped without a warning.
    if (ptt == 0)
        m_trxControl->setTone_GUI(tranceiver, state);
}

void Zavrin2DX::setKeyer(uint transmitter, uint src, bool state)
{
    ZV_ROOT_READY_FOR(transmitter);
    // Source 2 is routed to the CAT input and source 1 to the ECoder one; other numbers, 0 among
    // them, do nothing.
    if (src == 2)
        m_trxControl->setKeyer_CAT(transmitter, state);
    else if (src == 1)
        m_trxControl->setKeyer_ECoder(transmitter, state);
}

// The same routing by source as the overload above, with dash and dot passed as separate contacts.
void Zavrin2DX::setKeyer(uint transmitter, uint src, bool dash, bool dot)
{
    ZV_ROOT_READY_FOR(transmitter);
    if (src == 2)
        m_trxControl->setKeyer_CAT(transmitter, dash, dot);
    else if (src == 1)
        m_trxControl->setKeyer_ECoder(transmitter, dash, dot);
}

void Zavrin2DX::writeSettings(QSettings* pS)
{
    ZV_ROOT_READY;
    // The options are written before the Control, into the same settings object; readSettings
    // takes them in the same order.
    m_options->writeSettings(pS);
    m_control->writeSettings(pS);
}

void Zavrin2DX::readSettings(QSettings* pS)
{
    ZV_ROOT_READY;
    m_options->readSettings(pS);
    m_control->readSettings(pS);
    // These values come from the options boxes, so the options must have been read first; moved
    // above that, the lines would pass on the offsets from before the load.
    m_trxControl->setDigLOffset(m_options->ui.sbDspDiglOffset->value());
    m_trxControl->setDigUOffset(m_options->ui.sbDspDiguOffset->value());
}

// A profile covers the options alone; the Control takes part only in the settings.
void Zavrin2DX::writeProfile(QSettings* pS) { ZV_ROOT_READY; m_options->writeProfile(pS); }
void Zavrin2DX::readProfile(QSettings* pS) { ZV_ROOT_READY; m_options->readProfile(pS); }

// With the automatic box checked the Control decides, otherwise the filter's own box does. There
// is no readiness check here, so callers must have made it. The signal comes after the flag is
// stored, so a directly connected listener reads the new value.
void Zavrin2DX::wideFilterRule()
{
    const Ui_Options& ui = m_options->ui;
    m_functions->m_useLpf = ui.chbAuto->isChecked() ? m_control->isUseLpf() : ui.chbLpf->isChecked();
    emit updatePreamp();
}

bool Zavrin2DX::setRxFreq(int id, double freq)
{
    if (outOfRange(__PRETTY_FUNCTION__, id))
        return false;
    if (!components(__PRETTY_FUNCTION__))
        return false;
    // While transmitting or sending a tone the call is answered true but the frequency is not
    // kept, so the host has to send it again afterwards.
    if (m_trxControl->isMox() || m_trxControl->isTone())
        return true;
    const auto rx = static_cast<unsigned int>(id);
    // Both channels of the receiver share its one centre frequency, so permission is told for 0
    // and 1 alike.
    m_trxEnable->setDdsFreq(rx, 0, freq);
    m_trxEnable->setDdsFreq(rx, 1, freq);
    m_control->setRxDdsFreq(rx, freq, false);
    m_dsp->setDds(rx, freq);
    // The receiver's IQ file is told too, whether or not a recording is running. The list's length
    // is checked because it need not match the number of receivers.
    if (rx < m_iqFiles.size())
        m_iqFiles[rx].get_for_write()->setFrequency(freq);
    // Only receiver 0 moves the zone: 80000000 Hz gives 0 and 80000001 Hz gives 1. The band
    // scope's parameters are updated only when setZone returns true, and for receiver 1 it is not
    // even called.
    if (rx == 0 && m_dsp->setZone(freq > kZoneEdgeHz ? 1 : 0))
        m_control->updateBandScopeParam();
    // Comes last, so that the Control already has the new frequency when it is asked about the
    // filter.
    wideFilterRule();
    return true;
}

void Zavrin2DX::setDspMode(uint receiver, uint channel, uint value)
{
    ZV_ROOT_READY_FOR(receiver, channel);
    const auto mode = static_cast<DeviceFunctionsAbstract::Mode>(value);
    m_trxControl->setModulation(receiver, mode);
    m_dsp->setMode(receiver, channel, mode, false);
    // Announced after the mode has reached both components, so that the edges sent out are those
    // of the new mode.
    emitTxBandFilters();
}

void Zavrin2DX::setBandFilterIf(uint receiver, uint channel, double low, double high)
{
    ZV_ROOT_READY_FOR(receiver, channel);
    m_dsp->setBandFilter(receiver, channel, low, high);
    Ui_Options& ui = m_options->ui;
    // The Dsp has the filter in any mode; the boxes follow only if the receiver's present mode has
    // its own synch box checked. With DIGU active and only the DIGL box checked, nothing is
    // copied.
    const DeviceFunctionsAbstract::Mode mode = m_dsp->mode(receiver);
    if ((ui.chbSynchDigl->isChecked() && mode == DeviceFunctionsAbstract::DIGL)
        || (ui.chbSynchDigu->isChecked() && mode == DeviceFunctionsAbstract::DIGU))
        copyFilterToDigBoxes(ui, mode, low, high);
}

// Switching on copies the present filter at once, without waiting for the next filter change;
// switching off leaves the boxes as they are. The state is not stored, since setBandFilterIf reads
// the check box itself.
void Zavrin2DX::setEnableSynchDigl(bool state)
{
    ZV_ROOT_READY;
    if (state)
        syncDigBoxes(m_options->ui, *m_dsp, DeviceFunctionsAbstract::DIGL);
}

void Zavrin2DX::setEnableSynchDigU(bool state)
{
    ZV_ROOT_READY;
    if (state)
        syncDigBoxes(m_options->ui, *m_dsp, DeviceFunctionsAbstract::DIGU);
}

// The argument is unused, so either box may trigger this and both offsets are sent. DIGL's is
// negated: boxes at 1500 and 1500 go out as -1500 and 1500.
void Zavrin2DX::changedDigOffset(int)
{
    ZV_ROOT_READY;
    const int digl = m_options->ui.sbDspDiglOffset->value();
    const int digu = m_options->ui.sbDspDiguOffset->value();
    m_dsp->changedDiglOffset(-digl);
    m_dsp->changedDiguOffset(digu);
    emit sDigOffset(-digl, digu);
}

// The state passed is not needed, since the rule reads the boxes again.
void Zavrin2DX::preampModeChanged(bool)
{
    ZV_ROOT_READY;
    wideFilterRule();
}

void Zavrin2DX::changedVoxEnable(bool state)
{
    ZV_ROOT_READY;
    m_trxControl->setVoxAvalible(state);
    // What is announced is read back from TrxControl for each transceiver after the change, not
    // taken from the argument.
    for (unsigned int t = 0; t < kTransceivers; ++t)
        emit txVoxEnable(t, m_trxControl->voxAvalible(t));
}

void Zavrin2DX::receiverEnabled(uint receiver, bool state)
{
    ZV_ROOT_READY_FOR(receiver);
    m_control->receiverEnabled(receiver, state);
    // Receiver 1 alone decides between one and two receivers. Switching receiver 0 off reaches the
    // Control but leaves the count at 1 or 2, so it is never set to 0.
    if (receiver == 1) {
        m_dsp->setMultiRx(state);
        m_trxControl->setReceivers(state ? 2 : 1);
    }
    wideFilterRule();
}

void Zavrin2DX::setBandScope(bool enable, qulonglong freq, uint decimate)
{
    ZV_ROOT_READY;
    m_dsp->setBandscopeEnable(enable);
    m_control->setBandScope(enable, freq, decimate, false);
    wideFilterRule();
}

void Zavrin2DX::setTrxMode(uint tranceiver, uint ptt, bool state)
{
    ZV_ROOT_READY_FOR(tranceiver);
    // A release always passes: a source must be able to let go of a transmit it no longer may hold.
    if (state && !m_trxEnable->isTxEnabled(tranceiver))
        return;
    TrxControl* trx = m_trxControl.get();
    // The number names the source of the request, and each has its own entry in TrxControl. Number
    // 6 goes to the Dsp instead, yet it passes the same permission test above. Higher numbers are
    // ignored.
    switch (ptt) {
    case 0:
        trx->setPtt_GUI(tranceiver, state);
        break;
    case 1:
        trx->setPtt_ECoder(tranceiver, state);
        break;
    case 2:
        trx->setPtt_COM(tranceiver, state);
        break;
    case 3:
        trx->setPtt_COM2(tranceiver, state);
        break;
    case 4:
        trx->setPtt_FootSw(tranceiver, state);
        break;
    case 5:
        trx->setPtt_ANY(tranceiver, state);
        break;
    case 6:
        m_dsp->setTxOnliMic(tranceiver, state);
        break;
    default:
        break;
    }
}

// Calls announce for each transmitter but the one named: 0 announces 1, 1 announces 0, and an
// index outside the range, such as 5, announces both.
template <typename Emit> void Zavrin2DX::mirrorToOtherTransmitters(uint transmitter, Emit announce)
{
    for (unsigned int t = 0; t < kTransceivers; ++t)
        if (transmitter != t)
            announce(t);
}

bool Zavrin2DX::setMicId(uint transmitter, uint value)
{
    // Announced before the readiness check, so the other transmitter's display follows even when
    // the components cannot take the value.
    mirrorToOtherTransmitters(transmitter, [&](unsigned int t) { emit txMicId(t, value); });
    if (!components(__PRETTY_FUNCTION__))
        return true;
    // No transmitter number is passed on: the choice of microphone holds for the whole device.
    m_dsp->setMicID(value);
    m_control->setMicId(value, false);
    MicrophoneZavrin2* mic = MicrophoneZavrin2::instance();
    mic->setMicrophone(static_cast<Microphone>(value));
    // The voice threshold is replaced only for 2 and above; for 0 and 1 the microphone object
    // keeps the one it had.
    if (value == kPcMicrophone)
        mic->setVoxThreshold(static_cast<int>(m_options->voxThreasholdPc()));
    else if (value > kPcMicrophone)
        mic->setVoxThreshold(static_cast<int>(m_dsp->pcVoxThreshold()));
    return true;
}

bool Zavrin2DX::setMicGain(uint transmitter, int db)
{
    // As with the microphone choice, the other transmitter is told first and regardless of
    // readiness, and one gain serves both.
    mirrorToOtherTransmitters(transmitter, [&](unsigned int t) { emit txMicValue(t, db); });
    if (components(__PRETTY_FUNCTION__))
        m_dsp->setMicAgcGain(db);
    return true;
}

bool Zavrin2DX::setToneDrive(uint transmitter, uint val)
{
    // Unlike the microphone setters, this one announces nothing while the components are not
    // ready.
    if (!components(__PRETTY_FUNCTION__))
        return true;
    m_trxControl->setTuneDrive(transmitter, static_cast<float>(val));
    // Announced as the transmitter's own value: once for 0 or 1, twice for a higher index.
    mirrorToOtherTransmitters(transmitter, [&](unsigned int) { emit txToneDrive(transmitter, val); });
    m_control->setToneDrive(static_cast<int>(val), false);
    return true;
}

void Zavrin2DX::setCwParam(SDR::CwParam const& param)
{
    // A repeated identical set ends here, so the Dsp and TrxControl are not disturbed by it.
    if (param == m_cwParam)
        return;
    m_cwParam = param;
    ZV_ROOT_READY;
    // The pitch is one value for the device, given to both receivers; TrxControl gets the whole
    // set.
    for (unsigned int r = 0; r < kTransceivers; ++r)
        m_dsp->setCwPitch(r, static_cast<double>(m_cwParam.pitch));
    m_trxControl->setCw(m_cwParam);
}

// Depends on the manager alone, so the choice is passed on without asking whether the components
// are ready; with no manager it is dropped.
void Zavrin2DX::setRxAntSw(int index)
{
    if (m_manager)
        m_manager->setRxAntSw(static_cast<uint>(index));
}

void Zavrin2DX::setTxAntSw(int index)
{
    if (m_manager)
        m_manager->setTxAntSw(static_cast<uint>(index));
}

#undef ZV_ROOT_READY_FOR
#undef ZV_ROOT_READY
