// The panel's controls in the host's settings store: the settings, which fall back to fixed
// defaults, and the profiles, which fall back to what the panel shows.
#include "Options/Options.h"
#include "Options/OptionsKeys.h"

#include <QSet>
#include <QSettings>
#include <QSignalBlocker>

#include <cmath>
#include <limits>

#include "interfaces/Zavrin2Address.h"
#include "interfaces/Zavrin2Defaults.h"
#include "utils/SettingsKeys.h"

using optionskeys::Key;
using optionskeys::Rule;

namespace
{
const QString kGroup = QStringLiteral("Zavrin2");

enum class Store { Settings, Profile };

bool included(const Key& key, Store store)
{
    return store == Store::Settings || key.inProfile;
}

// The key's place in the store: its name in the panel's group.
QString storedName(const Key& key)
{
    static tq::utils::SettingsKeys paths(kGroup);
    return paths.path(key.name);
}

// ---- The control behind a key -----------------------------------------------------------

// Limits and values of the numeric controls, whichever class they are.
struct Range {
    double min;
    double max;
};

Range rangeOf(QWidget* control)
{
    if (auto* spin = qobject_cast<QSpinBox*>(control))
        return { double(spin->minimum()), double(spin->maximum()) };
    if (auto* spin = qobject_cast<QDoubleSpinBox*>(control))
        return { spin->minimum(), spin->maximum() };
    if (auto* slider = qobject_cast<QAbstractSlider*>(control))
        return { double(slider->minimum()), double(slider->maximum()) };
    if (auto* combo = qobject_cast<QComboBox*>(control))
        return { 0, double(combo->count() - 1) };
    return { 0, -1 };
}

double valueOf(QWidget* control)
{
    if (auto* spin = qobject_cast<QSpinBox*>(control))
        return spin->value();
    if (auto* spin = qobject_cast<QDoubleSpinBox*>(control))
        return spin->value();
    if (auto* slider = qobject_cast<QAbstractSlider*>(control))
        return slider->value();
    if (auto* combo = qobject_cast<QComboBox*>(control))
        return combo->currentIndex();
    if (auto* box = qobject_cast<QAbstractButton*>(control))
        return box->isChecked() ? 1 : 0;
    return 0;
}

void setValueOf(QWidget* control, double value)
{
    // A control that already holds the value is left alone: a read finds most of several
    // hundred keys as the panel shows them, and a spin box would format its text anew.
    if (valueOf(control) == value)
        return;
    if (auto* spin = qobject_cast<QSpinBox*>(control))
        spin->setValue(static_cast<int>(value));
    else if (auto* spin = qobject_cast<QDoubleSpinBox*>(control))
        spin->setValue(value);
    else if (auto* slider = qobject_cast<QAbstractSlider*>(control))
        slider->setValue(static_cast<int>(value));
    else if (auto* combo = qobject_cast<QComboBox*>(control))
        combo->setCurrentIndex(static_cast<int>(value));
}

// ---- Writing ----------------------------------------------------------------------------

QVariant storedForm(const Key& key, const optionskeys::HeldInputs& held)
{
    switch (key.rule) {
    case Rule::Bool:
    case Rule::WriteOnly:
        if (key.port && held.contains(key.port))
            return held.value(key.port).enabled;
        return qobject_cast<QAbstractButton*>(key.control)->isChecked();
    case Rule::Real:
        return qobject_cast<QDoubleSpinBox*>(key.control)->value();
    case Rule::Int:
    case Rule::IntViaReal:
    case Rule::IntTruncated:
    case Rule::Index:
        return static_cast<int>(valueOf(key.control));
    case Rule::Port: {
        auto* box = qobject_cast<QComboBox*>(key.control);
        return held.contains(box) ? held.value(box).port : box->currentText().toLatin1();
    }
    case Rule::Address:
        return qobject_cast<QLineEdit*>(key.control)->text();
    }
    return {};
}

void writeKeys(
    QSettings* settings, const QVector<Key>& keys, const optionskeys::HeldInputs& held, Store store)
{
    for (const Key& key : keys) {
        if (included(key, store))
            settings->setValue(storedName(key), storedForm(key, held));
    }
}

// ---- Reading ----------------------------------------------------------------------------

// A stored number as the rule reads it; false when it does not convert.
bool toWhole(const QVariant& v, qint64* out)
{
    bool ok = false;
    switch (v.userType()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        // A typed real counts as whole only without a fraction, as its text would.
        const double d = v.toDouble();
        if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 9.0e15)
            return false;
        *out = static_cast<qint64>(d);
        return true;
    }
    case QMetaType::QString:
    case QMetaType::QByteArray:
        *out = v.toString().trimmed().toLongLong(&ok);
        return ok;
    case QMetaType::Bool:
        return false;
    default:
        *out = v.toLongLong(&ok);
        return ok;
    }
}

bool toReal(const QVariant& v, double* out)
{
    bool ok = false;
    if (v.userType() == QMetaType::QString || v.userType() == QMetaType::QByteArray)
        *out = v.toString().trimmed().toDouble(&ok);
    else if (v.userType() == QMetaType::Bool)
        return false;
    else
        *out = v.toDouble(&ok);
    return ok && std::isfinite(*out);
}

bool within(double value, const Range& r)
{
    return r.min <= value && value <= r.max;
}

// The value to apply for a numeric rule, or false when the stored value is unusable.
bool usableNumber(const Key& key, const QVariant& stored, double* value)
{
    const Range range = rangeOf(key.control);
    switch (key.rule) {
    case Rule::Int:
    case Rule::Index: {
        qint64 whole = 0;
        if (!toWhole(stored, &whole) || !within(double(whole), range))
            return false;
        *value = double(whole);
        return true;
    }
    case Rule::Real: {
        double real = 0;
        if (!toReal(stored, &real) || !within(real, range))
            return false;
        *value = real;
        return true;
    }
    case Rule::IntViaReal: {
        double real = 0;
        if (!toReal(stored, &real) || !within(real, range))
            return false;
        *value = std::trunc(real);
        return true;
    }
    case Rule::IntTruncated: {
        double real = 0;
        if (!toReal(stored, &real) || !within(std::trunc(real), range))
            return false;
        *value = std::trunc(real);
        return true;
    }
    default:
        return false;
    }
}

// The stored address as the field takes it, or an empty text when the field could not show it.
// The numbers are decimal, leading zeros included, as device control reads the field; blanks
// around a number are dropped, as the field's mask drops the ones it pads a number with.
QString addressText(const QString& stored)
{
    QStringList parts = stored.split(QLatin1Char('.'));
    for (QString& part : parts)
        part = part.trimmed();
    const QString text = parts.join(QLatin1Char('.'));
    return zavrin2::parseIpv4(text) ? text : QString();
}

QString storedText(const QVariant& v)
{
    if (v.userType() == QMetaType::QByteArray)
        return QString::fromLatin1(v.toByteArray());
    if (v.userType() == QMetaType::QStringList) // a text with commas in an INI file
        return v.toStringList().join(QLatin1Char(','));
    return v.toString();
}

class Reader
{
public:
    Reader(QSettings* settings, optionskeys::HeldInputs& held, Store store, const char* function)
        : m_settings(settings)
        , m_held(held)
        , m_store(store)
        , m_function(function)
    {
    }

    void read(const Key& key)
    {
        switch (key.rule) {
        case Rule::WriteOnly:
            return;
        case Rule::Bool:
            readFlag(key);
            return;
        case Rule::Port:
            readPort(key);
            return;
        case Rule::Address:
            readAddress(key);
            return;
        default:
            readNumber(key);
            return;
        }
    }

private:
    // A settings read falls back to the fixed values, a profile read to what the control shows,
    // except for the few keys whose fixed value holds in both.
    bool fixedFallback(const Key& key) const { return m_store == Store::Settings || key.profileFixed; }

    void readFlag(const Key& key)
    {
        auto* box = qobject_cast<QAbstractButton*>(key.control);
        const bool fallback = fixedFallback(key) ? key.defaultValue != 0 : box->isChecked();
        bool on = m_settings->value(storedName(key), fallback).toBool();
        // A serial input whose stored port is not listed would open whatever port is selected:
        // it stays off, and the store's word on it is kept for the next write.
        if (key.port && m_held.contains(key.port)) {
            m_held[key.port].enabled = on;
            on = false;
        }
        // The keyer takes the port's name when the input switches on: an input that stays on
        // while the read moves its port is switched off and on, so that the port shown is the
        // port open.
        if (on && box->isChecked() && key.port && m_movedPorts.contains(key.port))
            box->setChecked(false);
        box->setChecked(on);
    }

    void readNumber(const Key& key)
    {
        const double current = valueOf(key.control);
        const QVariant stored = m_settings->value(storedName(key), fixedFallback(key) ? key.defaultValue : current);
        double value = 0;
        if (!usableNumber(key, stored, &value)) {
            value = fixedFallback(key) ? key.fallback : current;
            warnReplaced(key, storedText(stored), QString::number(value, 'g', 10));
        }
        // Restoring exactly outranks the twin's rounding: it follows, but does not answer.
        const QSignalBlocker silenced(key.twin);
        setValueOf(key.control, value);
    }

    void readPort(const Key& key)
    {
        auto* box = qobject_cast<QComboBox*>(key.control);
        m_held.remove(box);
        const QByteArray stored = m_settings->value(storedName(key), QByteArray()).toByteArray();
        QByteArray bytes = stored;
        const int zero = bytes.indexOf('\0');
        if (zero >= 0)
            bytes.truncate(zero);
        const QString name = QString::fromLatin1(bytes);
        const int index = Options::getIndex(box, name);
        if (index >= 0) {
            if (index != box->currentIndex())
                m_movedPorts.insert(box);
            box->setCurrentIndex(index);
        } else if (!name.isEmpty()) {
            m_held.insert(box, { stored, false });
            qWarning().noquote() << QStringLiteral(
                "%1: \"%2\" names the port \"%3\", which is not listed; the "
                "selection \"%4\" stays and its key input stays off, both kept as stored "
                "for the next write")
                                        .arg(QLatin1String(m_function), QLatin1String(key.name), name,
                                            box->currentText());
        }
    }

    void readAddress(const Key& key)
    {
        auto* field = qobject_cast<QLineEdit*>(key.control);
        const QString fixed = QString::fromLatin1(zavrin2::kDefaultAddress);
        const QVariant stored = m_settings->value(storedName(key), fixed);
        QString text = addressText(storedText(stored));
        if (text.isEmpty()) {
            warnReplaced(key, storedText(stored), fixed);
            text = fixed;
        }
        field->setText(text);
    }

    void warnReplaced(const Key& key, const QString& stored, const QString& used)
    {
        qWarning().noquote() << QStringLiteral("%1: \"%2\" holds \"%3\", which is not usable; %4 is used")
                                    .arg(QLatin1String(m_function), QLatin1String(key.name), stored, used);
    }

    QSettings* m_settings;
    optionskeys::HeldInputs& m_held;
    Store m_store;
    const char* m_function;
    QSet<QComboBox*> m_movedPorts;
};

void readKeys(QSettings* settings, Ui_Options& ui, const QVector<Key>& keys, optionskeys::HeldInputs& held,
    Store store, const char* function)
{
    Reader reader(settings, held, store, function);
    for (const Key& key : keys) {
        if (!included(key, store))
            continue;
        reader.read(key);
        if (key.control == ui.hsPredistorterAlpha)
            ui.lbPredistorterAlpha->setText(QStringLiteral("Alpha:")
                + QString::number(ui.hsPredistorterAlpha->value() / 10000.0, 'f', 4));
    }
}

bool haveSettings(QSettings* settings, const char* function)
{
    if (!settings)
        qWarning("%s: no settings object; nothing done", function);
    return settings != nullptr;
}
} // namespace

void Options::writeSettings(QSettings* settings)
{
    if (haveSettings(settings, __PRETTY_FUNCTION__))
        writeKeys(settings, m_keys, m_heldInputs, Store::Settings);
}

void Options::readSettings(QSettings* settings)
{
    if (haveSettings(settings, __PRETTY_FUNCTION__))
        readKeys(settings, ui, m_keys, m_heldInputs, Store::Settings, __PRETTY_FUNCTION__);
}

void Options::writeProfile(QSettings* settings)
{
    if (haveSettings(settings, __PRETTY_FUNCTION__))
        writeKeys(settings, m_keys, m_heldInputs, Store::Profile);
}

void Options::readProfile(QSettings* settings)
{
    if (haveSettings(settings, __PRETTY_FUNCTION__))
        readKeys(settings, ui, m_keys, m_heldInputs, Store::Profile, __PRETTY_FUNCTION__);
}
