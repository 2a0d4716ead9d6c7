// cmake/run-test.sh: a test labelled "timing" is run again when only its QtTest checks failed,
// and says so with the first run's failures; a pass on a rerun is listed for scripts/test.
// Any other test fails on its first failure, whatever the environment says.
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "support/ProgramRun.h"

namespace
{
const QString kRunner = QStringLiteral(ZV_RUN_TEST_SCRIPT);

// A stand-in test program: run k (counted in a file) prints what the table gives for it
// and ends with its status.
QString writeProgram(const QTemporaryDir& dir, const QStringList& outputs, const QList<int>& codes)
{
    QString script = "#!/bin/bash\ncount=" + dir.filePath("count")
        + "\nn=$(cat \"$count\" 2>/dev/null || echo 0)\n"
          "n=$((n + 1)); echo $n >\"$count\"\ncase $n in\n";
    for (int i = 0; i < outputs.size(); ++i)
        script += QString("  %1) printf '%s' '%2'; exit %3 ;;\n").arg(i + 1).arg(outputs[i]).arg(codes[i]);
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

const QString kTimingFail
    = "PASS   : T::a()\nFAIL!  : T::window() 41 ms is beyond 40 ms\n   Loc: [t.cpp(12)]\n"
      "Totals: 1 passed, 1 failed, 0 skipped\n";
// A second run that fails otherwise: what is reported stays the first run's.
const QString kOtherTimingFail = "FAIL!  : T::window() 44 ms is beyond 40 ms\n   Loc: [t.cpp(12)]\n";
const QString kPass = "PASS   : T::a()\nPASS   : T::window()\nTotals: 2 passed, 0 failed, 0 skipped\n";
} // namespace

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
        QTest::newRow("timing: passes on the second run")
            << timing << QStringList { kTimingFail, kPass } << QList<int> { 1, 0 } << 0 << 2 << true;
        QTest::newRow("timing: passes on the third run")
            << timing << QStringList { kTimingFail, kOtherTimingFail, kPass } << QList<int> { 1, 1, 0 } << 0
            << 3 << true;
        QTest::newRow("timing: fails every time")
            << timing << QStringList { kTimingFail, kTimingFail, kTimingFail } << QList<int> { 1, 1, 1 } << 1
            << 3 << false;
        QTest::newRow("timing: passes at once")
            << timing << QStringList { kPass } << QList<int> { 0 } << 0 << 1 << false;
        QTest::newRow("timing: a sanitizer report is no timing failure")
            << timing
            << QStringList { kTimingFail + "==1==ERROR: AddressSanitizer: heap-use-after-free\n", kPass }
            << QList<int> { 1, 0 } << 1 << 1 << false;
        QTest::newRow("timing: a crash is no timing failure")
            << timing << QStringList { "FAIL!  : T::a() Received signal 11\n", kPass }
            << QList<int> { 139, 0 } << 139 << 1 << false;
        QTest::newRow("timing: no QtTest failure, no rerun")
            << timing << QStringList { "nothing\n", kPass } << QList<int> { 1, 0 } << 1 << 1 << false;
        QTest::newRow("not timing: fails on its first failure")
            << QStringList { "--name", "test_x" } << QStringList { kTimingFail, kPass } << QList<int> { 1, 0 }
            << 1 << 1 << false;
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
        for (int k = 2; k <= runs; ++k) {
            const QString said
                = QString("run-test: rerun after a timing failure (run %1 of at most 3); the first run's "
                          "failures:\n  FAIL!  : T::window() 41 ms is beyond 40 ms\n     Loc: [t.cpp(12)]\n")
                      .arg(k);
            QVERIFY2(run.out.contains(said), qPrintable(run.out));
        }
        if (runs == 1)
            QVERIFY2(!run.out.contains("rerun"), qPrintable(run.out));
        QFile f(list);
        const bool exists = f.open(QIODevice::ReadOnly);
        QCOMPARE(exists, listed);
        if (listed) {
            QCOMPARE(QString::fromUtf8(f.readAll()),
                QString("test_x: passed on run %1 of at most 3; run 1 failed:\n  FAIL!  : T::window() 41 ms "
                        "is beyond 40 "
                        "ms\n     Loc: [t.cpp(12)]\n")
                    .arg(runs));
            QVERIFY(run.out.contains(
                QString("run-test: test_x passed on run %1 of at most 3, after a timing failure on run 1")
                    .arg(runs)));
        }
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

QTEST_GUILESS_MAIN(TestRunTest)
#include "test_run_test.moc"
