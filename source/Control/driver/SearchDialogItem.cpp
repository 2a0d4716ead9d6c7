/*
 * Fills a chooser row from a transceiver record and, when its button is clicked, emits the stored
 * copy of that record.
 */
#include "SearchDialogItem.h"

#include "Control/driver/StringColor.h"

SearchDialogItem::SearchDialogItem(TransceiverZavrin2 record, QWidget* parent)
    : QWidget(parent)
{
    // Creates label and pushButton, which initGui() uses, so it must come first.
    setupUi(this);
    m_record = std::move(record);
    initGui(m_record);
}

void SearchDialogItem::initGui(TransceiverZavrin2& record)
{
    const QColor title(255, 255, 255);
    const QColor detail(200, 200, 200);
    label->setText(StringColor::string(record.model + QStringLiteral("&nbsp;&nbsp;SN:&nbsp;") + record.serial,
                       title, 10, true, true)
        + StringColor::string(QStringLiteral("Address:") + record.address.toString() + QStringLiteral("   "),
            detail, 8, false, false)
        + StringColor::string(
            QStringLiteral("&nbsp;&nbsp;Port:") + QString::number(record.port), detail, 8, false, false));
    // Each call adds a connection: a second initGui() would make one click emit twice.
    connect(pushButton, &QPushButton::clicked, this, &SearchDialogItem::use);
}

void SearchDialogItem::use()
{
    emit transceiver(m_record);
}
