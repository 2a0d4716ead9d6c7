#include "ControlSettings.h"

#include <QDebug>
#include <QSettings>

#include "Common.h"

namespace controlsettings
{
namespace
{
const QString kGroup = QStringLiteral("ControlZavrin2");
const QString kKey = QStringLiteral("path");
} // namespace

std::optional<QString> calibrationFolder(QSettings& settings)
{
    settings.beginGroup(kGroup);
    const QVariant stored = settings.value(kKey, Common::settingsPath().toLatin1());
    settings.endGroup();
    if (!stored.canConvert<QByteArray>() || stored.type() == QVariant::List
        || stored.type() == QVariant::StringList) {
        qWarning().noquote() << "ControlZavrin2::readSettings(): the calibration folder"
                             << kGroup + '/' + kKey << "holds no text, the folder stays as it is";
        return std::nullopt;
    }
    const QByteArray path = stored.toByteArray();
    const int end = path.indexOf('\0');
    const QByteArray text = end < 0 ? path : path.left(end);
    // A value that ends before its first character names no folder: taken as one, the files
    // would be proposed at the top of the file system.
    if (text.isEmpty())
        return std::nullopt;
    return QString::fromLatin1(text);
}

void writeCalibrationFolder(QSettings& settings, const QString& folder)
{
    settings.beginGroup(kGroup);
    settings.setValue(kKey, folder.toLatin1());
    settings.endGroup();
}
} // namespace controlsettings
