// Transmit on the transceiver: MOX and TUNE with everything that switches beside them, drive
// and tune drive, VOX by channel, the CW break-in switch, the key, the delays and the voice
// player's state.
#include "Control.h"

#include <QCheckBox>
#include <QDebug>
#include <QPushButton>
#include <QSignalBlocker>
#include <QtEndian>

#include <algorithm>
#include <cmath>

#include <spdlog/spdlog.h>

#include "Control/device/ControlPayloads.h"
#include "Control/driver/DevCmdCode.h"
#include "Control/driver/Stream/StreamZavrin2.h"
#include "Control/driver/UdpCmd2.h"
#include "Control/trx/MonControl.h"
#include "Control/trx/TrxControl.h"
#include "Dsp/hub/Dsp.h"

namespace
{
// The key word's bits: 8 is a plain key-down, 1 a dash and 2 a dot, so dash and dot together make
// 3 and a word of 0 is key-up.
constexpr quint32 kKeyDown = 1u << 3;
constexpr quint32 kDash = 1u << 0;
constexpr quint32 kDot = 1u << 1;
constexpr double kFullDrive = 255.0;

const char* text(bool on)
{
    return on ? "true" : "false";
}

// The drive byte of a percent: 0..255, whatever the host hands over.
quint32 driveByte(int percent)
{
    // Truncated, not rounded: 50 percent gives 127.5 and sends 127. The clamp comes before the
    // conversion because a negative double does not fit an unsigned type: -5 percent ends at 0,
    // 120 percent at 255.
    const double v = std::trunc(double(percent) / 100.0 * kFullDrive);
    return quint32(std::clamp(v, 0.0, kFullDrive));
}

// A negative number stands for no transceiver; channel 0 takes its place so the antenna and drive
// calls get a usable index.
unsigned int channelOrFirst(int transceiver)
{
    return transceiver < 0 ? 0u : unsigned(transceiver);
}
} // namespace

bool ControlZavrin2::sendTrxMode(bool on)
{
    // Recorded before sending, so repeatUnanswered() can compare an unanswered request with the
    // latest order.
    trxModeSent = on;
    return sendNoWait(devcmd::request32(DevCmdCode::TrxMode, on ? 1 : 0));
}

bool ControlZavrin2::sendKey(quint32 word)
{
    keyWordSent = word;
    return sendNoWait(devcmd::request32(DevCmdCode::Keyer, word));
}

// Reads the command code at byte 2 and the data word at byte 18 back out of a request, which must
// hold at least 22 bytes. Only a zero word is repeated, that is a return to receive or a key-up;
// an order to transmit is not sent again late.
void ControlZavrin2::repeatUnanswered(const QByteArray& request)
{
    constexpr int kWordAt = 18;
    if (!opened || request.size() < kWordAt + 4)
        return;
    const auto* bytes = reinterpret_cast<const uchar*>(request.constData());
    const quint16 code = qFromLittleEndian<quint16>(bytes + 2);
    if (qFromLittleEndian<quint32>(bytes + kWordAt) != 0)
        return;
    // The last mode sent must still be receive: had MOX come on since, repeating the old 0 would
    // end the new transmission. The key-up below is checked the same way.
    if (code == quint16(DevCmdCode::TrxMode) && !trxModeSent) {
        qWarning() << __PRETTY_FUNCTION__ << ": the transceiver did not answer the return to receive; sending it again";
        sendTrxMode(false);
    } else if (code == quint16(DevCmdCode::Keyer) && keyWordSent.load() == 0) {
        qWarning() << __PRETTY_FUNCTION__ << ": the transceiver did not answer the key-up; sending it again";
        sendKey(0);
    }
}

void ControlZavrin2::restoreAtuState(double hz)
{
    // The memory is set by whole hertz, 7100000.9 becoming 7100000. Callers read atuMemory.param()
    // after this call, so it has to come first.
    atuMemory.setFrequency(static_cast<long long>(std::trunc(hz)));
}

// On the way to transmit, antenna, drive and PA are set before the mode command goes out. If that
// command can't be sent, the method stops there and the antenna, frequency and tuner steps after
// it are skipped.
void ControlZavrin2::setMox(bool state)
{
    const int moxTrx = trxControl->txTranceiver();
    const unsigned int t = channelOrFirst(moxTrx);
    if (state) {
        setTxAnt(int(t));
        // Forced because the device may still hold a tune drive: setToneDrive() sends through the
        // same Drive command, and an unchanged percent would otherwise send nothing.
        setDrive(int(std::trunc(trxControl->drive(t))), true);
        setPA(pa, true);
    }
    spdlog::debug("{} {} : ({})", __PRETTY_FUNCTION__, __LINE__, text(state));
    dsp->setRxTxMode(state, true);
    stream->setTrxMode(state);
    if (state)
        stream->resetTxCnt();
    else
        stream->resetRxCnt();
    monControl->setTrxMode(state);
    const PaDefenderContext::Mode mode = state ? PaDefenderContext::Mox : PaDefenderContext::Receive;
    if (moxTrx >= 0)
        paDefender.setMode(unsigned(moxTrx), mode);
    else
        paDefender.setMode(mode);
    if (!sendTrxMode(state)) {
        qWarning() << "Zavrin2::setRxTxMode(" << text(state) << "): Can't set trx mode!";
        return;
    }
    if (!state) {
        setRxAnt(0);
        return;
    }
    const double hz = trxControl->currentTxFreq();
    setTxFreq(hz);
    restoreAtuState(hz);
    // With nothing stored for this frequency a default ATU_STATE is written, rather than leaving
    // the previous one in place.
    if (atu.isOpen())
        writeAtuParam(atuMemory.param().value_or(ATU_STATE {}));
}

void ControlZavrin2::setTone(bool state)
{
    // Must change first: setToneDrive() sends only while tone is true and setDrive() only while it
    // is false, and both are called below.
    tone = state;
    const unsigned int t = channelOrFirst(trxControl->txToneTranceiver());
    if (state) {
        setTxAnt(int(t));
        setToneDrive(int(std::trunc(trxControl->tuneDrive(t))), true);
        setPA(pa, true);
    } else {
        atu.terminate();
    }
    dsp->setRxTxMode(state, true);
    dsp->setTxToneMode(state);
    spdlog::debug("{} {} : ({})", __PRETTY_FUNCTION__, __LINE__, text(state));
    if (state)
        stream->resetTxCnt();
    else
        stream->resetRxCnt();
    if (!atu.isOpen()) {
        // The tune transceiver, whose tune drive the protection lowers and gives back: a pure
        // TUNE has no MOX transceiver. At the end of TUNE there is none either, and the
        // protection keeps the one it was given.
        const int toneTrx = trxControl->txToneTranceiver();
        const PaDefenderContext::Mode mode = state ? PaDefenderContext::Tune : PaDefenderContext::Receive;
        if (toneTrx >= 0)
            paDefender.setMode(unsigned(toneTrx), mode);
        else
            paDefender.setMode(mode);
    }
    if (!sendTrxMode(state))
        return;
    stream->setTrxMode(state);
    if (!state) {
        setPA(pa, true);
        // Puts the normal drive back in place of the tune drive; tone is already false, so
        // setDrive() does send it.
        setDrive(drive, true);
        setRxAnt(0);
    }
    const double hz = trxControl->currentTxFreq();
    setTxFreq(hz);
    restoreAtuState(hz);
    if (!state)
        return;
    if (atu.isOpen())
        atu.start(t);
    else if (pbAtuInfo->isVisible())
        writeAtuParam(atuMemory.param().value_or(ATU_STATE {}));
}

bool ControlZavrin2::setTone(unsigned int transceiver, bool on)
{
    if (!opened)
        return false;
    if (on == tone)
        return true;
    tone = on;
    toneTransceiver = on ? transceiver : 0;
    // With tone just set this sends the stored tune drive; when switching off, setToneDrive()
    // returns before sending.
    setToneDrive(toneDrive, true);
    dsp->setRxTxMode(false, true);
    dsp->setTxToneMode(tone);
    if (on)
        setPA(pa, true);
    sendTrxMode(on);
    if (on) {
        stream->resetTxCnt();
    } else {
        stream->resetRxCnt();
        setPA(pa, true);
    }
    return true;
}

void ControlZavrin2::setDrive(int percent, bool force)
{
    if (percent == drive && !force)
        return;
    // Stored even when the device is closed or TUNE is running, so that a later forced call can
    // send it.
    drive = percent;
    if (!opened || tone)
        return;
    const quint32 v = driveByte(percent);
    paDefender.setDrive(float(v / kFullDrive));
    spdlog::debug("{} {} : ({}, {})", __PRETTY_FUNCTION__, __LINE__, v, force);
    sendNoWait(devcmd::request32(DevCmdCode::Drive, v));
}

void ControlZavrin2::setToneDrive(int percent, bool force)
{
    if (percent == toneDrive && !force)
        return;
    toneDrive = percent;
    if (!opened || !tone)
        return;
    // The tuner gets the plain fraction, 0.5 for 50 percent, while the protection below gets the
    // byte really sent: 127 / 255, about 0.498.
    atu.setDrive(float(std::clamp(percent * 0.01, 0.0, 1.0)));
    const quint32 v = driveByte(toneDrive);
    spdlog::debug("{} {} : ({}, {})", __PRETTY_FUNCTION__, __LINE__, v, force);
    paDefender.setTuneDrive(float(v / kFullDrive));
    sendNoWait(devcmd::request32(DevCmdCode::Drive, v));
}

void ControlZavrin2::changedEnablePaInTone(bool)
{
    if (opened && tone)
        setPA(pa, true);
}

void ControlZavrin2::setVoxEnable(unsigned int channel, bool on)
{
    trxControl->setVoxAvalible(channel, on);
    // The device follows the combined answer for the channels, not the flag of the one just
    // changed.
    const bool any = trxControl->voxAvalible();
    setVoxEnable(any);
    // The box only shows the result: its own slot would hand its state to every channel.
    const QSignalBlocker quiet(chbVoxEnable);
    chbVoxEnable->setChecked(any);
}

void ControlZavrin2::setCwBreakInDisable(bool disable)
{
    if (!opened)
        return;
    setDrive(drive, true);
    if (!sendNoWait(devcmd::request(DevCmdCode::CwParam, controlpayload::cwBreakIn(cwBlock, disable))))
        qWarning() << "ControlZavrin2::setCwParam(): Can't set cw param!";
}

// The two forms without a transmitter run on the host's timer thread as well: they read only
// the open flag and leave the rest to the channel, which locks its own queue.
void ControlZavrin2::setKeyer(bool state)
{
    if (opened && !sendKey(state ? kKeyDown : 0u))
        qWarning() << "ControlZavrin2::setKeyer(bool): Can't set key!";
}

void ControlZavrin2::setKeyer(bool dash, bool dot)
{
    if (opened && !sendKey((dash ? kDash : 0u) | (dot ? kDot : 0u)))
        qWarning() << "ControlZavrin2::setKeyer(bool, bool): Can't set key!";
}

void ControlZavrin2::setKeyer(unsigned int transmitter, bool state)
{
    // The transmitter number only decides whether the call is accepted: with one receiver just 0
    // passes, and the key word does not carry the number.
    if (!opened || (transmitter != 0 && receivers == 1))
        return;
    setDrive(drive, true);
    if (!sendKey(state ? kKeyDown : 0u))
        qWarning() << "ControlZavrin2::setKeyer(uint, bool): Can't set key!";
}

void ControlZavrin2::setKeyer(unsigned int transmitter, bool dash, bool dot)
{
    if (!opened || (transmitter != 0 && receivers == 1))
        return;
    if (!sendKey((dash ? kDash : 0u) | (dot ? kDot : 0u)))
        qWarning() << "ControlZavrin2::setKeyer(uint, bool, bool): Can't set key!";
}

void ControlZavrin2::changedRxToTxDelay(int value)
{
    if (rxToTxDelay == value)
        return;
    rxToTxDelay = value;
    dsp->setRxToTxDelay(value);
}

void ControlZavrin2::changedTxToRxDelay(int value)
{
    if (txToRxDelay == value)
        return;
    txToRxDelay = value;
    trxControl->setTimeoutTxToRx(value);
}

void ControlZavrin2::onMoxChacked(uint, bool state)
{
    stream->setTrxMode(state);
}

void ControlZavrin2::setVoicePlaying(uint receiver, bool state)
{
    // The range check comes first, as at() must not see an index above 1.
    if (receiver > 1 || voicePlaying.at(int(receiver)) == state)
        return;
    voicePlaying[int(receiver)] = state;
    // Reports whether either receiver plays: if both play and receiver 0 stops, the signal still
    // carries true.
    emit dsp->sTxVoicePlaying(voicePlaying.contains(true));
}
