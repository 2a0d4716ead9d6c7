// The commands that carry the front end and the transmit settings to the transceiver. Each
// setter keeps its value so that the start sequence can send it again.
#include "Control.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QtEndian>

#include <spdlog/spdlog.h>

#include "Control/device/ControlPayloads.h"
#include "Control/device/DeviceFilterControl.h"
#include "Control/device/SwrMeterControl.h"
#include "Control/driver/CMDHDR.h"
#include "Control/driver/DevCmdCode.h"
#include "Control/driver/Stream/StreamZavrin2.h"
#include "Control/driver/UdpCmd2.h"
#include "Control/trx/TrxControl.h"
#include "Dsp/hub/Dsp.h"
#include "interfaces/AntennaSwitcherAbstract.h"
#include "interfaces/DeviceManagerAbstract.h"

namespace
{
// Senders that do not wait hand the channel this time-out: an unanswered request goes again
// after it.
constexpr int kNoWaitMs = 40;
constexpr int kPllStartMs = 300;
constexpr int kAdcModeMs = 200;
// The two limits serve different ends: above 60 MHz the VHF antenna selectors apply, while the LNA
// bit needs more than 80 MHz. A receiver at 70 MHz therefore uses the VHF antennas but sends no
// LNA bit.
constexpr double kVhfAntennaHz = 60e6;
constexpr double kVhfLnaHz = 80e6;
constexpr double kTuneOffsetHz = 700.0;
constexpr quint32 kVhfLnaBit = 0x80;
constexpr unsigned int kPreamps = 4;

// The antenna-switch code for (receive HF selector above 0) + 2 x (antenna number above 0).
constexpr quint32 kAntennaSwitchCodes[4] = { 1, 3, 2, 0 };
} // namespace

// Takes the request by value, so callers can hand over a temporary, and nothing the channel may
// write into it comes back to them.
bool ControlZavrin2::sendNoWait(QByteArray request)
{
    return cmd->Write(request, false, kNoWaitMs);
}

// The reply comes back in the caller's own array: getAdcMode(), paInfo() and atuInfo() parse
// request after a true result. Callers that need the original request must keep a copy.
bool ControlZavrin2::exchange(QByteArray& request, int timeoutMs)
{
    return cmd->Write(request, true, timeoutMs);
}

// Keeps the frequency even while the channel is closed; sendAfterStart() sends it later with force
// set. Returns hz on every path, including an index above 1 and a failed send, which only logs a
// warning.
double ControlZavrin2::setRxDdsFreq(unsigned int index, double hz, bool force)
{
    if (index > 1)
        return hz;
    // Stands before the unchanged test, so the filter control also hears a repeated frequency.
    filterControl->setRxFreq(index, 0, hz);
    // Must be read before rxFreq is overwritten, as both the unchanged test and the 80 MHz test
    // compare against it.
    const double old = rxFreq.at(int(index));
    if (old == hz && !force)
        return hz;
    // Receiver 1 does not count here, because setPreamp() takes the LNA bit from receiver 0's
    // frequency alone. A move from 70 to 90 MHz sets cross, one from 90 to 100 MHz does not.
    const bool cross = index == 0 && ((hz >= kVhfLnaHz) != (old >= kVhfLnaHz));
    rxFreq[int(index)] = hz;
    if (!opened)
        return hz;
    if (index == 0) {
        // Antennas are routed again only when receiver 0 passes 60 MHz, not on each tuning step.
        // The new frequency is already stored at this point, which routeAntenna() needs to pick
        // the right selectors.
        const bool vhf = hz > kVhfAntennaHz;
        if (vhf != vhfZone) {
            vhfZone = vhf;
            routeAntennas();
        }
    }
    if (!sendNoWait(devcmd::request(DevCmdCode::RxFreq, controlpayload::rxFreq(hz), index))) {
        qWarning() << "Zavrin2::setRxFreq(" << index << "," << hz << "): Can't set frequency!";
        return hz;
    }
    // Crossing 80 MHz changes what the LNA bit should say: the preamp goes again, forced, as an
    // unchanged index would send nothing.
    if (cross)
        setPreamp(preamp, true);
    return hz;
}

void ControlZavrin2::setTxFreq(double value)
{
    // The SWR meter gets the plain frequency, without the tone offset, and gets it even while the
    // channel is closed.
    swrMeter->setFreq(value);
    if (!opened)
        return;
    // While the tone is on the carrier is sent 700 Hz higher: 7100000 Hz goes out as 7100700 Hz.
    const double hz = tone ? value + kTuneOffsetHz : value;
    spdlog::debug("{} {} : ({})", __PRETTY_FUNCTION__, __LINE__, static_cast<long long>(hz));
    if (!sendNoWait(devcmd::request(DevCmdCode::TxFreq, controlpayload::txFreq(hz))))
        qWarning() << __PRETTY_FUNCTION__ << __LINE__ << "Can't set frequency!";
}

void ControlZavrin2::setPreamp(unsigned int index, bool force)
{
    if (index >= kPreamps)
        return;
    // An unchanged index is dropped unless forced. Changes that alter only the LNA bit, and the
    // start sequence, must pass force to get the word sent.
    if (index == preamp && !force)
        return;
    // Stored ahead of the open check, so an index chosen while the channel is closed goes out with
    // the next start.
    preamp = index;
    changedPreampCoeff(0.0);
    if (!opened) {
        qWarning() << "Zavrin2::setPreamp(): device isn't opened!";
        return;
    }
    // The index takes the low two bits and the LNA bit is added on top. Index 2 with the LNA on
    // gives 0x82 at 144 MHz and plain 2 at 14 MHz.
    const quint32 word = index | ((vhfLna && rxFreq.at(0) > kVhfLnaHz) ? kVhfLnaBit : 0u);
    if (!sendNoWait(devcmd::request32(DevCmdCode::Preamp, word)))
        qWarning() << "Zavrin2::setPreamp(" << index << "): Can't set preamp!";
}

// Chooses the path by priority: the MOX transceiver, then the tone transceiver, then receiver 0. A
// negative number from transmit/receive control counts as none.
void ControlZavrin2::routeAntennas()
{
    const int moxTrx = trxControl->txTranceiver();
    const int toneTrx = trxControl->txToneTranceiver();
    if (moxTrx >= 0)
        setTxAnt(moxTrx);
    else if (toneTrx >= 0)
        setTxAnt(toneTrx);
    else
        setRxAnt(0);
}

void ControlZavrin2::setRxAnt(int receiver)
{
    routeAntenna(receiver, false);
}

void ControlZavrin2::setTxAnt(int transceiver)
{
    routeAntenna(transceiver, true);
}

// Sends two commands in order, the path bits and then the antenna-switch code; a failure of the
// first skips the second. Without a host, an open channel or an antenna switcher it does nothing.
void ControlZavrin2::routeAntenna(int index, bool transmit)
{
    if (!manager || !opened || !manager->antennaSwitcher)
        return;
    AntennaSwitcherAbstract* switcher = manager->antennaSwitcher;
    // Only transmitting on transceiver 1 goes by receiver 1's frequency; the other cases go by
    // receiver 0's.
    const double hz = (transmit && index == 1) ? rxFreq.at(1) : rxFreq.at(0);
    // Read from the HF selector even when the frequency lies above 60 MHz, so that selector still
    // shapes the switch code there.
    const bool hfRx = cbRxHfAntSw->currentIndex() > 0;
    const bool antenna = switcher->switchState(unsigned(index)) > 0;
    bool rxBit = false;
    bool txBit = false;
    if (hz > kVhfAntennaHz) {
        rxBit = cbRxVhfAntSw->currentIndex() > 0;
        txBit = cbTxVhfAntSw->currentIndex() > 0;
    } else {
        // Entries 0 and 1 of the HF selector both leave this bit clear; hfRx is what tells them
        // apart, through the switch code.
        rxBit = cbRxHfAntSw->currentIndex() > 1;
        // For transmitting, the host's switcher names the transmit path itself.
        txBit = transmit ? switcher->switchState(unsigned(index)) > 1 : cbTxHfAntSw->currentIndex() > 1;
    }
    // Both public entries share this body, so the warnings name the entry that was called.
    const char* const signature
        = transmit ? "void ControlZavrin2::setTxAnt(int)" : "void ControlZavrin2::setRxAnt(int)";
    const int line = __LINE__;
    // Bit 0 is the receive path and bit 1 the transmit path: receive alone gives 1, transmit alone
    // 2, both 3.
    if (!sendNoWait(devcmd::request32(DevCmdCode::AntPath, quint32(rxBit) | (quint32(txBit) << 1)))) {
        qWarning() << signature << line << "Can't set ADCIN DACOUT!";
        return;
    }
    // With the receive selector at 1 and the antenna state at 0 the index is 1 and the code 3;
    // with both above 0 the index is 3 and the code 0.
    const quint32 code = kAntennaSwitchCodes[int(hfRx) + 2 * int(antenna)];
    if (!sendNoWait(devcmd::request32(DevCmdCode::AntSwitch, code)))
        qWarning() << signature << line << "Can't set ant switch!";
}

void ControlZavrin2::setDisableAudio(bool disabled)
{
    stream->setAudioDisabled(disabled);
    if (!sendNoWait(devcmd::request32(DevCmdCode::AudioDisable, disabled ? 1 : 0)))
        qWarning() << "ControlZavrin2::setDisableAudio(" << disabled << "): Can't set audio disable!";
}

// Sends no command itself: the filter control and the host take the setting, and the transceiver's
// own switch is set by setDevLpf().
void ControlZavrin2::setLpf(bool state)
{
    filterControl->setLpf(state);
    if (manager)
        manager->setWideFilter(state);
}

void ControlZavrin2::setDevLpf(bool state)
{
    if (!opened)
        return;
    if (!sendNoWait(devcmd::request32(DevCmdCode::Lpf, state ? 1 : 0)))
        qWarning() << "ControlZavrin2::setUseLpf(" << state << "): Can't set LPF!";
}

// Unlike setPll(), this neither tells the host nor restarts streaming, as it runs inside the
// start. It waits up to 300 ms for the reply, and a failure only logs, so the start goes on.
void ControlZavrin2::setPllforStart(bool state)
{
    QByteArray request = devcmd::request32(DevCmdCode::Pll, state ? 1 : 0);
    if (!exchange(request, kPllStartMs))
        qWarning() << "ControlZavrin2::setPll(" << state << "): Can't set ref!";
}

void ControlZavrin2::setBandScope(bool enable, quint64 hz, unsigned int parameter, bool force)
{
    if (enable == bandScopeEnable && hz == bandScopeFreq && parameter == bandScopeParam && !force)
        return;
    // Compares with the parameter last sent, narrowed to 8 bits the way it is sent, so old band
    // scope data is cleared only when the transceiver's parameter will differ.
    if (quint8(parameter) != bandScopeSent.parameter)
        dsp->clearBandScope();
    bandScopeEnable = enable;
    bandScopeFreq = hz;
    bandScopeParam = parameter;
    filterControl->setBandScopeEnable(enable);
    if (!opened)
        return;
    // This record changes only while the channel is open. isUseLpf() reads its enable field, so a
    // band scope merely wished for while closed does not count there.
    bandScopeSent.enable = enable ? 1 : 0;
    bandScopeSent.parameter = quint8(parameter);
    bandScopeSent.reserved = 0;
    // Kept in 0.1 Hz, so 7100000 Hz is stored as 71000000. The payload builder does its own
    // scaling and must be given plain hz.
    bandScopeSent.frequency = hz * 10;
    if (!sendNoWait(
            devcmd::request(DevCmdCode::BandScope, controlpayload::bandScope(enable, quint8(parameter), hz))))
        qWarning() << "Zavrin2::setBandScope(): Can't set bandScope param!";
}

void ControlZavrin2::setExtCtrl(QVector<quint8> values)
{
    // Kept even while closed; offExtCtrl() takes the number of bytes to clear from it.
    extState = values;
    if (!opened)
        return;
    const QByteArray payload(reinterpret_cast<const char*>(extState.constData()), extState.size());
    if (!sendNoWait(devcmd::request(DevCmdCode::ExtCtrl, payload)))
        qWarning() << "ControlZavrin2::setExtCtrl(): Can't set ExtCtrl!";
}

void ControlZavrin2::offExtCtrl()
{
    if (!opened)
        return;
    // Sends as many zero bytes as the last state had values and leaves extState itself unchanged.
    if (!sendNoWait(devcmd::request(DevCmdCode::ExtCtrl, QByteArray(extState.size(), '\0'))))
        qWarning() << "ControlZavrin2::setExtCtrl(): Can't set ExtCtrl!";
}

ControlZavrin2::AdcMode ControlZavrin2::getAdcMode(bool* ok)
{
    // Cleared first, so every early return below reports failure together with a default AdcMode.
    if (ok)
        *ok = false;
    AdcMode mode;
    if (!opened)
        return mode;
    QByteArray request = devcmd::request(DevCmdCode::AdcMode);
    quint32 word = 0;
    if (!exchange(request, kAdcModeMs) || !controlpayload::adcModeWord(request, word))
        return mode;
    // The bit order must match setAdcMode(): a word of 5 means dither and pga on, random and
    // bypass off.
    mode.dither = word & 1u;
    mode.random = word & 2u;
    mode.pga = word & 4u;
    mode.bypass = word & 8u;
    if (ok)
        *ok = true;
    return mode;
}

void ControlZavrin2::setMicId(unsigned int id, bool force)
{
    // micId holds the choice whatever it is, sentMicId only ids below 2. Going from 1 to 3 and
    // back to 1 sends nothing, as the transceiver's id is still 1.
    micId = id;
    // Ids from 2 on are the computer's own sources: nothing for the transceiver.
    if (id >= 2 || (id == sentMicId && !force))
        return;
    sentMicId = id;
    if (opened && !sendNoWait(devcmd::request32(DevCmdCode::MicId, id)))
        qWarning() << "Zavrin2::setMic(" << id << "): Can't set mic id!";
}

void ControlZavrin2::setMonValue(int level, bool force)
{
    if (level == monValue && !force)
        return;
    // Kept unscaled; controlpayload::monValue() scales it for each send.
    monValue = level;
    if (opened)
        sendNoWait(devcmd::request32(DevCmdCode::MonValue, controlpayload::monValue(level)));
}

void ControlZavrin2::changeMonEnable(bool state)
{
    if (opened)
        sendNoWait(devcmd::request32(DevCmdCode::MonEnable, state ? 1 : 0));
}

void ControlZavrin2::setPA(bool on, bool force)
{
    if (on == pa && !force)
        return;
    pa = on;
    if (!opened)
        return;
    // During a tone, on is sent as 0 unless the check box permits the PA there. pa keeps the wish
    // rather than the word sent, so after a change of tone alone a call needs force to send again.
    const bool send = on && (!tone || chbEnablePaInTone->isChecked());
    sendNoWait(devcmd::request32(DevCmdCode::PaEnable, send ? 1 : 0));
}

void ControlZavrin2::setVoxEnable(bool state)
{
    // Transmit/receive control is told only when the check box's own signal runs this slot. The
    // direct call from sendAfterStart() just repeats the state to the transceiver.
    if (sender() != nullptr && sender() == chbVoxEnable)
        trxControl->setVoxAvalible(state);
    if (opened)
        sendNoWait(devcmd::request32(DevCmdCode::VoxEnable, state ? 1 : 0));
}

// The argument is ignored because both microphones travel in one payload: either box changing
// sends both values, and the start sequence can pass 0.0.
void ControlZavrin2::changedVoxThreshold(double)
{
    if (!opened)
        return;
    const QByteArray payload
        = controlpayload::voxThresholds(sbVoxThresholdMic1->value(), sbVoxThresholdMic2->value());
    if (!sendNoWait(devcmd::request(DevCmdCode::VoxThreshold, payload)))
        qWarning() << "ControlZavrin2::changedVoxThreshold(): Can't set threshold!";
}

void ControlZavrin2::setCw(SDR::CwParam param)
{
    if (!opened)
        return;
    spdlog::debug("{} {} : ({}, {})", "void ControlZavrin2::setCw(SDR::CwParam)", __LINE__,
        std::string("cw enable: ") + (param.enable ? "true" : "false"),
        std::string(", breakIN: ") + (param.breakIn ? "true" : "false"));
    sendNoWait(devcmd::request(DevCmdCode::CwParam, controlpayload::cw(param)));
}
