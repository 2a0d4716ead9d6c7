// cmake/run-test.sh: a test labelled "timing" is run again when every check that failed is one
// of a measured time (tagged by ZV_TIMING_VERIFY), and says so with the first run's failures; a
// pass on a rerun is listed for scripts/test. A failed count, payload or box text fails it at
// once, as any failure fails every other test, whatever the environment says. The failures are
// QtTest's own lines: this program prints them itself (FailingChecks). A run that ended before
// its Totals line is not run again. The private folder goes however the test ends, also when
// ctest kills it past its time limit.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdlib>
#include <sys/types.h>

#include "support/GuiWatch.h"
#include "support/ProgramRun.h"
#include "support/TimingCheck.h"

namespace
{
const QString kRunner = QStringLiteral(ZV_RUN_TEST_SCRIPT);
// Set when this program runs as one of the stand-in tests: the value names the failing check.
const char kFailingCheck[] = "ZV_FAILING_CHECK";

// A stand-in test program: run k (counted in a file) prints what the table gives for it
// and ends with its status.
QString writeProgram(const QTemporaryDir& dir, const QStringList& outputs, const QList<int>& codes)
{
    QString script = "#!/bin/bash\ncount=" + dir.filePath("count")
        + "\nn=$(cat \"$count\" 2>/dev/null || echo 0)\n"
          "n=$((n + 1)); echo $n >\"$count\"\ncase $n in\n";
    for (int i = 0; i < outputs.size(); ++i) {
        const QString text = dir.filePath(QString("output%1").arg(i + 1));
        QFile out(text);
        if (!out.open(QIODevice::WriteOnly))
            return {};
        out.write(outputs[i].toUtf8());
        script += QString("  %1) cat '%2'; exit %3 ;;\n").arg(i + 1).arg(text).arg(codes[i]);
    }
    script += "esac\nexit 99\n";
    const QString path = dir.filePath("fake_test");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(script.toUtf8());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

int runs(const QTemporaryDir& dir)
{
    QFile f(dir.filePath("count"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toInt() : 0;
}

// What QtTest prints when the check of FailingChecks named check fails.
QString outputOf(const char* check)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kFailingCheck, QString::fromLatin1(check));
    const zvtest::ProgramRun run = zvtest::runProgram(
        QCoreApplication::applicationFilePath(), { QString::fromLatin1(check) }, 30000, env);
    return run.out;
}

// The failure lines of an output with their detail lines (Actual, Expected, Loc), as the runner
// repeats them, each indented by two more blanks.
QString failureLines(const QString& output)
{
    QString out;
    bool on = false;
    for (const QString& line : output.split('\n')) {
        on = line.startsWith("FAIL!  :") || (on && line.startsWith("   "));
        if (on)
            out += "  " + line + '\n';
    }
    return out;
}

const QString kPass = "PASS   : T::a()\nPASS   : T::window()\nTotals: 2 passed, 0 failed, 0 skipped\n";

// The processes whose parent is pid, as /proc tells them.
QList<pid_t> childrenOf(pid_t pid)
{
    QList<pid_t> out;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t p = pid_t(entry.toLongLong(&number));
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold blanks, not a closing parenthesis
        // followed by one.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(") ") + 2).split(' ');
        if (rest.size() > 1 && pid_t(rest[1].toLongLong()) == pid)
            out << p;
    }
    return out;
}

// What ctest 3.25 does to a test past its time limit: the process stopped, each process under
// it killed so, then it killed, all with SIGKILL.
void killAsCtestDoes(pid_t pid)
{
    ::kill(pid, SIGSTOP);
    for (pid_t child : childrenOf(pid))
        killAsCtestDoes(child);
    ::kill(pid, SIGKILL);
}
} // namespace

// The checks whose failures the rows hand to the runner, each failing as a test's would.
class FailingChecks : public QObject
{
    Q_OBJECT
private slots:
    void timing()
    {
        const int tookMs = 41;
        ZV_TIMING_VERIFY(tookMs < 40, "the reply came after 41 ms, beyond 40 ms");
    }
    void otherTiming()
    {
        const int tookMs = 44;
        ZV_TIMING_VERIFY(tookMs < 40, "the reply came after 44 ms, beyond 40 ms");
    }
    // What the GUI thread's watch reports when the thread stalled, and when its own time
    // (on a processor, asleep outside an event loop) held it.
    void watchStall()
    {
        zvtest::GuiWatch::failTest(
            QString(zvtest::kTimingTag) + "the GUI thread stalled for 60.0 ms (at most 50 ms)");
    }
    void watchHeld()
    {
        zvtest::GuiWatch::failTest("the GUI thread was held for 60.0 ms of its own (at most 50 ms)");
    }
    void count()
    {
        const int sent = 2;
        QCOMPARE(sent, 1);
    }
    void payload() { QCOMPARE(QByteArray::fromHex("0100000001"), QByteArray::fromHex("0100000000")); }
    void boxText() { QCOMPARE(QStringList { "Can't connect to Zavrin2DX!" }, QStringList {}); }
    // A bound on a time checked without the tag counts as any other check.
    void untaggedTime()
    {
        const int tookMs = 41;
        QVERIFY2(tookMs < 40, "the reply came after 41 ms, beyond 40 ms");
    }
    // A count that needs the test's pace: tagged only where the clock shows the pace broken.
    void pacedCount()
    {
        const int starts = 2;
        const bool paced = true; // the speech came back 52 ms after the release, inside the hang
        ZV_VERIFY_PACED(starts == 1, paced, "2 starts; the speech came back 52 ms into the 150 ms hang");
    }
    void unpacedCount()
    {
        const int starts = 2;
        const bool paced = false;
        ZV_VERIFY_PACED(starts == 1, paced, "2 starts; the speech came back 171 ms into the 150 ms hang");
    }
    // A tagged failure, then an exit() in the code under test: no Totals line.
    void timingThenExit()
    {
        const int tookMs = 41;
        const auto measure
            = [&] { ZV_TIMING_VERIFY(tookMs < 40, "the reply came after 41 ms, beyond 40 ms"); };
        measure();
        std::exit(3);
    }
    void timingThenCount()
    {
        const int tookMs = 41;
        const auto measure
            = [&] { ZV_TIMING_VERIFY(tookMs < 40, "the reply came after 41 ms, beyond 40 ms"); };
        measure();
        QCOMPARE(tookMs / 41, 2);
    }
};

class TestRunTest : public QObject
{
    Q_OBJECT

private slots:
    void reruns_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("outputs");
        QTest::addColumn<QList<int>>("codes");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("runs");
        QTest::addColumn<bool>("listed");
        const QStringList timing { "--name", "test_x", "--timing-retries", "2" };
        const QString late = outputOf("timing");
        const QString later = outputOf("otherTiming");
        QVERIFY2(late.contains("FAIL!  : FailingChecks::timing()"), qPrintable(late));
        QTest::newRow("timing: passes on the second run")
            << timing << QStringList { late, kPass } << QList<int> { 1, 0 } << 0 << 2 << true;
        QTest::newRow("timing: passes on the third run")
            << timing << QStringList { late, later, kPass } << QList<int> { 1, 1, 0 } << 0 << 3 << true;
        const QString stalled = outputOf("watchStall");
        QVERIFY2(stalled.contains("FAIL!  : FailingChecks::watchStall()"), qPrintable(stalled));
        QTest::newRow("timing: the GUI thread's watch passes on the second run")
            << timing << QStringList { stalled, kPass } << QList<int> { 1, 0 } << 0 << 2 << true;
        QTest::newRow("timing: a count the machine's pace broke passes on the second run")
            << timing << QStringList { outputOf("unpacedCount"), kPass } << QList<int> { 1, 0 } << 0 << 2
            << true;
        QTest::newRow("timing: fails every time")
            << timing << QStringList { late, late, late } << QList<int> { 1, 1, 1 } << 1 << 3 << false;
        QTest::newRow("timing: passes at once")
            << timing << QStringList { kPass } << QList<int> { 0 } << 0 << 1 << false;
        QTest::newRow("timing: a sanitizer report is no timing failure")
            << timing << QStringList { late + "==1==ERROR: AddressSanitizer: heap-use-after-free\n", kPass }
            << QList<int> { 1, 0 } << 1 << 1 << false;
        QTest::newRow("timing: a crash is no timing failure")
            << timing << QStringList { "FAIL!  : T::a() Received signal 11\n", kPass }
            << QList<int> { 139, 0 } << 139 << 1 << false;
        QTest::newRow("timing: no QtTest failure, no rerun")
            << timing << QStringList { "nothing\n", kPass } << QList<int> { 1, 0 } << 1 << 1 << false;
        // The checks of a timing test that measure no time fail it at once.
        const std::pair<const char*, const char*> others[] = {
            { "a failed count", "count" },
            { "a failed payload", "payload" },
            { "a failed box text", "boxText" },
            { "a time checked without the tag", "untaggedTime" },
            { "a count failed at the test's pace", "pacedCount" },
            { "the GUI thread held by its own time", "watchHeld" },
            { "a failed count after a timing failure", "timingThenCount" },
        };
        for (const auto& [row, check] : others)
            QTest::addRow("timing: %s fails at once", row)
                << timing << QStringList { outputOf(check), kPass } << QList<int> { 1, 0 } << 1 << 1 << false;
        // Only a run that reached its Totals line ended where QtTest counts its failures.
        const QString exited = outputOf("timingThenExit");
        QVERIFY2(exited.contains("[timing] ") && !exited.contains("Totals:"), qPrintable(exited));
        QTest::newRow("timing: a timing failure, then an exit before the Totals line, fails at once")
            << timing << QStringList { exited, kPass } << QList<int> { 3, 0 } << 3 << 1 << false;
        QTest::newRow("not timing: fails on its first failure")
            << QStringList { "--name", "test_x" } << QStringList { late, kPass } << QList<int> { 1, 0 } << 1
            << 1 << false;
    }
    void reruns()
    {
        QFETCH(QStringList, options);
        QFETCH(QStringList, outputs);
        QFETCH(QList<int>, codes);
        QFETCH(int, exitCode);
        QFETCH(int, runs);
        QFETCH(bool, listed);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString program = writeProgram(dir, outputs, codes);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString list = dir.filePath("reruns.log");
        env.insert("ZV_RERUN_LOG", list);
        // An environment asking for reruns changes nothing: only the option does.
        env.insert("ZV_TIMING_RETRIES", "2");
        const zvtest::ProgramRun run
            = zvtest::runProgram(kRunner, options + QStringList { "--", program }, 30000, env);
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, exitCode);
        QCOMPARE(::runs(dir), runs);
        const QString first = failureLines(outputs.first());
        for (int k = 2; k <= runs; ++k) {
            const QString said = QString("run-test: rerun after a timing failure (run %1 of at most 3); the "
                                         "first run's failures:\n")
                                     .arg(k)
                + first;
            QVERIFY2(run.out.contains(said), qPrintable(run.out));
        }
        if (runs == 1)
            QVERIFY2(!run.out.contains("rerun"), qPrintable(run.out));
        QFile f(list);
        const bool exists = f.open(QIODevice::ReadOnly);
        QCOMPARE(exists, listed);
        if (listed) {
            QCOMPARE(QString::fromUtf8(f.readAll()),
                QString("test_x: passed on run %1 of at most 3; run 1 failed:\n").arg(runs) + first);
            QVERIFY(run.out.contains(
                QString("run-test: test_x passed on run %1 of at most 3, after a timing failure on run 1")
                    .arg(runs)));
        }
    }

    // However the test ends, its private folder goes: by itself, by a signal to the runner
    // (which ends the test first), or killed with the runner as ctest kills a test past its
    // time limit (ctest 3.25 stops the runner, then kills each process under it and the runner
    // with SIGKILL, which no trap sees).
    void removesTheFolderHoweverTheTestEnds_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("signal"); // 0: the test ends by itself; SIGKILL: as ctest kills
        QTest::addColumn<int>("exitCode"); // the runner's, where it ends by itself
        const QStringList plain { "--name", "test_x" };
        const QStringList timing { "--name", "test_x", "--timing-retries", "2" };
        for (const auto& [kind, options] :
            { std::pair { "not timing", plain }, std::pair { "timing", timing } }) {
            QTest::addRow("%s: ends by itself", kind) << options << 0 << 0;
            QTest::addRow("%s: killed past ctest's time limit", kind) << options << int(SIGKILL) << -1;
            QTest::addRow("%s: SIGTERM to the runner", kind) << options << int(SIGTERM) << 128 + SIGTERM;
            QTest::addRow("%s: SIGINT to the runner", kind) << options << int(SIGINT) << 128 + SIGINT;
            QTest::addRow("%s: SIGHUP to the runner", kind) << options << int(SIGHUP) << 128 + SIGHUP;
        }
    }
    void removesTheFolderHoweverTheTestEnds()
    {
        QFETCH(QStringList, options);
        QFETCH(int, signal);
        QFETCH(int, exitCode);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The stand-in test says where its folder is and which process it is, then lasts.
        const QString note = dir.filePath("note");
        const QString program = dir.filePath("lasting_test");
        QFile f(program);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/bash\necho \"$TMPDIR $$\" >'%1.part' && mv '%1.part' '%1'\n"
                               "[ \"$1\" = last ] && exec sleep 60\necho 'Totals: 1 passed, 0 failed'\n")
                    .arg(note)
                    .toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QProcess runner;
        runner.start(kRunner, options + QStringList { "--", program, signal != 0 ? "last" : "end" });
        QVERIFY(runner.waitForStarted(10000));
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(note); }, 10000));
        QFile n(note);
        QVERIFY(n.open(QIODevice::ReadOnly));
        const QStringList said = QString::fromUtf8(n.readAll()).trimmed().split(' ');
        QCOMPARE(said.size(), 2);
        const QString folder = QFileInfo(said[0]).path();
        const pid_t test = pid_t(said[1].toLongLong());
        QVERIFY2(QFileInfo(folder).fileName().startsWith("zvtest."), qPrintable(folder));
        QVERIFY2(signal == 0 || QFileInfo::exists(folder), qPrintable(folder));
        if (signal == SIGKILL)
            killAsCtestDoes(pid_t(runner.processId()));
        else if (signal != 0)
            QCOMPARE(::kill(pid_t(runner.processId()), signal), 0);
        QVERIFY(runner.waitForFinished(20000));
        if (signal == SIGKILL) {
            QCOMPARE(runner.exitStatus(), QProcess::CrashExit);
        } else {
            QCOMPARE(runner.exitStatus(), QProcess::NormalExit);
            QCOMPARE(runner.exitCode(), exitCode);
        }
        // The test went with the runner, and its folder with it (the watcher's work comes a
        // moment after the runner's end).
        QVERIFY2(
            QTest::qWaitFor([&] { return ::kill(test, 0) != 0; }, 10000), "the test outlived its runner");
        QVERIFY2(QTest::qWaitFor([&] { return !QFileInfo::exists(folder); }, 10000), qPrintable(folder));
    }

    // The program gets its own arguments, and a private home that each run starts afresh.
    void runsTheProgramInPrivateFolders()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString program = dir.filePath("show");
        QFile f(program);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/bash\necho \"$HOME|$QT_QPA_PLATFORM|$*\"; ls -A \"$HOME\"; touch \"$HOME/mark\"\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const zvtest::ProgramRun run = zvtest::runProgram(kRunner, { "--", program, "-x", "--y" });
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
        const QStringList parts = run.out.trimmed().split('|');
        QCOMPARE(parts.size(), 3);
        QVERIFY2(parts[0].contains("/zvtest."), qPrintable(parts[0]));
        QCOMPARE(parts[1], QString("offscreen"));
        QCOMPARE(parts[2], QString("-x --y"));
        QVERIFY2(!QFileInfo::exists(parts[0]), "the private folder is removed afterwards");
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kFailingCheck)) {
        FailingChecks checks;
        return QTest::qExec(&checks, argc, argv);
    }
    TestRunTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_run_test.moc"
