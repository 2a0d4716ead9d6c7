/*
 * Lists the transceivers it is given and reports the chosen one. Its setList rebuilds the item
 * widgets and then blocks in exec; an item's signal leads to chooseTransceiver, which hides the
 * dialog and emits the record.
 */
#include "SearchDialog.h"

#include "Control/driver/SearchDialogItem.h"

SearchDialog::SearchDialog(QWidget* parent)
    : QDialog(parent)
{
    TransceiverZavrin2::registerMetaType();
    setupUi(this);
    setWindowFlags(Qt::Drawer);
}

void SearchDialog::setList(QList<TransceiverZavrin2> list)
{
    initList(list);
    exec();
}

void SearchDialog::initList(QList<TransceiverZavrin2>& list)
{
    for (SearchDialogItem* item : qAsConst(m_items)) {
        rxLayout->removeWidget(item);
        delete item;
    }
    m_items.clear();
    for (const TransceiverZavrin2& record : qAsConst(list)) {
        auto* item = new SearchDialogItem(record);
        m_items.append(item);
        // Inserting at 0 puts the last record on top.
        rxLayout->insertWidget(0, item);
        connect(item, &SearchDialogItem::transceiver, this, &SearchDialog::chooseTransceiver);
    }
}

void SearchDialog::chooseTransceiver(TransceiverZavrin2 record)
{
    // Hiding a dialog also ends its exec loop, so setList can return.
    hide();
    emit transceiver(record);
}
