/*
 * Gives the panel tests one way to build an Options widget, read its controls as plain values and
 * set them from a table of setting keys. loadKeys turns the tab-separated table into rows;
 * controlOf finds a row's widget by its member name in the form, and shownValue, validValue and
 * show all go through it. The two snapshots walk the same member names for the whole form, so a
 * test can compare a state before and after. writeValidStore stores what validValue makes, while
 * the unusable lists hold what a read must refuse. Port rows need addPorts first, or show finds no
 * such port name to select.
 */
#include "panel_support.h"

#include "../form/options_form_support.h"
#include "Control/driver/DeviceMenuZavrin2.h"

#include <QDataStream>
#include <QFile>
#include <QIODevice>
#include <QMenu>
#include <QTextStream>
#include <QWidgetAction>

#include <cmath>

namespace optionspanel
{

// Members are initialised in declaration order, so m_panel must stay declared before m_menu, whose
// initialiser calls it.
PanelUnderTest::PanelUnderTest()
    : m_panel(new Options(nullptr))
    , m_menu(m_panel->menu())
{
}

PanelUnderTest::~PanelUnderTest()
{
    delete m_panel;
    // The guarded pointer is null when a test has deleted the menu itself, and deleting null does
    // nothing, so the menu is not freed twice.
    delete m_menu.data();
}

DeviceMenuZavrin2* PanelUnderTest::deviceMenu() const
{
    return deviceMenuOf(*m_panel);
}

DeviceMenuZavrin2* deviceMenuOf(const Options& panel)
{
    // A panel whose menu is gone gives null here, as does a menu with no action or with more than
    // one; callers can test the result instead of crashing on first().
    if (!panel.menu() || panel.menu()->actions().size() != 1)
        return nullptr;
    auto* action = qobject_cast<QWidgetAction*>(panel.menu()->actions().first());
    return action ? qobject_cast<DeviceMenuZavrin2*>(action->defaultWidget()) : nullptr;
}

QMap<QString, QVariant> valueSnapshot(Ui_Options& ui)
{
    // A QMap keeps its keys sorted, so names taken from a snapshot come out in alphabetical order
    // and tests sort their expected lists to match.
    QMap<QString, QVariant> values;
    const QHash<QString, QObject*> members = optionsform::namedMembers(ui);
    for (auto it = members.cbegin(); it != members.cend(); ++it) {
        QObject* o = it.value();
        if (auto* box = qobject_cast<QAbstractButton*>(o)) {
            // The caption is kept with the check state because some boxes show data in it, as the
            // tuner indicator does with its status word.
            values.insert(it.key(), QVariantList { box->isChecked(), box->text() });
        } else if (auto* spin = qobject_cast<QDoubleSpinBox*>(o)) {
            values.insert(it.key(), spin->value());
        } else if (auto* spin = qobject_cast<QSpinBox*>(o)) {
            values.insert(it.key(), spin->value());
        } else if (auto* slider = qobject_cast<QAbstractSlider*>(o)) {
            values.insert(it.key(), slider->value());
        } else if (auto* combo = qobject_cast<QComboBox*>(o)) {
            QStringList items;
            for (int i = 0; i < combo->count(); ++i)
                items << combo->itemText(i);
            // The item texts go in beside the index, so a list that was refilled or retranslated
            // counts as a change even when the same index stays selected.
            values.insert(it.key(), QVariantList { combo->currentIndex(), items });
        } else if (auto* edit = qobject_cast<QLineEdit*>(o)) {
            values.insert(it.key(), edit->text());
        } else if (auto* label = qobject_cast<QLabel*>(o)) {
            values.insert(it.key(), label->text());
        } else if (auto* tabs = qobject_cast<QTabWidget*>(o)) {
            values.insert(it.key(), tabs->currentIndex());
        } else if (auto* stack = qobject_cast<QStackedWidget*>(o)) {
            // Any other kind of member, a plain container for instance, gets no entry and so can
            // never show up as changed.
            values.insert(it.key(), stack->currentIndex());
        }
    }
    return values;
}

QMap<QString, bool> enabledSnapshot(Ui_Options& ui)
{
    QMap<QString, bool> enabled;
    const QHash<QString, QObject*> members = optionsform::namedMembers(ui);
    for (auto it = members.cbegin(); it != members.cend(); ++it) {
        if (auto* w = qobject_cast<QWidget*>(it.value()))
            enabled.insert(it.key(), w->isEnabled());
    }
    return enabled;
}

// Walks the later snapshot only: a name missing from it is not reported, and a name new in it is
// compared with an invalid QVariant. With before {a: 1, b: 2} and after {a: 1, b: 3} the result is
// "b".
QStringList changedNames(const QMap<QString, QVariant>& before, const QMap<QString, QVariant>& after)
{
    QStringList names;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (before.value(it.key()) != it.value())
            names << it.key();
    }
    return names;
}

// Writes to error only on failure, and returns no rows then; one malformed row discards those
// already read. A readable file without data rows also returns an empty list, but leaves error
// untouched.
QVector<KeyRow> loadKeys(QString* error)
{
    QVector<KeyRow> rows;
    QFile file(QStringLiteral(OPTIONS_PANEL_KEYS));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("cannot open ") + file.fileName();
        return rows;
    }
    QTextStream in(&file);
    bool header = true;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        // Only a truly empty line is skipped. A line of blanks is taken as a row with one cell and
        // fails the count below.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // The split keeps empty cells, so a row needs exactly eight tabs even where its last cells
        // are blank.
        const QStringList c = line.split(QLatin1Char('\t'));
        if (c.size() != 9) {
            *error = QStringLiteral("row with %1 cells: %2").arg(c.size()).arg(line);
            return {};
        }
        // The first line that is neither empty nor a comment is the column header. It is dropped
        // only after the cell count, so it must have nine cells as well.
        if (header) {
            header = false;
            continue;
        }
        // The cells fill KeyRow by position: the table's column order and the order of the
        // struct's fields must change together.
        rows.append({ c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8] });
    }
    return rows;
}

namespace
{
bool readTyped(QIODevice& device, QSettings::SettingsMap& map)
{
    QDataStream in(&device);
    in >> map;
    // A file cut short leaves the stream in another status, which makes QSettings report a format
    // error instead of handing out a partial map.
    return in.status() == QDataStream::Ok;
}

bool writeTyped(QIODevice& device, const QSettings::SettingsMap& map)
{
    QDataStream out(&device);
    out << map;
    return out.status() == QDataStream::Ok;
}
} // namespace

QSettings::Format typedFormat()
{
    // The static registers the format once for the process. Qt has a fixed number of places for
    // custom formats, and registering on each call would use them up.
    static const QSettings::Format format
        = QSettings::registerFormat(QStringLiteral("zvtyped"), readTyped, writeTyped);
    return format;
}

} // namespace optionspanel

namespace optionspanel
{

QWidget* controlOf(Options& panel, const KeyRow& row)
{
    // The member table of the panel asked last; a deleted panel clears the pointer.
    static QPointer<Options> cachedPanel;
    static QHash<QString, QObject*> cached;
    // A new panel may be allocated at the address of a deleted one. The guarded pointer is null by
    // then, so the table is built again instead of handing out the old panel's destroyed controls.
    if (cachedPanel.data() != &panel) {
        cached = optionsform::namedMembers(panel.ui);
        cachedPanel = &panel;
    }
    return qobject_cast<QWidget*>(cached.value(row.control));
}

QVariant shownValue(Options& panel, const KeyRow& row)
{
    QWidget* w = controlOf(panel, row);
    if (auto* box = qobject_cast<QAbstractButton*>(w))
        return box->isChecked();
    if (auto* spin = qobject_cast<QDoubleSpinBox*>(w))
        return spin->value();
    if (auto* spin = qobject_cast<QSpinBox*>(w))
        return spin->value();
    if (auto* slider = qobject_cast<QAbstractSlider*>(w))
        return slider->value();
    // A port is compared by name, since its index depends on which ports are listed; the other
    // combo boxes are compared by index.
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return row.rule == QLatin1String("P") ? QVariant(combo->currentText())
                                              : QVariant(combo->currentIndex());
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    return {};
}

QVariant validValue(Options& panel, const KeyRow& row)
{
    QWidget* w = controlOf(panel, row);
    if (row.kind == QLatin1String("bool"))
        return row.defaultValue != QLatin1String("true");
    // Zero-padded, as the field's mask lets a user type it: read back as shown, not as octal.
    if (row.rule == QLatin1String("A"))
        return QStringLiteral("198.018.000.009");
    if (row.rule == QLatin1String("P"))
        return QStringLiteral("ttyUSB0");
    // The last item, so index 3 for a box with four. The cast is not checked: a row with this rule
    // must name a combo box.
    if (row.rule == QLatin1String("X"))
        return qobject_cast<QComboBox*>(w)->count() - 1;
    const double min = row.min.toDouble(), max = row.max.toDouble();
    // A third of the way up lies inside the limits and off both ends. Limits -70 and -5 give
    // -48.33, which becomes -48 for a whole number and -48.3 in a box with one decimal.
    const double third = min + (max - min) / 3;
    if (row.kind == QLatin1String("int"))
        return qRound(third);
    const int decimals = qobject_cast<QDoubleSpinBox*>(w)->decimals();
    // Rounded as the box itself rounds, so that the value stored and the value shown afterwards
    // compare equal.
    return std::round(third * std::pow(10.0, decimals)) / std::pow(10.0, decimals);
}

void show(Options& panel, const KeyRow& row, const QVariant& value)
{
    QWidget* w = controlOf(panel, row);
    if (auto* box = qobject_cast<QAbstractButton*>(w))
        box->setChecked(value.toBool());
    else if (auto* spin = qobject_cast<QDoubleSpinBox*>(w)) {
        // The whole part first, as a user steps there: a VOX threshold's slider then stays
        // put when the fraction follows and leaves the box at its fraction.
        spin->setValue(std::trunc(value.toDouble()));
        // Going straight from -30 to -48.3 would move the slider to -48, and its answer would set
        // the box to -48.0. With -48 set first, the slider has no reason to move now.
        spin->setValue(value.toDouble());
    } else if (auto* spin = qobject_cast<QSpinBox*>(w))
        spin->setValue(value.toInt());
    else if (auto* slider = qobject_cast<QAbstractSlider*>(w))
        slider->setValue(value.toInt());
    else if (auto* combo = qobject_cast<QComboBox*>(w))
        combo->setCurrentIndex(
            row.rule == QLatin1String("P") ? combo->findText(value.toString()) : value.toInt());
    else if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->setText(value.toString());
}

void showValidValues(Options& panel, const QVector<KeyRow>& rows)
{
    for (const KeyRow& row : rows)
        show(panel, row, validValue(panel, row));
}

void addPorts(Options& panel)
{
    for (QComboBox* box : { panel.ui.cbPortNameAdd, panel.ui.cbPortNameSecond, panel.ui.cbPortNameAdd_2,
             panel.ui.cbPortNameSecond_2 })
        box->addItems({ QStringLiteral("ttyS0"), QStringLiteral("ttyUSB0") });
}

QVector<QPair<QString, QVariant>> unusableValues(const KeyRow& row)
{
    // The combo boxes' item counts as the form gives them.
    static const QHash<QString, int> itemCount { { "cbSampleRate", 4 }, { "cbDashDotMode", 2 },
        { "cbDashDotMode_2", 2 }, { "cbPttLine", 3 }, { "cbKeyLine", 3 }, { "cbPttLine_2", 3 },
        { "cbKeyLine_2", 3 } };
    const QString& rule = row.rule;
    // The field's mask takes no more than three digits or four numbers: it would turn these into
    // another address than the one stored.
    if (rule == QLatin1String("A"))
        return { { "300.1.2.3", QStringLiteral("300.1.2.3") }, { "abc", QStringLiteral("abc") },
            { "three parts", QStringLiteral("10.0.9") }, { "five parts", QStringLiteral("10.0.0.9.1") },
            { "four digits", QStringLiteral("10.0.0.0009") }, { "hexadecimal", QStringLiteral("0x0a.0.0.9") },
            { "blank inside a number", QStringLiteral("10.0.0.1 9") }, { "IPv6", QStringLiteral("::1") } };
    // The item count is the first index past the end. A control absent from the table gets -100,
    // which is no valid index either.
    if (rule == QLatin1String("X"))
        return { { "item count", itemCount.value(row.control, -100) }, { "-1", -1 },
            { "abc", QStringLiteral("abc") } };
    if (!QStringList { "I", "R", "IR", "IT" }.contains(rule))
        return {};
    const double min = row.min.toDouble(), max = row.max.toDouble();
    // Half a unit is enough above an IR maximum or below an IT minimum: limits 5 and 10 give 10.5
    // and 4 for IR, 11 and 4.5 for IT, and 11 and 4 for the other two rules.
    QVector<QPair<QString, QVariant>> values { { "above", rule == QLatin1String("IR") ? max + 0.5 : max + 1 },
        { "below", rule == QLatin1String("IT") ? min - 0.5 : min - 1 }, { "abc", QStringLiteral("abc") } };
    if (rule == QLatin1String("I"))
        values.append({ "45.5", QStringLiteral("45.5") });
    return values;
}

QVector<QPair<QString, QVariant>> typedUnusableValues(const KeyRow& row)
{
    const QString& rule = row.rule;
    if (!QStringList { "I", "R", "IR", "IT", "X" }.contains(rule))
        return {};
    // A boolean reads as 1 where a number is asked: within the limits of most keys.
    QVector<QPair<QString, QVariant>> values { { "typed boolean", true } };
    // Within the limits, so that only the fraction makes it unusable.
    if (rule == QLatin1String("I"))
        values.append({ "typed real with a fraction", qRound(row.min.toDouble() + 1) + 0.5 });
    // Lies between item 0 and item 1, so a read that truncated or rounded it would land on a real
    // item.
    if (rule == QLatin1String("X"))
        values.append({ "typed real with a fraction", 0.5 });
    return values;
}

void writeValidStore(QSettings& settings, Options& panel, const QVector<KeyRow>& rows, bool profileOnly)
{
    settings.beginGroup(QStringLiteral("Zavrin2"));
    for (const KeyRow& row : rows) {
        // W rows are left out in every case; with profileOnly, so are the keys that the profile
        // does not hold.
        if (row.rule == QLatin1String("W") || (profileOnly && !row.inProfile()))
            continue;
        const QVariant v = validValue(panel, row);
        // Port names are stored as a byte array, the other values in the type validValue returns.
        settings.setValue(row.key, row.rule == QLatin1String("P") ? QVariant(v.toString().toLatin1()) : v);
    }
    settings.endGroup();
}

} // namespace optionspanel
