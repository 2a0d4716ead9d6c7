#pragma once
// Fuzz targets that write into the plug-in's settings folder point it at a folder of their
// own, so that a run by hand never touches a real user's files, and keep the targets'
// expected warnings out of the output.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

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

// A folder of the target's own for the files it writes per input, made once: inside the test
// runner's private folder when there is one, so nothing stays behind. Empty when none can be made.
inline QString scratchFolder(const char* targetName)
{
    static const QString path = [targetName] {
        const QString base = qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") ? QDir::tempPath()
                                                                            : qEnvironmentVariable("XDG_RUNTIME_DIR");
        QByteArray pattern = base.toLocal8Bit() + '/' + targetName + ".XXXXXX";
        const char* made = mkdtemp(pattern.data());
        return made ? QString::fromLocal8Bit(made) : QString();
    }();
    return path;
}

// The input as the file at path; false when it cannot be written. Written in one call, past
// the 16 KiB buffer a QFile would take per input.
inline bool writeInput(const QString& path, const uint8_t* data, size_t size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)
        && file.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size);
}

// Ends an input that went through QSettings files: removes each and lets QSettings forget it.
// QSettings keeps what it parsed of a file by name for the next object on that name, and
// parses it again only when the size or time changed, so a parse kept would be memory that
// outlives the input (libFuzzer then looks for leaks after it) and could stand in for the
// next input's file of the same size written within the same millisecond. A file that is
// gone is parsed as empty, and an empty parse is not kept.
inline void forgetSettingsFiles(std::initializer_list<QString> paths)
{
    for (const QString& path : paths) {
        QFile::remove(path);
        QSettings(path, QSettings::IniFormat);
    }
}

} // namespace fuzzsupport
