// The namespace runner's command line: its options end at the program's name, so the
// program's own arguments pass untouched; a bad option of its own is refused with its name.
#include <QtTest>

#include <csignal>

#include "support/ProgramRun.h"

namespace
{
const QString kRunner = QStringLiteral(ZV_NETNS_RUN_FILE);
const QString kPort = "is not a command port number (1-65534; the stream port is the next one)";
// The runner answers 77 where the kernel gives no user namespaces.
constexpr int kNoNamespaces = 77;
} // namespace

class TestNetnsRunnerArgs : public QObject
{
    Q_OBJECT

private slots:
    void commandLine_data()
    {
        zvtest::addCommandLineColumns();
        QTest::newRow("--help") << QStringList { "--help" } << QString();
        QTest::newRow("-h") << QStringList { "-h" } << QString();
        QTest::newRow("no program") << QStringList() << "<program>: missing; expected a program to run";
        QTest::newRow("only options")
            << QStringList { "--sim-port", "50011" } << "<program>: missing; expected a program to run";
        QTest::newRow("nothing after --")
            << QStringList { "--" } << "<program>: missing; expected a program to run";
        QTest::newRow("port above 16 bits")
            << QStringList { "--sim-port", "70000", "true" } << "--sim-port: \"70000\" " + kPort;
        QTest::newRow("port 0") << QStringList { "--sim-port", "0", "true" } << "--sim-port: \"0\" " + kPort;
        QTest::newRow("port text") << QStringList { "--sim-port", "abc", "true" }
                                   << "--sim-port: \"abc\" " + kPort;
        QTest::newRow("port missing")
            << QStringList { "--sim-port" }
            << "--sim-port: missing; expected a command port number (1-65534; the stream "
               "port is the next one)";
        QTest::newRow("unknown option") << QStringList { "--sim", "true" }
                                        << "\"--sim\" is not an option of zv_netns_run (see the usage below)";
    }
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, refusal);
        const QString problem = zvtest::commandLineProblem(kRunner, "zv_netns_run", args, refusal);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // Everything after the program's name is the program's, options and "--" included, and
    // its exit status comes back.
    void programKeepsItsArguments()
    {
        const zvtest::ProgramRun run = zvtest::runProgram(
            kRunner, { "/bin/sh", "-c", "echo \"$*\"; exit 5", "sh", "--sim-port", "0", "--help", "--" });
        QVERIFY(run.finished);
        if (run.exitCode == kNoNamespaces)
            QSKIP("no user namespaces here");
        QCOMPARE(run.exitCode, 5);
        QCOMPARE(run.out, QString("--sim-port 0 --help --\n"));
    }

    // A simulator that ends badly (a crash, or its sanitizer's report) fails a run whose
    // program passed, and says so; the program's own failure keeps its status. The program
    // ends its sibling, the simulator, the runner's other child.
    void simulatorFailureFailsTheRun_data()
    {
        QTest::addColumn<int>("programStatus");
        QTest::addColumn<int>("runStatus");
        QTest::newRow("program passed") << 0 << 128 + SIGABRT;
        QTest::newRow("program failed") << 3 << 3;
    }
    void simulatorFailureFailsTheRun()
    {
        QFETCH(int, programStatus);
        QFETCH(int, runStatus);
        const QString script = QStringLiteral(
            "for p in $(cat /proc/$PPID/task/$PPID/children); do [ \"$p\" = $$ ] || kill -ABRT \"$p\"; done; exit %1")
                                   .arg(programStatus);
        const zvtest::ProgramRun run = zvtest::runProgram(kRunner, { "/bin/sh", "-c", script });
        QVERIFY(run.finished);
        if (run.exitCode == kNoNamespaces)
            QSKIP("no user namespaces here");
        QCOMPARE(run.exitCode, runStatus);
        QVERIFY2(run.err.contains(QStringLiteral("the simulator ended with status %1").arg(128 + SIGABRT)),
            qPrintable(run.err));
    }
};

QTEST_GUILESS_MAIN(TestNetnsRunnerArgs)
#include "test_netns_runner_args.moc"
