#pragma once
// The options panel as the fuzz targets keep it: built once for the whole run and never shown.
#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QWidget>

namespace fuzzsupport
{

// Spares the spin boxes of a panel that is never shown the laying out of their text: Qt shapes
// every new value's text for display, which took most of such a target's time, for a picture
// nobody sees. The spin boxes keep their values, limits, rounding and validation, all that the
// readers rely on; only their editors show nothing.
inline void skipSpinBoxTextLayout(QWidget& panel)
{
    for (QAbstractSpinBox* spin : panel.findChildren<QAbstractSpinBox*>()) {
        for (QLineEdit* editor : spin->findChildren<QLineEdit*>())
            editor->setEchoMode(QLineEdit::NoEcho);
    }
}

} // namespace fuzzsupport
