/*
 * Mirrors six input flags of a device packet in check boxes: setButtons() decodes the packet's
 * status word and sets each box from its flag, and nothing here sends anything back.
 */
#include "ButtonPanel.h"

#include "Control/device/ControlPayloads.h"

ButtonPanel::ButtonPanel(QWidget* parent)
    : QWidget(parent)
{
    setupUi(this);
    setWindowFlags(windowFlags() | Qt::Tool);
    setWindowTitle(QStringLiteral("Zavrin2 buttons"));
    setStyleSheet(
        QStringLiteral("QWidget{background-color: rgb(17, 17, 17);}QLabel{color: rgb(255, 255, 255);}"));
}

void ButtonPanel::setButtons(const QByteArray& packet)
{
    // Shorter packets carry no status word.
    const std::optional<controlpayload::DeviceStatus> status = controlpayload::deviceStatus(packet);
    // A packet without a status leaves the six boxes showing the last known inputs.
    if (!status)
        return;
    const struct {
        QCheckBox* box;
        bool on;
    } shown[] = { { chbZavrin2PTT, status->ptt }, { chbTangentaPTT, status->mh31 }, { chbZavrin2DASH, status->dash },
        { chbZavrin2DOT, status->dot }, { chbZavrin2IN0, status->in0 }, { chbZavrin2IN1, status->in1 } };
    for (const auto& s : shown)
        s.box->setChecked(s.on);
}
