#include "CalibrationFile.h"

#include <QDebug>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cmath>
#include <cstring>
#include <memory>

#include "CalibrationForm.h"
#include "CalibrationTexts.h"
#include "ui_Options.h"
#include "utils/SettingsCheck.h"
#include "utils/SettingsKeys.h"

namespace calibration {

namespace {

// The order in which an import sets the controls.
constexpr AdminGroup kImportOrder[] = { AdminGroup::Power, AdminGroup::Of, AdminGroup::PowerMeter,
    AdminGroup::Preamp, AdminGroup::Swr, AdminGroup::Frequency };

// A value the file lacks, or holds unusable, is replaced by the control's factory default,
// except 12 m: files have always been read with 0.4 there, though its default is 0.45.
struct FallbackException {
    const char* key;
    double value;
};
constexpr FallbackException kFallbackExceptions[] = { { "Power12M", 0.4 } };

double fallbackOf(const AdminField& field)
{
    for (const FallbackException& e : kFallbackExceptions) {
        if (std::strcmp(e.key, field.key) == 0)
            return e.value;
    }
    return field.defaultValue;
}

// A stored value as a number: a text that reads as one, or a typed number. Infinities and
// NaN, which the text conversion accepts, count as no number.
bool toNumber(const QVariant& stored, double* out)
{
    bool ok = false;
    switch (stored.userType()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
        *out = stored.toString().trimmed().toDouble(&ok);
        break;
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        *out = stored.toDouble(&ok);
        break;
    default:
        return false;
    }
    return ok && std::isfinite(*out);
}

// The INI reader passes over lines that are no settings (text without "="), so a damaged
// file would import as fallbacks without a word. Every line must be blank, a comment, a
// group, a key with "=", or the continuation of a value ending in a backslash.
QString strayLine(const QByteArray& text)
{
    bool continued = false;
    int number = 0;
    for (const QByteArray& raw : text.split('\n')) {
        ++number;
        const QByteArray line = raw.trimmed();
        const bool isContinuation = continued;
        continued = line.endsWith('\\');
        if (isContinuation || line.isEmpty() || line.startsWith(';') || line.startsWith('#') || line.contains('='))
            continue;
        if (line.startsWith('[') && line.contains(']'))
            continue;
        return QStringLiteral("line %1 (%2) is no INI line")
            .arg(number)
            .arg(tq::utils::SettingsCheck::shown(QString::fromLatin1(line)));
    }
    return {};
}

QString unusableBecause(const QString& path, const QSettings& settings)
{
    QFile file(path);
    // Read whole in one call: no 16 KiB buffer in between.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return QStringLiteral("the file cannot be read (%1)").arg(file.errorString());
    if (settings.status() != QSettings::NoError)
        return QStringLiteral("the INI reader finds it malformed");
    return strayLine(file.readAll());
}

// The value as the file holds it: a text with commas comes back from the INI reader as a list.
QString storedText(const QVariant& stored)
{
    if (stored.userType() == QMetaType::QStringList)
        return tq::utils::SettingsCheck::shown(stored.toStringList().join(QLatin1Char(',')));
    return tq::utils::SettingsCheck::shown(stored);
}

// The field's place in the file: its key in the calibration group.
QString fileKey(const AdminField& field)
{
    static tq::utils::SettingsKeys paths(kFileGroup);
    return paths.path(field.key);
}

std::unique_ptr<QSettings> openIni(const QString& path)
{
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

FileOutcome failed(const QString& message)
{
    FileOutcome out;
    out.status = FileOutcome::Failed;
    out.message = message;
    return out;
}

} // namespace

QString proposedFileName(const QString& folder, std::optional<quint32> serial)
{
    return folder + QStringLiteral("/Zavrin2_") + (serial ? QString::number(*serial) : QString())
        + QStringLiteral(".cff");
}

FileOutcome exportAdmin(const Ui_Options& ui, const QString& path)
{
    if (path.isEmpty())
        return {};
    std::unique_ptr<QSettings> settings = openIni(path);
    // A status the old file left (malformed, unreadable) would hide how the write went: the
    // user chose to replace that file, so it goes first.
    if (settings->status() != QSettings::NoError) {
        settings.reset();
        QFile::remove(path);
        settings = openIni(path);
    }
    settings->clear();
    for (const AdminField& f : adminFields())
        settings->setValue(fileKey(f), (ui.*(f.control))->value());
    settings->sync();
    if (settings->status() != QSettings::NoError) {
        qWarning().noquote() << QStringLiteral("%1: %2: the file cannot be written; the calibration is not saved")
                                    .arg(QLatin1String(__PRETTY_FUNCTION__), path);
        return failed(text::kFileWriteBox);
    }
    FileOutcome out;
    out.status = FileOutcome::Done;
    out.folder = QFileInfo(path).absolutePath();
    return out;
}

FileOutcome importAdmin(Ui_Options& ui, const QString& path)
{
    const char* where = __PRETTY_FUNCTION__;
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return {};
    QSettings settings(path, QSettings::IniFormat);
    const QString unusable = unusableBecause(path, settings);
    if (!unusable.isEmpty()) {
        qWarning().noquote() << QStringLiteral("%1: %2: %3; nothing is imported")
                                    .arg(QLatin1String(where), path, unusable);
        return failed(text::kFileReadBox);
    }
    if (!settings.childGroups().contains(kFileGroup))
        qWarning().noquote() << QStringLiteral("%1: %2: the file has no group [%3]; every value takes its fallback")
                                    .arg(QLatin1String(where), path, kFileGroup);

    for (const AdminGroup group : kImportOrder) {
        for (const AdminField& f : adminFields()) {
            if (f.group != group)
                continue;
            QDoubleSpinBox* control = ui.*(f.control);
            const QVariant stored = settings.value(fileKey(f));
            double value = fallbackOf(f);
            if (stored.isValid()) {
                double number = 0.0;
                if (toNumber(stored, &number) && number >= control->minimum() && number <= control->maximum())
                    value = number;
                else
                    qWarning().noquote() << QStringLiteral("%1: %2: \"%3\" holds %4, which is not usable; %5 is used")
                                                .arg(QLatin1String(where), path, QLatin1String(f.key),
                                                    storedText(stored),
                                                    QString::number(value));
            }
            control->setValue(value);
        }
    }
    FileOutcome out;
    out.status = FileOutcome::Done;
    return out;
}

} // namespace calibration
