#pragma once
#include <QByteArray>
#include <QString>

namespace zvtest
{

// A pseudo-terminal made for one test: its slave stands in for a serial port (it carries
// bytes and settings, no modem lines). Tests open only ptys they made, never a port that
// the system lists.
class Pty
{
public:
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool isValid() const { return m_master >= 0; }
    QString error() const { return m_error; }
    // "/dev/pts/N".
    QString slaveName() const { return m_slave; }
    int masterFd() const { return m_master; }

    // Whether a serial port holds the slave: Qt locks a port it opens, so a second open
    // through Qt fails meanwhile.
    bool isHeld() const;

    bool writeMaster(const QByteArray& bytes);
    // Reads from the master until `count` bytes came or `timeoutMs` passed.
    QByteArray readMaster(int count, int timeoutMs);

private:
    int m_master = -1;
    QString m_slave;
    QString m_error;
};

} // namespace zvtest
