/*
 * Gives the form tests their expected values and their ways of finding things in a built form. The
 * control table is read into rows keyed by the header's column names, and cells stay raw text
 * until str(), items() or num() decodes them. Members come from expanding the shared macro list
 * against a Ui_Options whose setupUi has already run, while spacers and captions are found by
 * walking the live layouts. That gives two independent views of one form, which the tests compare.
 * Returned pointers belong to the form and die with it.
 */
#include "options_form_support.h"

#include "options_form_members.h"

#include <QBoxLayout>
#include <QFile>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QTabWidget>
#include <QTextStream>

namespace optionsform {

QString ControlRow::str(const QString& column) const
{
    // An absent column reads as empty text. The size test keeps a lone quote character from being
    // treated as a quoted pair.
    QString v = cells.value(column);
    if (v.size() >= 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
        v = v.mid(1, v.size() - 2);
    return v;
}

QStringList ControlRow::items() const
{
    const QString v = cells.value(QStringLiteral("items"));
    if (v == QLatin1String("[]"))
        return {};
    // Dropping the outer quotes of "a"|"b" leaves a"|"b, and splitting at the quote-bar-quote
    // sequence gives a and b, so a bar inside an item does not split it.
    return v.mid(1, v.size() - 2).split(QStringLiteral("\"|\""));
}

QVector<ControlRow> loadControls(QString* error)
{
    QVector<ControlRow> rows;
    QFile file(QStringLiteral(OPTIONS_FORM_CONTROLS));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("cannot open ") + file.fileName();
        return rows;
    }
    QTextStream in(&file);
    in.setCodec("UTF-8");
    QStringList header;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList cells = line.split(QLatin1Char('\t'));
        if (header.isEmpty()) {
            header = cells;
            continue;
        }
        // One bad row discards the rows read so far, so a caller never works with half a table.
        if (cells.size() != header.size()) {
            *error = QStringLiteral("row with %1 cells: %2").arg(cells.size()).arg(line);
            return {};
        }
        ControlRow row;
        for (int i = 0; i < cells.size(); ++i)
            row.cells.insert(header.at(i), cells.at(i));
        rows.append(row);
    }
    return rows;
}

QHash<QString, QObject*> namedMembers(Ui_Options& ui)
{
    // The list names its entries through three macros, so each must be defined before the
    // expansion, even those that expand to nothing.
    QHash<QString, QObject*> members;
#define FORM_SECTION(s)
#define FORM_OBJECT(m) members.insert(QStringLiteral(#m), ui.m);
#define FORM_SPACER(m)
    OPTIONS_FORM_MEMBERS
#undef FORM_SECTION
#undef FORM_OBJECT
#undef FORM_SPACER
    return members;
}

QVector<QSpacerItem*> spacerMembers(Ui_Options& ui)
{
    QVector<QSpacerItem*> spacers;
#define FORM_SECTION(s)
#define FORM_OBJECT(m)
#define FORM_SPACER(m) spacers.append(ui.m);
    OPTIONS_FORM_MEMBERS
#undef FORM_SECTION
#undef FORM_OBJECT
#undef FORM_SPACER
    return spacers;
}

namespace {

void collectSpacers(QLayout* layout, QVector<QSpacerItem*>* found);

void collectSpacers(QWidget* w, QVector<QSpacerItem*>* found)
{
    if (QLayout* layout = w->layout()) {
        // A tab widget has no layout of its own, hence the separate branch that goes through its
        // pages.
        collectSpacers(layout, found); // a stacked widget's layout holds its pages
    } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
        for (int i = 0; i < tabs->count(); ++i)
            collectSpacers(tabs->widget(i), found);
    }
}

void collectSpacers(QLayout* layout, QVector<QSpacerItem*>* found)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QSpacerItem* spacer = item->spacerItem())
            found->append(spacer);
        else if (QLayout* inner = item->layout())
            collectSpacers(inner, found);
        else if (QWidget* w = item->widget())
            collectSpacers(w, found);
    }
}

} // namespace

QVector<QSpacerItem*> spacersInLayouts(QWidget* root)
{
    QVector<QSpacerItem*> found;
    collectSpacers(root, &found);
    return found;
}

QLayout* owningLayout(QWidget* w, int* index)
{
    QWidget* parent = w->parentWidget();
    if (!parent)
        return nullptr;
    for (QLayout* layout : parent->findChildren<QLayout*>()) {
        // findChildren also returns nested layouts, but indexOf sees direct items only, so the
        // innermost holder is the one reported.
        const int i = layout->indexOf(w);
        if (i >= 0) {
            *index = i;
            return layout;
        }
    }
    return nullptr;
}

QLabel* captionOf(QWidget* control)
{
    int index = -1;
    QLayout* layout = owningLayout(control, &index);
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        int row, column, rowSpan, columnSpan;
        grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        // Column 0 has no left neighbour, so such a control has no caption.
        QLayoutItem* left = column > 0 ? grid->itemAtPosition(row, column - 1) : nullptr;
        return left ? qobject_cast<QLabel*>(left->widget()) : nullptr;
    }
    if (auto* form = qobject_cast<QFormLayout*>(layout)) {
        int row;
        QFormLayout::ItemRole role;
        form->getItemPosition(index, &row, &role);
        QLayoutItem* label = role == QFormLayout::FieldRole ? form->itemAt(row, QFormLayout::LabelRole) : nullptr;
        return label ? qobject_cast<QLabel*>(label->widget()) : nullptr;
    }
    if (qobject_cast<QBoxLayout*>(layout) && index > 0)
        return qobject_cast<QLabel*>(layout->itemAt(index - 1)->widget());
    return nullptr;
}

QString wrapped(const QString& text)
{
    return QStringLiteral("«") + text + QStringLiteral("»");
}

} // namespace optionsform
