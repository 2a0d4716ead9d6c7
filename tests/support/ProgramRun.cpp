/*
 * Starts a program as a child process, waits for it under a time limit, and turns its status and
 * output into a problem text that is empty when the answer is right. commandLineProblem ties the
 * parts together: it makes a throwaway home and temporary folder, calls runProgram, hands the
 * result to helpProblem or refusalProblem, and last searches both folders for leftovers. The first
 * check that fails decides the text returned.
 */
#include "ProgramRun.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "TimeFactor.h"
#include "GuiWatch.h"

namespace zvtest
{

ProgramRun runProgram(
    const QString& program, const QStringList& args, int timeoutMs, const QProcessEnvironment& environment)
{
    const GuiWatch::OwnWork own;
    // A guard against a hang: longer where the program runs several times slower.
    timeoutMs = scaledMs(timeoutMs);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, args);
    ProgramRun run;
    // A program that cannot start leaves finished false and exitCode -1, so both checks below
    // report it, with the reason in err.
    if (!process.waitForStarted(timeoutMs)) {
        run.err = QStringLiteral("did not start: ") + process.errorString();
        return run;
    }
    // Ends the child's standard input, so a program that reads it meets end of file instead of
    // waiting until the time-out.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Gives the killed child time to end, as a QProcess destroyed while its child still runs
        // prints a warning.
        process.waitForFinished(5000);
        run.err = QStringLiteral("still running after %1 ms").arg(timeoutMs);
        return run;
    }
    run.finished = process.exitStatus() == QProcess::NormalExit;
    // The exit code means nothing after a crash, so -1 stands in for it.
    run.exitCode = run.finished ? process.exitCode() : -1;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

namespace
{
QString shown(const ProgramRun& run)
{
    // Both texts go into one arg call, so a "%3" in the program's own output is not taken for a
    // place marker.
    return QStringLiteral(" (status %1; stdout: \"%2\"; stderr: \"%3\")")
        .arg(run.exitCode)
        .arg(run.out.left(300), run.err.left(600));
}
} // namespace

QString helpProblem(const ProgramRun& run, const QString& name)
{
    if (!run.finished || run.exitCode != 0)
        return QStringLiteral("--help did not end with status 0") + shown(run);
    if (!run.out.startsWith(QStringLiteral("usage: ")) || !run.out.section('\n', 0, 0).contains(name))
        return QStringLiteral("--help printed no usage line naming ") + name + shown(run);
    if (!run.err.isEmpty())
        return QStringLiteral("--help wrote to standard error") + shown(run);
    return {};
}

QString refusalProblem(const ProgramRun& run, const QString& name, const QString& line)
{
    if (!run.finished || run.exitCode != 2)
        return QStringLiteral("not refused with status 2") + shown(run);
    const QStringList lines = run.err.split('\n');
    const QString expected = name + QStringLiteral(": ") + line;
    // The whole line must match: name "abc" and line "bad x" accept only "abc: bad x".
    if (lines.value(0) != expected)
        return QStringLiteral("first line on standard error is not \"%1\"").arg(expected) + shown(run);
    if (!lines.value(1).startsWith(QStringLiteral("usage: ")))
        return QStringLiteral("no usage after the message") + shown(run);
    if (!run.out.isEmpty())
        return QStringLiteral("wrote to standard output") + shown(run);
    return {};
}

void addCommandLineColumns()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("refusal");
}

QString commandLineProblem(
    const QString& program, const QString& name, const QStringList& args, const QString& refusal)
{
    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString temp = dir.filePath(QStringLiteral("tmp"));
    if (!dir.isValid() || !QDir().mkpath(home) || !QDir().mkpath(temp))
        return QStringLiteral("no temporary folder for the run");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without these variables, programs that follow the XDG rules fall back to folders under HOME,
    // which is searched below.
    for (const char* kept : { "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME" })
        env.remove(QString::fromLatin1(kept));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("TMPDIR"), temp);
    const ProgramRun run = runProgram(program, args, 30000, env);
    const QString problem = refusal.isEmpty() ? helpProblem(run, name) : refusalProblem(run, name, refusal);
    if (!problem.isEmpty())
        return problem;
    // Hidden entries count too, since settings usually land in dot folders; home and tmp
    // themselves are not listed.
    QStringList left;
    for (const QString& folder : { home, temp }) {
        QDirIterator it(
            folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            left << dir.path() + QLatin1Char('/') + QDir(dir.path()).relativeFilePath(it.next());
    }
    if (!left.isEmpty())
        return QStringLiteral("the answer left behind: ") + left.join(QStringLiteral(", ")) + shown(run);
    return {};
}

} // namespace zvtest
