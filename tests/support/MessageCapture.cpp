/*
 * Collects Qt messages in lists shared by the whole process, because Qt's handler is a plain
 * function without an object. Construction empties the lists and installs the handler; destruction
 * puts the previous one back, so nested captures must end in reverse order. Queries search copies
 * of the lists.
 */
#include "MessageCapture.h"

#include <mutex>

namespace zvtest {
namespace {
// A standard mutex, so that ThreadSanitizer sees the ordering it gives.
std::mutex g_mutex;
QStringList g_all;
QStringList g_warnings;
}

QString withoutBlanks(QString s)
{
    s.remove(QLatin1Char(' '));
    s.remove(QLatin1Char('\t'));
    return s;
}

MessageCapture::MessageCapture()
{
    clear();
    m_previous = qInstallMessageHandler(&MessageCapture::handler);
}

MessageCapture::~MessageCapture()
{
    qInstallMessageHandler(m_previous);
}

void MessageCapture::handler(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    // Messages can arrive from whichever thread logs them. They are stored and not passed on to
    // the previous handler.
    std::lock_guard<std::mutex> lock(g_mutex);
    g_all << msg;
    if (type == QtWarningMsg || type == QtCriticalMsg)
        g_warnings << msg;
}

QStringList MessageCapture::messages() const
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_all;
}

QStringList MessageCapture::warnings() const
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_warnings;
}

bool MessageCapture::contains(const QString& part) const
{
    return count(part) > 0;
}

bool MessageCapture::containsIgnoringBlanks(const QString& part) const
{
    const QString p = withoutBlanks(part);
    // messages() takes the lock itself, so it must not be held here: the mutex is not recursive.
    for (const QString& m : messages())
        if (withoutBlanks(m).contains(p))
            return true;
    return false;
}

int MessageCapture::count(const QString& part) const
{
    int n = 0;
    // Counts messages, not occurrences: one message holding the part twice adds 1.
    for (const QString& m : messages())
        if (m.contains(part))
            ++n;
    return n;
}

void MessageCapture::clear()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_all.clear();
    g_warnings.clear();
}

} // namespace zvtest
