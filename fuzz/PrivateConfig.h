#pragma once
// Fuzz targets that write into the plug-in's settings folder point it at a folder of their
// own, so that a run by hand never touches a real user's files, and keep the targets'
// expected warnings out of the output.
#include <QByteArray>
#include <QtGlobal>

#include <cstdlib>

namespace fuzzsupport
{

inline void usePrivateConfigFolder(const char* targetName)
{
    static bool done = false;
    if (done)
        return;
    done = true;
    if (qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME")) {
        QByteArray pattern = QByteArray("/tmp/") + targetName + ".XXXXXX";
        if (const char* dir = mkdtemp(pattern.data()))
            qputenv("XDG_CONFIG_HOME", dir);
    }
    qputenv("QT_LOGGING_RULES", "*.warning=false");
}

} // namespace fuzzsupport
