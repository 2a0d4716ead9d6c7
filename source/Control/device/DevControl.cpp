/*
 * Passes open, close, START and STOP to a UdpCmd2 channel and answers the remaining operations
 * itself. Open() has to succeed before Start() or Stop() can reach a device. Start() builds its
 * payload from the receiver count and rate index, which createObjects() resets along with the
 * channel. A failed START is shown to the user, a failed STOP only logged.
 */
#include "DevControl.h"

#include <QDebug>
#include <QMessageBox>

#include "Control/device/ControlPayloads.h"
#include "Control/driver/DevCmdCode.h"
#include "Control/driver/UdpCmd2.h"

namespace
{
constexpr int kStopMs = 40;
constexpr int kBoxWidth = 600;
constexpr quint32 kMaxReceivers = 2;
} // namespace

DevControl::DevControl(QObject* parent)
    : QObject(parent)
    , cmd(new UdpCmd2(this))
{
    setObjectName(QStringLiteral("DevControl"));
}

// The old channel stays a child beside the new one, as it always did.
void DevControl::createObjects()
{
    // Later calls go to the new channel only. Both are children of this object and are deleted
    // with it, so neither is deleted here.
    cmd = new UdpCmd2(this);
    receivers = 1;
    rateIndex = 0;
    started = false;
}

void DevControl::removeObjects() { }

bool DevControl::Open(QHostAddress address, unsigned short port)
{
    // The channel takes the port first, so the arguments change places.
    return cmd->Open(port, address);
}

bool DevControl::Close()
{
    cmd->Close();
    return true;
}

bool DevControl::isOpen()
{
    return cmd->isOpen();
}

bool DevControl::Start()
{
    // Refused before a request is built: 2 receivers pass, 3 do not.
    if (receivers > kMaxReceivers)
        return false;
    const QByteArray payload = controlpayload::start(int(rateIndex), receivers);
    // An empty payload means these settings can't be encoded, so nothing is sent and no box
    // appears.
    if (payload.isEmpty())
        return false;
    QByteArray request = devcmd::request(DevCmdCode::Start, payload);
    if (cmd->Write(request, true, controlpayload::kStartReplyMs))
        return true;
    // exec() holds Start() until the user closes the box, so false comes back only then. Widgets
    // need the GUI thread, and so does this method.
    QMessageBox box(QMessageBox::Critical, QString(), tr("Can't start Zavrin2!"), QMessageBox::Ok);
    box.setMinimumWidth(kBoxWidth);
    box.exec();
    return false;
}

bool DevControl::Stop()
{
    QByteArray request = devcmd::request32(DevCmdCode::Stop, 0);
    // Same call as for START, but with a limit of 40 instead of kStartReplyMs.
    if (cmd->Write(request, true, kStopMs))
        return true;
    qWarning() << __PRETTY_FUNCTION__ << " line:" << __LINE__;
    return false;
}

bool DevControl::isStart()
{
    return started;
}

// The argument is ignored and rateIndex stays as it was, so START is not affected by this call.
void DevControl::setSampleRate(unsigned int) { }

// The rest of the old interface: nothing to send, success to report.
bool DevControl::setVhfLna(bool) { return true; }
bool DevControl::setPreamp(unsigned int) { return true; }
bool DevControl::setLpfEnable(bool) { return true; }
bool DevControl::setAntSw(unsigned int, unsigned int) { return true; }
bool DevControl::setBandScope(bool, unsigned long long, unsigned int) { return true; }
bool DevControl::setTrxMode(bool) { return true; }
bool DevControl::setTone(bool) { return true; }
bool DevControl::setMonEnable(bool) { return true; }
bool DevControl::setMonValue(unsigned char) { return true; }
bool DevControl::setMicId(unsigned int) { return true; }
bool DevControl::setVoxThreshold(double, double) { return true; }
bool DevControl::setPA(bool) { return true; }
bool DevControl::setDrive(unsigned char) { return true; }
bool DevControl::setRxDdsFreq(unsigned int, double) { return true; }
bool DevControl::setTxDdsFreq(unsigned int, double) { return true; }
bool DevControl::setCw(bool, bool, bool, bool, unsigned int, unsigned int, double, unsigned int, unsigned int)
{
    return true;
}
bool DevControl::setKeyer(bool) { return true; }
bool DevControl::setKeyer(bool, bool) { return true; }
bool DevControl::setTermostatEnable(bool, signed char, signed char) { return true; }
bool DevControl::initRS485(unsigned int) { return true; }
bool DevControl::writeToRS485(QByteArray&) { return true; }
// True does not mean the structure was filled: here and in the calibration calls below the
// pointers are left untouched, so callers must set their own defaults.
bool DevControl::getInfo(sdr2_header*) { return true; }
bool DevControl::writeNewAddrPort(QHostAddress, unsigned short, bool*) { return true; }
bool DevControl::readRootCalibrations(RootCoefficient*, bool*) { return true; }
bool DevControl::wrireRootCalibrations(RootCoefficient*, bool*) { return true; }
bool DevControl::readUserCalibrations(UserCoefficient*, bool*) { return true; }
bool DevControl::wrireUserCalibrations(UserCoefficient*, bool*) { return true; }
bool DevControl::bootReadSN() { return true; }
bool DevControl::goToBoot() { return true; }
bool DevControl::bootErase() { return true; }
bool DevControl::bootWriteFlash(QByteArray&, unsigned int) { return true; }
bool DevControl::bootWriteAT45D(QByteArray&, unsigned int) { return true; }
bool DevControl::quitFromBoot() { return true; }
