// The change of the transceiver's address and command port, and its restart.
#include "Control/device/Control.h"

#include <QDebug>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>

#include "Control/Controllers/AddressText.h"
#include "Control/Controllers/ControllerKinds.h"
#include "Control/driver/CMDHDR.h"
#include "Control/driver/UdpCmd2.h"
#include "interfaces/DeviceManagerAbstract.h"
#include "interfaces/Zavrin2Address.h"

using controllers::tr;

namespace
{
// With the port unchanged the reply can reach this side, so it is waited for and decides the
// outcome.
constexpr int kSamePortMs = 500;
// A new port: the transceiver answers from it, if at all; nothing waits for that.
constexpr int kNewPortMs = 40;
constexpr int kBoxWidth = 500;

// Blocks until the box is answered and returns the button pressed. Without further arguments it is
// a plain notice with an OK button.
int addressBox(QWidget* parent, QMessageBox::Icon icon, const QString& text, const QString& informative = {},
    QMessageBox::StandardButtons buttons = QMessageBox::Ok,
    QMessageBox::StandardButton defaultButton = QMessageBox::Ok)
{
    QMessageBox box(icon, QString(), text, buttons, parent);
    box.setInformativeText(informative);
    box.setDefaultButton(defaultButton);
    box.setMinimumWidth(kBoxWidth);
    return box.exec();
}
} // namespace

// Asks first, checks the entered address and port next, and only then sends, so a refusal or a bad
// entry leaves the transceiver and the shown address untouched.
void ControlZavrin2::setIpAddress()
{
    QWidget* parent = manager ? manager->mainWindow() : nullptr;
    if (!opened)
        Open(true);
    if (!opened) {
        qWarning() << __PRETTY_FUNCTION__ << "the command channel does not open";
        addressBox(parent, QMessageBox::Critical, tr("Can't open port!"));
        return;
    }
    const QString newText = leSdrWrAddr->text();
    const int newPort = sbWrPort->value();
    const int currentPort = sbPort->value();
    const QString details = tr("Current IP: ") + leSdrAddr->text() + tr("  current port: ")
        + QString::number(currentPort) + tr("\nNew IP: ") + newText + tr("  new port: ") + QString::number(newPort);
    // No is the default button, and anything but Yes, closing the box included, ends the change.
    if (addressBox(parent, QMessageBox::Question, tr("Do you want to change the IP address and port?"), details,
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    const std::optional<quint32> address = zavrin2::parseIpv4(newText);
    if (!address) {
        qWarning() << __PRETTY_FUNCTION__ << "not an IPv4 address:" << newText;
        addressBox(parent, QMessageBox::Critical, tr("Incorrect IP address!"));
        return;
    }
    // Port 0, or a last port whose stream port would wrap to 0, leaves the transceiver
    // unreachable.
    if (!addresschange::portUsable(newPort)) {
        qWarning() << __PRETTY_FUNCTION__ << "unusable port:" << newPort;
        addressBox(parent, QMessageBox::Critical, tr("Incorrect port!"));
        return;
    }
    // Noted before the exchange, because failedExchange gets it afterwards on both paths and the
    // state may have changed by then.
    const bool wasStreaming = streaming();
    // The cast loses nothing: portUsable has let through only 1 to 65534, so the stream port one
    // above fits 16 bits as well.
    QByteArray request
        = devcmd::request(DevCmdCode::SetIpAddress, addresschange::payload(*address, quint16(newPort)));
    // On the same port, success takes both a reply and status 1. Otherwise the address fields keep
    // their old values.
    if (newPort == currentPort) {
        if (!exchange(request, kSamePortMs) || CMDHDR::statusOf(request) != 1u) {
            failedExchange(wasStreaming);
            qWarning() << __PRETTY_FUNCTION__ << "the transceiver did not take the address";
            addressBox(parent, QMessageBox::Critical, tr("Can't set IP address!"));
            return;
        }
    } else {
        // The result is dropped on purpose: the transceiver may already be on its new port, so
        // silence here does not mean refusal.
        exchange(request, kNewPortMs);
    }
    // The next open goes to the new address; closing takes a running stream with it.
    failedExchange(wasStreaming);
    // The current address is replaced only once the change counts as made. It is written from the
    // parsed number, so the field shows the dotted form rather than the text as typed.
    leSdrAddr->setText(zavrin2::dotted(*address));
    sbPort->setValue(newPort);
}

// Sends nothing on a closed channel and waits for no reply. Callers that need the restart must
// call it before they close.
void ControlZavrin2::restartDevice()
{
    if (opened)
        sendNoWait(devcmd::request(DevCmdCode::Restart));
}
