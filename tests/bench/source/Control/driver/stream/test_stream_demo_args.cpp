// The stream demo's command line: the folder, the seconds and the rate exponent are taken
// as given or refused by name; none is clamped into range.
#include <QTemporaryDir>
#include <QtTest>

#include "support/ProgramRun.h"

namespace
{
// Runs the demo program and checks how it answers its command line. Each row pairs an argument
// list with the refusal it must produce, and commandLine hands both to zvtest::commandLineProblem,
// which returns an empty text when the program behaved as expected. needsTheRunner takes the other
// path: its arguments are good, so the program gets past them and must stop for want of a
// simulator.
const QString kDemo = QStringLiteral(ZV_STREAM_DEMO_FILE);
// Follows the quoted argument in a row's text, so a row spells out only what differs.
const QString kSeconds = "is not a whole number of seconds (1-600)";
const QString kExponent = "is not one of 0, 1, 2, 3";
} // namespace

class TestStreamDemoArgs : public QObject
{
    Q_OBJECT

private slots:
    void commandLine_data()
    {
        // The columns have to exist before the first newRow; commandLine fetches them as args and
        // refusal.
        zvtest::addCommandLineColumns();
        QTest::newRow("--help") << QStringList { "--help" } << QString();
        QTest::newRow("-h after the folder") << QStringList { "out", "-h" } << QString();
        QTest::newRow("no folder") << QStringList() << "<output folder>: missing; expected a folder name";
        QTest::newRow("an option for the folder") << QStringList { "-o",
            "out" } << "\"-o\" is not an option of zv_stream_demo (see the usage below)";
        // 0 and 601 are the nearest whole numbers outside 1-600, so a limit off by one shows here.
        QTest::newRow("0 s") << QStringList { "out", "0" } << "seconds: \"0\" " + kSeconds;
        QTest::newRow("601 s") << QStringList { "out", "601" } << "seconds: \"601\" " + kSeconds;
        // This and 2.5 begin with an acceptable number: a parser stopping at the first odd
        // character would take 10 or 2.
        QTest::newRow("10s") << QStringList { "out", "10s" } << "seconds: \"10s\" " + kSeconds;
        QTest::newRow("2.5 s") << QStringList { "out", "2.5" } << "seconds: \"2.5\" " + kSeconds;
        QTest::newRow("exponent 9") << QStringList { "out", "10", "9" }
                                    << "rate exponent: \"9\" " + kExponent;
        // The leading minus must not turn the value into an unknown option: the refusal names the
        // rate exponent.
        QTest::newRow("exponent -1") << QStringList { "out", "10", "-1" }
                                     << "rate exponent: \"-1\" " + kExponent;
        QTest::newRow("a rate for the exponent")
            << QStringList { "out", "10", "78125" } << "rate exponent: \"78125\" " + kExponent;
        QTest::newRow("one too many")
            << QStringList { "out", "10", "1", "x" } << "\"x\" is one argument too many (3 at most)";
    }
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, refusal);
        const QString problem = zvtest::commandLineProblem(kDemo, "zv_stream_demo", args, refusal);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // Good arguments without the namespace runner: it says where it must run, and makes
    // nothing.
    void needsTheRunner()
    {
        QTemporaryDir dir;
        // Only the path is formed here, the folder is not created, so finding it after the run
        // would mean the program made it.
        const QString folder = dir.filePath("out");
        // 1 second and exponent 0 are both accepted values, which leaves the absent simulator as
        // the reason to stop.
        const zvtest::ProgramRun run = zvtest::runProgram(kDemo, { folder, "1", "0" });
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err,
            QString("zv_stream_demo: no simulator beside it: run it through zv_netns_run (see --help)\n"));
        QVERIFY(!QFileInfo::exists(folder));
    }
};

QTEST_GUILESS_MAIN(TestStreamDemoArgs)
#include "test_stream_demo_args.moc"
