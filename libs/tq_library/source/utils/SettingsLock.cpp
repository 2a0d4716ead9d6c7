#include "utils/SettingsLock.h"

#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tq {
namespace utils {

bool clearDeadSettingsLock(const QString& settingsFile)
{
    const QString lock = settingsFile + QStringLiteral(".lock");
    const QFileInfo info(lock);
    // A lock that names its owner is judged by QLockFile itself, which sees a dead owner at once.
    if (!info.isFile() || info.size() != 0)
        return false;
    const QByteArray path = QFile::encodeName(lock);
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A live writer holds its native lock from the moment it created the file: taking it
    // here means nobody owns the file any more.
    bool removed = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        struct stat st;
        removed = ::fstat(fd, &st) == 0 && st.st_size == 0 && ::unlink(path.constData()) == 0;
    }
    ::close(fd);
    if (removed)
        qWarning().noquote() << QStringLiteral("%1: removed the empty lock %2 that a writer left when it died")
                                    .arg(QString::fromUtf8(__PRETTY_FUNCTION__), lock);
    return removed;
}

} // namespace utils
} // namespace tq
