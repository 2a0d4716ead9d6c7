#pragma once

#include "ui_Options.h"

#include <QWidget>

class QMenu;
class QWidgetAction;
class DeviceMenuZavrin2;

// The device's options panel. The option values live in the form's controls, which device
// control, the DSP hub, the keyer, external control and the root read through `ui`.
class Options : public QWidget
{
    Q_OBJECT

public:
    explicit Options(QWidget* parent);

    Ui_Options ui;

private:
    QMenu* m_menu;
    QWidgetAction* m_menuAction;
    DeviceMenuZavrin2* m_deviceMenu;
};
