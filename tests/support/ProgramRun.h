#pragma once
// Runs one of the programs a person starts (or a script) and checks how it answers its
// command line: --help with the usage and 0, a bad argument with one line that names it and
// then the usage, and 2.
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace zvtest
{

struct ProgramRun {
    bool finished = false; // within the time given, by itself
    int exitCode = -1;
    QString out;
    QString err;
};

ProgramRun runProgram(const QString& program, const QStringList& args, int timeoutMs = 30000,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// Empty when run is the answer to --help of the program named name: the usage on standard
// output beginning "usage: " and naming it, nothing on standard error, status 0. Otherwise
// what differs.
QString helpProblem(const ProgramRun& run, const QString& name);

// Empty when run refused its command line as name must: status 2, the first line on standard
// error "<name>: <line>", followed by the usage, nothing on standard output. Otherwise what
// differs.
QString refusalProblem(const ProgramRun& run, const QString& name, const QString& line);

// The columns of a command-line table: "args" (QStringList) and "refusal" (QString, the line
// after "<name>: ", or empty for an answer with the usage, as to --help).
void addCommandLineColumns();

// Empty when program, run with args, answers as the row says (helpProblem or refusalProblem
// for name) and leaves nothing behind; otherwise what differs. It runs as from a shell without
// a login session (no XDG_RUNTIME_DIR), where Qt's programs must not complain either, with a
// home and a temporary folder of its own: an answer that only prints creates nothing in them.
QString commandLineProblem(
    const QString& program, const QString& name, const QStringList& args, const QString& refusal);

} // namespace zvtest
