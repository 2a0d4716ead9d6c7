#pragma once
// The options panel as the fuzz targets keep it: built once for the whole run and never shown.
#include <QAbstractSpinBox>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLineEdit>
#include <QWidget>

namespace fuzzsupport
{

// Spares the spin boxes of a panel that is never shown the laying out of their text: Qt shapes
// every new value's text for display, which took most of such a target's time, for a picture
// nobody sees. Their editors also check no text: the check is for what a user types, and the
// text a value is given is made from the value. The spin boxes keep their values, limits,
// rounding and range checks, all that the readers rely on; only their editors show nothing.
inline void skipSpinBoxTextLayout(QWidget& panel)
{
    for (QAbstractSpinBox* spin : panel.findChildren<QAbstractSpinBox*>()) {
        for (QLineEdit* editor : spin->findChildren<QLineEdit*>()) {
            editor->setEchoMode(QLineEdit::NoEcho);
            editor->setValidator(nullptr);
        }
    }
}

// Spares a check box that is unchecked Qt's walk through all the widgets beside it, in search of
// an exclusive group's checked button that the box would have to keep: the panel's boxes belong
// to no group, and a page holds a few hundred. A group of the box's own that is not exclusive
// answers at once; checking, unchecking and the signals stay as they were.
inline void skipSiblingWalk(QWidget& panel)
{
    for (QCheckBox* box : panel.findChildren<QCheckBox*>()) {
        if (box->group() || box->autoExclusive())
            continue;
        auto* own = new QButtonGroup(box);
        own->setExclusive(false);
        own->addButton(box);
    }
}

} // namespace fuzzsupport
