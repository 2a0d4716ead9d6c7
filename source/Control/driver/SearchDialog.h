#pragma once
#include <QDialog>
#include <QList>

#include "Control/driver/TransceiverZavrin2.h"
#include "ui_SearchDialog.h"

class SearchDialogItem;

/// The modal chooser of the transceivers that a discovery found.
class SearchDialog : public QDialog, public Ui::SearchDialog
{
    Q_OBJECT
public:
    explicit SearchDialog(QWidget* parent = nullptr);

    /// Shows one row per record, the last found on top, and runs modally until a choice or
    /// a close.
    void setList(QList<TransceiverZavrin2> list);
    void initList(QList<TransceiverZavrin2>& list);
    const QList<SearchDialogItem*>& items() const { return m_items; }

signals:
    void transceiver(TransceiverZavrin2 record);

public slots:
    void chooseTransceiver(TransceiverZavrin2 record);

private:
    QList<SearchDialogItem*> m_items;
};
