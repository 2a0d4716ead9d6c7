// Open, start and stop of the transceiver, with the boot-loader check, the firmware-version
// gate and the controller checks, the main firmware update and the availability probe.
#include "Control.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QHostAddress>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtEndian>

#include "Control/Updater2/FirmwareUpdater.h"
#include "Control/device/ControlPayloads.h"
#include "Control/device/DeviceFilterControl.h"
#include "Control/driver/DevCmdCode.h"
#include "Control/driver/Stream/StreamZavrin2.h"
#include "Control/driver/UdpCmd2.h"
#include "Control/driver/sdr2_header.h"
#include "Control/trx/MonControl.h"
#include "Control/trx/TrxControl.h"
#include "Control/trx/TrxEnableControl.h"
#include "Dsp/hub/Dsp.h"
#include "interfaces/DeviceManagerAbstract.h"
#include "interfaces/SensorsAbstract.h"
#include "interfaces/Zavrin2Address.h"

namespace
{
constexpr int kInfoGateMs = 300;
constexpr int kInfoProbeMs = 200;
constexpr int kBootProbeMs = 20;
const QString kPaImage = QStringLiteral(":/Zivrin2DX/pa.mcu");
const QString kAtuImage = QStringLiteral(":/Zivrin2DX/atu.mcu");
// PA firmware older than this is updated before the start goes on.
constexpr quint8 kPaMinimumVersion = 13;
// An id of 255 in a valid block means there is no tuner, which is a different case from a query
// that got no answer.
constexpr quint8 kNoTuner = 255;
} // namespace

void ControlZavrin2::Open(bool on)
{
    if (on == opened)
        return;
    if (!on && (trxControl->isMox() || trxControl->isTone())) {
        // Nothing transmits over a closed link: transmit/receive control, the hub, the stream
        // and the transceiver all go back to receive, with the key up, while the channel can
        // still carry the commands. The host hears mox(false) from transmit/receive control.
        trxControl->forceToRx();
    }
    if (!on && trxModeSent) {
        // A close without a stop (the host's, or the stream falling silent) must not leave the
        // transceiver transmitting: it goes back to receive with the key up, without waiting.
        sendTrxMode(false);
        sendKey(0);
    }
    // Set ahead of the connection attempt and taken back below if that fails, so callers must test
    // opened after Open(true).
    opened = on;
    // Cleared on opening and closing alike, so a paddle held at that moment does not carry over
    // into the next session.
    dash = false;
    dot = false;
    if (!on) {
        if (stream->isOpen())
            stream->close();
        if (cmd->isOpen())
            cmd->Close();
        paDefender.close();
        return;
    }
    const quint16 port = quint16(sbPort->value());
    const QString address = leSdrAddr->text();
    QHostAddress peer;
    // The address is parsed first, so a malformed one never reaches the channel.
    if (formAddress("ControlZavrin2::Open()", peer) && cmd->Open(port, peer)) {
        paDefender.open();
        return;
    }
    opened = false;
    qWarning().noquote() << "ControlZavrin2::Open( "
                         << "true"
                         << "): Can't open DevCmd: (" << port << "," << address << ")!";
    emit forceClose();
}

bool ControlZavrin2::formAddress(const char* caller, QHostAddress& out) const
{
    // Read as the field shows it: 192.168.001.010 is 192.168.1.10, not an octal 192.168.1.8.
    const std::optional<quint32> address = zavrin2::parseIpv4(leSdrAddr->text());
    if (!address) {
        qWarning().noquote() << caller << "the transceiver's address" << ('"' + leSdrAddr->text() + '"')
                             << "is no IPv4 address";
        return false;
    }
    // This constructor expects the address in host byte order. On failure out is left untouched.
    out = QHostAddress(*address);
    return true;
}

void ControlZavrin2::Start(bool on)
{
    if (on == started)
        return;
    // Set before the sequence runs, so a nested call with the same value returns at once.
    started = on;
    atu.terminate();
    if (TrxEnableControl* permission = trxControl->trxEnableControl())
        permission->setPaStatus(PaStatus(0));
    if (on)
        startSequence();
    else
        stopSequence();
}

void ControlZavrin2::closeAndReport()
{
    // Closed before the signal goes out, so whoever handles forceClose finds the channel down
    // already.
    Open(false);
    emit forceClose();
}

// The order matters: the boot-loader check comes first, then the version gate and the controllers,
// then the settings, START, and what has to follow START. A step that returns false has dealt with
// its own failure, so the sequence just ends.
void ControlZavrin2::startSequence()
{
    if (isBoot()) {
        closeAndReport();
        // Cleared before updateFirmware(), which would otherwise close and report a second time.
        started = false;
        updateFirmware();
        return;
    }
    if (!checkVersion() || !checkControllers())
        return;
    sendFrontEnd();
    if (!startStreaming())
        return;
    sendAfterStart();
}

bool ControlZavrin2::checkVersion()
{
    const int result = avalibleVersuion();
    // -1 means the plug-in is older than the firmware, -2 that the version could not be read; each
    // has its own message box.
    if (result < 0) {
        showBox(result == -1 ? controlbox::T1 : controlbox::T2, startParent());
        closeAndReport();
        return false;
    }
    if (result == 0)
        return true;
    const int answer = showBox(controlbox::T3, startParent());
    // Ignore goes on with the firmware as it is; an answer other than Ignore or Yes ends the
    // start.
    if (answer == QMessageBox::Ignore)
        return true;
    if (answer != QMessageBox::Yes) {
        closeAndReport();
        return false;
    }
    // Firmware 66 to 71 needs the user to enter the boot loader by hand. bootReadSN() then has to
    // succeed before the update may go on.
    if (mainVersionValid && controlpayload::needsManualBootLoader(mainVersion)) {
        showBox(controlbox::T4, startParent());
        if (!cmd->bootReadSN()) {
            showBox(controlbox::T5, startParent());
            emit forceClose();
            return false;
        }
    }
    closeAndReport();
    updateFirmware();
    return false;
}

bool ControlZavrin2::checkControllers()
{
    const quint64 paBlock = paInfo();
    // Byte 1 of the block holds the flags and byte 2 the version: a block of 0x0D0000 reads as
    // flags 0 and version 13, which is just new enough.
    const quint8 paFlags = quint8(paBlock >> 8);
    const quint8 paVersion = quint8(paBlock >> 16);
    if ((paFlags & 1u) || paVersion < kPaMinimumVersion) {
        closeAndReport();
        started = false;
        updatePaFirmware(kPaImage);
        return false;
    }
    const std::optional<AtuBlock> tuner = atuInfo();
    // A tuner query without a usable answer does not stop the start; the host is told that no
    // tuner is available.
    if (!tuner) {
        emit atuAvalibleChanged(false);
        return true;
    }
    const bool present = tuner->id != kNoTuner;
    pbAtuUpdate->setVisible(present);
    emit atuAvalibleChanged(present);
    // A tuner that is present but has a flag set or reports version 0 is updated first, and the
    // start ends here.
    if (present && (tuner->flags != 0 || tuner->version == 0)) {
        closeAndReport();
        started = false;
        updateAtuFirmware(kAtuImage);
        return false;
    }
    return true;
}

void ControlZavrin2::sendFrontEnd()
{
    // Forced, like the microphone, monitor and PA calls below: the stored values equal themselves,
    // and without force the unchanged tests would send nothing.
    setPreamp(preamp, true);
    routeAntennas();
    setDisableAudio(disableAudio);
    setMicId(micId, true);
    setMonValue(monValue, true);
    setPA(pa, true);

    const bool wide = chbLpf->isChecked();
    filterControl->setLpf(wide);
    if (manager)
        manager->setWideFilter(wide);
    setPllforStart(chbPll->isChecked());

    readAdminCoeff();
    readUserCoeff();
    // setPreamp() above already ran this, but before the coefficients were read, so it is
    // repeated.
    changedPreampCoeff(0.0);
}

bool ControlZavrin2::startStreaming()
{
    // The stream uses the port after the command port: 5000 for commands means 5001 here.
    const quint16 port = quint16(sbPort->value() + 1);
    const QString address = leSdrAddr->text();
    QHostAddress peer;
    if (!formAddress("Zavrin2::start()", peer) || !stream->open(port, peer)) {
        qWarning().noquote() << "Zavrin2::start(): Can't open DevStream: (" << port << "," << address << ")!";
        showBox(controlbox::T6, startParent());
        closeAndReport();
        return false;
    }
    // Stream, hub and monitor are running before START goes out, so the data it sets off finds
    // them ready.
    dsp->Start(true);
    monControl->start();

    const int index = cbSampleRate->currentIndex();
    // The box gives -1 when nothing is selected. Caught here so the log can show its text.
    if (index < 0) {
        qWarning().noquote() << "Zavrin2::start(): Wrong index sample rate: " << cbSampleRate->currentText();
        closeAndReport();
        return false;
    }
    const QByteArray payload = controlpayload::start(index, receivers);
    if (payload.isEmpty()) {
        qWarning() << "Zavrin2::start(): Can't convert sample rate from string, index: " << index;
        closeAndReport();
        return false;
    }
    QByteArray request = devcmd::request(DevCmdCode::Start, payload);
    // START is the one command here whose missing reply ends the start: without it streaming
    // cannot be relied on.
    if (!exchange(request, controlpayload::kStartReplyMs)) {
        qWarning() << "Zavrin2::start(): Can't start!";
        showBox(controlbox::T7, startParent());
        closeAndReport();
        return false;
    }
    return true;
}

void ControlZavrin2::sendAfterStart()
{
    setVoxEnable(chbVoxEnable->isChecked());
    changedVoxThreshold(0.0);
    setBandScope(bandScopeEnable, bandScopeFreq, bandScopeParam, true);
    // Sends both receivers' stored frequencies. Force is needed as each equals the stored value;
    // for receiver 0 this also brings vhfZone up to date with tuning done while closed.
    for (int k = 0; k < rxFreq.size(); ++k)
        setRxDdsFreq(unsigned(k), rxFreq.at(k), true);
    filterControl->setReceivers(receivers);
    filterControl->update(true);
    trxControl->setStart(true);
    setTxFreq(trxControl->currentTxFreq());
    setExtCtrl(extControl->currentState());
}

// Leaves the command channel open on purpose of reuse: setPll() stops, sends and starts again
// without calling Open().
void ControlZavrin2::stopSequence()
{
    if (!opened) {
        qWarning() << "Zavrin2::stop(): device isn't opened!";
        return;
    }
    // The external outputs are switched off while the transceiver still runs, ahead of STOP.
    offExtCtrl();
    if (!sendNoWait(devcmd::request32(DevCmdCode::Stop, 0))) {
        qWarning() << "Zavrin2::stop(): Can't set stop!";
        return;
    }
    stream->close();
    dsp->Start(false);
}

// An answer within 20 ms is taken as the boot loader's; its content is not looked at. Running
// firmware is expected to stay silent.
bool ControlZavrin2::isBoot()
{
    QByteArray probe = devcmd::bootProbe();
    return cmd->Write(probe, true, kBootProbeMs);
}

int ControlZavrin2::avalibleVersuion()
{
    if (!opened)
        return -2;
    // Cleared before asking, so a failed query cannot leave an earlier version looking current.
    mainVersionValid = false;
    QByteArray request = devcmd::infoRequest();
    if (!exchange(request, kInfoGateMs))
        return -2;
    const quint16 major = controlpayload::infoWord(request, 4);
    const quint16 minor = controlpayload::infoWord(request, 6);
    const quint16 model = controlpayload::infoWord(request, 8);
    if (manager && manager->sensors()) {
        manager->sensors()->setEnableI(model != 0);
        manager->sensors()->setEnableU(true);
    }
    mainVersion = major;
    mainVersionValid = true;
    return controlpayload::versionGate(major, minor);
}

void ControlZavrin2::updateFirmware()
{
    const bool fromButton = sender() != nullptr && sender() == pbUpdate;
    if (started)
        closeAndReport();
    // Forgets the version read at the start; it becomes valid again only if the running firmware
    // answers below.
    mainVersionValid = false;
    QHostAddress address;
    if (!formAddress("ControlZavrin2::updateFirmware()", address))
        return;
    const quint16 port = quint16(sbPort->value());
    updater->setAddrPort(address, port);
    // A channel that was never opened would ask the factory address, not the transceiver typed in.
    cmd->setPeer(port, address);

    // Bit 0 and bit 1 select the two parts. The full mask stays when the boot loader answers,
    // since no version is read in that case.
    uint mask = 3;
    if (!cmd->bootReadSN()) {
        sdr2_header info;
        if (!cmd->getInfo(&info)) {
            showBox(controlbox::T8, updateParent());
            return;
        }
        mainVersion = info.versionMajor();
        mainVersionValid = true;
        mask = controlpayload::updateMask(info.versionMajor(), info.versionMinor());
    }
    // A click on the update button writes both parts, even if the versions match, and so skips the
    // question below.
    if (fromButton)
        mask = 3;
    // Nothing differs, so the user is asked; Yes writes both parts again.
    if (mask == 0) {
        if (showBox(controlbox::T9, updateParent()) != QMessageBox::Yes)
            return;
        mask = 3;
    }
    // Firmware 71.8, for example, arrives with mask 1 and still needs the manual boot loader. When
    // the boot loader answered earlier, the version is not valid and this step is skipped.
    if (mainVersionValid && controlpayload::needsManualBootLoader(mainVersion)) {
        showBox(controlbox::T4, updateParent());
        if (!cmd->bootReadSN()) {
            showBox(controlbox::T5, updateParent());
            return;
        }
    }
    updater->Start(mask, address, port);
}

void ControlZavrin2::setForceStop()
{
    if (started)
        closeAndReport();
}

bool ControlZavrin2::transceiverAvalible()
{
    // Remembered so that a successful probe closes only a channel it opened itself.
    const bool wasOpen = opened;
    if (!opened)
        Open(true);
    if (!opened)
        return false;
    QByteArray request = devcmd::infoRequest();
    if (exchange(request, kInfoProbeMs)) {
        if (!wasOpen)
            Open(false);
        return true;
    }
    // Asked before closing, as the probe needs the channel. Without an answer to the information
    // request the channel is closed even if it was open beforehand; the result is then whether a
    // boot loader replied.
    const bool boot = isBoot();
    Open(false);
    return boot;
}

void ControlZavrin2::receiverEnabled(unsigned int receiver, bool on)
{
    // Receiver 0 is part of the count in either case, so only receiver 1 changes it, between 1 and
    // 2.
    if (receiver != 1)
        return;
    receivers = on ? 2 : 1;
    if (!opened) {
        Open(true);
        Open(false);
        return;
    }
    // Only streaming that ran is restarted. A channel open for something else stays as it is:
    // a firmware update running on it, the Admin page's exchanges, an availability probe. The
    // host's start() stays the one way into streaming, with the microphone and transmit/
    // receive control started beside it, and START carries the count stored here.
    if (started)
        restart();
}

void ControlZavrin2::changedSampleRate(int index)
{
    // While stopped there is nothing to do: startStreaming() reads the index from the box at the
    // next start.
    if (!started)
        return;
    if (manager)
        manager->setSampleRateIndex(uint(index));
    restart();
}
