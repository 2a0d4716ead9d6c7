#pragma once
#include <QWidget>

#include "Control/driver/TransceiverZavrin2.h"
#include "ui_SearchDialogItem.h"

/// One row of the chooser: model, serial text, address and port, with its "Use" button.
class SearchDialogItem : public QWidget, public Ui::SearchDialogItem
{
    Q_OBJECT
public:
    explicit SearchDialogItem(TransceiverZavrin2 record, QWidget* parent = nullptr);

    void initGui(TransceiverZavrin2& record);
    const TransceiverZavrin2& record() const { return m_record; }

signals:
    void transceiver(TransceiverZavrin2 record);

public slots:
    void use();

private:
    TransceiverZavrin2 m_record;
};
