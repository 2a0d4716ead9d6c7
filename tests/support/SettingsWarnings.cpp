/*
 * Writes settings files for tests and compares the warnings a reader left with those expected,
 * returning the first difference as text.
 */
#include "SettingsWarnings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "MessageCapture.h"

namespace zvtest
{

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    // The result is not checked here: if the folder is missing, the open below fails and gives
    // false.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QString settingsWarningProblem(
    const QStringList& warnings, const QString& where, const QString& file, const QString& problem)
{
    if (problem.isEmpty())
        return warnings.isEmpty() ? QString() : QStringLiteral("no warning expected, got: ") + warnings.join('\n');
    // Past this check the list holds exactly one entry, which first() needs.
    if (warnings.size() != 1)
        return QStringLiteral("one warning expected, got %1: ").arg(warnings.size()) + warnings.join('\n');
    const QString& said = warnings.first();
    // Blanks are dropped on both sides, so the signature's spacing may differ, while problem below
    // must appear exactly as written.
    if (!withoutBlanks(said).startsWith(withoutBlanks(where + QStringLiteral(": ") + file + QStringLiteral(": "))))
        return QStringLiteral("the warning does not begin with \"%1: %2: \": %3").arg(where, file, said);
    if (!said.contains(problem))
        return QStringLiteral("the warning does not say \"%1\": %2").arg(problem, said);
    return QString();
}

} // namespace zvtest
