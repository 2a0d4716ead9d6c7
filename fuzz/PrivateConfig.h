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

#include <fcntl.h>
#include <unistd.h>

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

// The input as the file at path; false when it cannot be written. Written with the system's
// own calls: a QFile would make its engine, buffers and checks anew for every input.
inline bool writeInput(const QString& path, const uint8_t* data, size_t size)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    return ::close(fd) == 0 && done == size;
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
