/*
 * Builds the plug-in's paths from the first configuration location Qt reports, or from the
 * application's own folder, without a subfolder, when there is none.
 */
#include "Common.h"

#include <QCoreApplication>
#include <QStandardPaths>

namespace Common
{

QString settingsPath()
{
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::ConfigLocation);
    if (locations.isEmpty())
        return QCoreApplication::applicationDirPath();
    return locations.first() + QStringLiteral("/Tamrel/Orvex2");
}

QString logFile()
{
    return settingsPath() + QStringLiteral("/logfile.log");
}

} // namespace Common
