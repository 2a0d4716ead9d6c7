#include "ButtonPanel.h"

#include <QtEndian>

#include "Control/driver/Stream/ButtonsPacket.h"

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
    if (packet.size() < ButtonsPacket::kStatusOffset + 4)
        return;
    const quint32 word = qFromLittleEndian<quint32>(
        reinterpret_cast<const uchar*>(packet.constData()) + ButtonsPacket::kStatusOffset);
    const struct {
        QCheckBox* box;
        int bit;
    } shown[] = { { chbZavrin2PTT, 0 }, { chbTangentaPTT, 3 }, { chbZavrin2DASH, 1 }, { chbZavrin2DOT, 2 },
        { chbZavrin2IN0, 9 }, { chbZavrin2IN1, 10 } };
    for (const auto& s : shown)
        s.box->setChecked((word >> s.bit) & 1u);
}
