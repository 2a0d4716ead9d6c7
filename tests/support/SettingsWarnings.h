#pragma once
// What a reader of a settings file must say about it: nothing when the file is sound, else
// one warning that starts with the reading function's signature and the file, and tells what
// is wrong.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace zvtest
{

// Writes bytes as the whole file at path (creating its folder); false when it cannot.
bool writeBytes(const QString& path, const QByteArray& bytes);

// Empty when warnings are what a reader of file must leave: none for an empty problem, else
// exactly one, beginning with where (the reader's signature, blanks ignored), ": ", file and
// ": ", and containing problem. Otherwise what differs.
QString settingsWarningProblem(
    const QStringList& warnings, const QString& where, const QString& file, const QString& problem);

} // namespace zvtest
