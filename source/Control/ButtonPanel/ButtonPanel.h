#pragma once
#include <QByteArray>
#include <QWidget>

#include "ui_ButtonPanel.h"

/// A read-only window showing the transceiver's key and PTT inputs from its status word, to
/// check the wiring of keys and microphones. GUI thread only.
class ButtonPanel : public QWidget, public Ui::ButtonPanel
{
    Q_OBJECT
public:
    explicit ButtonPanel(QWidget* parent = nullptr);

public slots:
    void setButtons(const QByteArray& packet);
};
