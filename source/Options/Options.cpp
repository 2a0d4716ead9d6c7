#include "Options/Options.h"

Options::Options(QWidget* parent)
    : QWidget(parent), m_menu(nullptr), m_menuAction(nullptr), m_deviceMenu(nullptr)
{
    ui.setupUi(this);
}
