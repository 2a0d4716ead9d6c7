#pragma once
// Walkers and the value table shared by the options-form tests.
#include "ui_Options.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

class QLabel;
class QLayout;

namespace optionsform {

// One row of options_form_controls.tsv; an empty optional means '-' (not checked).
struct ControlRow {
    QHash<QString, QString> cells;
    bool has(const QString& column) const { return cells.value(column) != QLatin1String("-"); }
    QString str(const QString& column) const; // unquoted text
    double num(const QString& column) const { return cells.value(column).toDouble(); }
    QStringList items() const;                // "a"|"b" or [] for none
    bool trFlag(QChar field) const { return cells.value(QStringLiteral("tr")).contains(field); }
};

QVector<ControlRow> loadControls(QString* error);

// Named members by object name, from the member list (not from a lookup in the tree).
QHash<QString, QObject*> namedMembers(Ui_Options& ui);
QVector<QSpacerItem*> spacerMembers(Ui_Options& ui);

// Every spacer item of the layouts below `root`, walking layouts, widgets and pages.
QVector<QSpacerItem*> spacersInLayouts(QWidget* root);

// The layout that holds `w` as an item, and the index of that item.
QLayout* owningLayout(QWidget* w, int* index);

// The caption label of a control: the cell to its left in a grid, the label role of its
// form-layout row, or the item before it in a row or column.
QLabel* captionOf(QWidget* control);

// Wraps every text of the context "Options" in guillemets.
QString wrapped(const QString& text);

} // namespace optionsform
