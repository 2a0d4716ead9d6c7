#pragma once
// Shared by the panel tests: a panel whose menu is deleted as the host would, snapshots of
// every control, and the key table transcribed for the settings and profile tests.
#include "Options/Options.h"

#include <QMap>
#include <QPair>
#include <QPointer>
#include <QSettings>
#include <QVariant>
#include <QVector>

class QMenu;
class DeviceMenuZavrin2;

namespace optionspanel
{

// A panel built alone, with no host to take the menu: its menu is deleted after the panel,
// as the host does with a menu it was handed.
class PanelUnderTest
{
public:
    PanelUnderTest();
    ~PanelUnderTest();
    Options* operator->() const { return m_panel; }
    Options& operator*() const { return *m_panel; }
    Options* get() const { return m_panel; }
    DeviceMenuZavrin2* deviceMenu() const;

private:
    Options* m_panel;
    QPointer<QMenu> m_menu;
};

// The menu widget that the menu's only action carries.
DeviceMenuZavrin2* deviceMenuOf(const Options& panel);

// The state of every named control: check state, value, index and text, item lists.
QMap<QString, QVariant> valueSnapshot(Ui_Options& ui);
// Which named widgets are enabled, through their parents too.
QMap<QString, bool> enabledSnapshot(Ui_Options& ui);
// Names whose entries differ between two snapshots.
QStringList changedNames(const QMap<QString, QVariant>& before, const QMap<QString, QVariant>& after);

// One key of the settings and profile tables (data/settings_keys.tsv).
struct KeyRow {
    QString key;
    QString control;
    QString kind; // bool, int, real, text, bytes
    QString defaultValue;
    QString fallback;
    QString rule; // B I R IR IT X P A W
    QString min;
    QString max;
    QString profile; // the profile's rule, '-' when not in the profile
    bool inProfile() const { return profile != QLatin1String("-"); }
};
QVector<KeyRow> loadKeys(QString* error);

// A QSettings format whose file keeps each value's type, so that a test sees what was written.
QSettings::Format typedFormat();

} // namespace optionspanel

namespace optionspanel
{

QWidget* controlOf(Options& panel, const KeyRow& row);
// The control's state in the stored kind's terms: bool, int (value or index), double, text
// (address field, port name).
QVariant shownValue(Options& panel, const KeyRow& row);
// A value the read accepts, unlike the key's default and the form's start.
QVariant validValue(Options& panel, const KeyRow& row);
// Puts a value of shownValue's kind into the control.
void show(Options& panel, const KeyRow& row, const QVariant& value);
// Shows every key's validValue.
void showValidValues(Options& panel, const QVector<KeyRow>& rows);
// The serial ports the keyer would have listed: "ttyS0" and "ttyUSB0" in each port box.
void addPorts(Options& panel);
// Stored values a read must refuse for a key of the number, index and address rules: above and
// below its limits, text that is no number or no address; named for the test rows.
QVector<QPair<QString, QVariant>> unusableValues(const KeyRow& row);
// Stored values of those rules that only a typed store holds (the host's native store may be
// one): a boolean for a number, a real with a fraction for a whole number or an index.
QVector<QPair<QString, QVariant>> typedUnusableValues(const KeyRow& row);
// Every read key of the table set to validValue, in group "Zavrin2".
void writeValidStore(QSettings& settings, Options& panel, const QVector<KeyRow>& rows, bool profileOnly);

} // namespace optionspanel
