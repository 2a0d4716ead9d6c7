/*
 * Opens a pseudo-terminal from its master side, so a test can play the device while other code
 * opens the slave by name. The master descriptor doubles as the validity flag: a failed setup step
 * closes it, leaves it at -1 and keeps the error text.
 */
#include "support/serialport/Pty.h"

#include <QElapsedTimer>
#include <QSerialPort>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

namespace zvtest
{

Pty::Pty()
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        // Read before close(), which may change errno.
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
        return;
    }
    char name[128] = {};
    if (::ptsname_r(m_master, name, sizeof name) != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(m_master);
        m_master = -1;
        return;
    }
    m_slave = QString::fromLocal8Bit(name);
}

Pty::~Pty()
{
    if (m_master >= 0)
        ::close(m_master);
}

bool Pty::isHeld() const
{
    QSerialPort probe(m_slave);
    if (!probe.open(QIODevice::ReadOnly))
        return true;
    probe.close();
    return false;
}

bool Pty::writeMaster(const QByteArray& bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        // write() may take only part of the bytes, so each round resumes at done.
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

QByteArray Pty::readMaster(int count, int timeoutMs)
{
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    while (got.size() < count) {
        // Recomputed each round, so timeoutMs bounds the whole read and not each poll; an
        // interrupted poll comes back here.
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            break;
        pollfd pfd { m_master, POLLIN, 0 };
        if (::poll(&pfd, 1, int(left)) <= 0)
            continue;
        // One read takes up to 256 bytes, so the result can be longer than count.
        char buf[256];
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0)
            got.append(buf, int(n));
        else if (n < 0 && errno != EINTR && errno != EAGAIN)
            break;
    }
    return got;
}

} // namespace zvtest
