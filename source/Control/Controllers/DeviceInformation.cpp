// The information window: serial number, firmware, boards, the PA controller and the clocks.
#include "Control/device/Control.h"

#include <QDebug>
#include <QMessageBox>

#include "Control/Controllers/ControllerKinds.h"
#include "Control/device/ControlPayloads.h"
#include "Control/driver/UdpCmd2.h"

namespace
{
constexpr int kInfoMs = 200;
constexpr int kBoxWidth = 500;
constexpr int kMajorOffset = 4;
} // namespace

void ControlZavrin2::showInfo()
{
    // Both flags are sampled before Open() can change them: wasStreaming is handed to
    // failedExchange(), and wasOpen decides whether the device is closed again after the exchange.
    const bool wasStreaming = streaming();
    const bool wasOpen = opened;
    if (!opened)
        Open(true);
    if (!opened)
        return;
    const quint64 pa = paInfo();
    // Cleared before the exchange, so a failed request leaves no stale version marked as valid; it
    // is set again only once the reply has been read.
    mainVersionValid = false;
    QByteArray request = devcmd::request(DevCmdCode::Info);
    if (!exchange(request, kInfoMs)) {
        failedExchange(wasStreaming);
        qWarning() << __PRETTY_FUNCTION__ << "no information from the transceiver";
        QMessageBox::critical(mainWindow, QStringLiteral("Orvex2"),
            controllers::tr("Failed to get information about Zavrin2DX!"));
        return;
    }
    if (!wasOpen)
        Open(false);
    // exchange() took request by reference, so the same buffer is now read as the reply.
    mainVersion = controlpayload::infoWord(request, kMajorOffset);
    mainVersionValid = true;

    auto* box = new QMessageBox(mainWindow);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::NoIcon);
    box->setText(QStringLiteral("Information.\t\t\t\t\t"));
    box->setInformativeText(controllers::infoText(request, pa));
    box->setStandardButtons(QMessageBox::Ok);
    box->setMinimumWidth(kBoxWidth);
    // Blocks until the user closes the box, which then deletes itself, so box must not be used
    // after this call.
    box->exec();
}
