/*
 * Appends a line to the file named by ZV_RERUN_LOG for each try made again. Living
 * TriesAgainOnPurpose objects raise a counter shared by the whole process, and noteTryAgain writes
 * nothing until it is back to zero.
 */
#include "RerunLog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

namespace zvtest
{

namespace
{
// A count and not a flag, so that where two holders overlap, the first to go does not end the
// silence for the other.
std::atomic<int> g_onPurpose { 0 };
} // namespace

TriesAgainOnPurpose::TriesAgainOnPurpose()
{
    g_onPurpose.fetch_add(1);
}

TriesAgainOnPurpose::~TriesAgainOnPurpose()
{
    g_onPurpose.fetch_sub(1);
}

void noteTryAgain(const QString& what)
{
    const QByteArray list = qgetenv("ZV_RERUN_LOG");
    if (list.isEmpty() || g_onPurpose.load() > 0)
        return;
    QString test = QString::fromLocal8Bit(qgetenv("ZV_TEST_NAME"));
    if (test.isEmpty())
        test = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QString where;
    // Null outside a running test function; where then stays empty and the line names only the
    // test.
    if (const char* function = QTest::currentTestFunction()) {
        const char* row = QTest::currentDataTag();
        where = QStringLiteral(" in %1(%2)")
                    .arg(QLatin1String(function), row != nullptr ? QLatin1String(row) : QLatin1String(""));
    }
    const QByteArray line = QStringLiteral("%1: tried again%2: %3\n").arg(test, where, what).toUtf8();
    // One write of the whole line, appended: the tests running beside this one write theirs whole.
    const int fd = ::open(list.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        qWarning("noteTryAgain: cannot open %s", list.constData());
        return;
    }
    // A short write counts as a failure too; either way the caller only gets a warning.
    if (::write(fd, line.constData(), size_t(line.size())) != line.size())
        qWarning("noteTryAgain: cannot write to %s", list.constData());
    ::close(fd);
}

} // namespace zvtest
