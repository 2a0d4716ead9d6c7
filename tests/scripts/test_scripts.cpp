// scripts/demo, scripts/test and scripts/setup answer --help and refuse bad arguments before
// they install, configure or build anything; the set-up waits for a package manager that
// holds the lock and says so.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "support/ProgramRun.h"

namespace
{
const QString kScripts = QStringLiteral(ZV_SCRIPTS_DIR);

bool writeExecutable(const QString& path, const QByteArray& text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(text);
    f.close();
    return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Stand-ins for the package tools and CMake, first on the path: every package is missing,
// apt-get behaves as FAKE_APT says, and each call is written to $FAKE_DIR/calls.
bool writeFakes(const QTemporaryDir& dir)
{
    const QString bin = dir.filePath("bin");
    return QDir().mkpath(bin)
        && writeExecutable(bin + "/dpkg-query", "#!/bin/bash\nprintf 'unknown ok not-installed'\n")
        && writeExecutable(bin + "/sudo", "#!/bin/bash\nexec \"$@\"\n")
        // A script that went past its arguments would configure or build: recorded, refused.
        && writeExecutable(bin + "/cmake", "#!/bin/bash\necho \"cmake $*\" >>\"$FAKE_DIR/calls\"\nexit 1\n")
        && writeExecutable(bin + "/apt-get",
            "#!/bin/bash\n"
            "echo \"$*\" >>\"$FAKE_DIR/calls\"\n"
            "n=$(grep -c -- \" $FAKE_VERB\" \"$FAKE_DIR/calls\" || true)\n"
            "case \"$FAKE_APT:$*\" in\n"
            "  locked:*update*)\n"
            "    if [ \"$(grep -c update \"$FAKE_DIR/calls\")\" -le 2 ]; then\n"
            "      echo 'E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 "
            "(apt-get)' >&2; exit 100\n"
            "    fi ;;\n"
            "  locked:*install*)\n"
            "    echo 'Waiting for cache lock: Could not get lock /var/lib/dpkg/lock-frontend. It is held by "
            "process 4242 "
            "(apt-get)...' >&2\n"
            "    sleep 2 ;;\n"
            "  broken:*install*)\n"
            "    echo 'E: Unable to locate package qtbase5-dev' >&2; exit 100 ;;\n"
            "esac\n"
            "exit 0\n");
}

QProcessEnvironment fakeEnvironment(const QTemporaryDir& dir, const QString& mode)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", dir.filePath("bin") + ":" + env.value("PATH"));
    env.insert("FAKE_DIR", dir.path());
    env.insert("FAKE_APT", mode);
    env.insert("TMPDIR", dir.path());
    return env;
}

QStringList calls(const QTemporaryDir& dir)
{
    QFile f(dir.filePath("calls"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}
} // namespace

class TestScripts : public QObject
{
    Q_OBJECT

private slots:
    void commandLines_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("refusal"); // empty: the usage as the answer to --help
        const QString seconds = "is not a whole number of seconds (1-600)";
        QTest::newRow("demo --help") << "demo" << QStringList { "--help" } << QString();
        QTest::newRow("demo -h after numbers") << "demo" << QStringList { "5", "2", "-h" } << QString();
        QTest::newRow("demo 0 s") << "demo" << QStringList { "0" } << "seconds: \"0\" " + seconds;
        QTest::newRow("demo 601 s") << "demo" << QStringList { "601" } << "seconds: \"601\" " + seconds;
        QTest::newRow("demo ten") << "demo" << QStringList { "ten" } << "seconds: \"ten\" " + seconds;
        QTest::newRow("demo -5 s") << "demo" << QStringList { "-5" } << "seconds: \"-5\" " + seconds;
        QTest::newRow("demo huge") << "demo" << QStringList { "99999999999999999999" }
                                   << "seconds: \"99999999999999999999\" " + seconds;
        QTest::newRow("demo empty seconds") << "demo" << QStringList { "" } << "seconds: \"\" " + seconds;
        QTest::newRow("demo exponent 9")
            << "demo" << QStringList { "10", "9" } << "rate exponent: \"9\" is not one of 0, 1, 2, 3";
        QTest::newRow("demo exponent 1.5")
            << "demo" << QStringList { "10", "1.5" } << "rate exponent: \"1.5\" is not one of 0, 1, 2, 3";
        QTest::newRow("demo one too many")
            << "demo" << QStringList { "10", "1", "x" } << "\"x\" is one argument too many (2 at most)";
        QTest::newRow("demo option") << "demo" << QStringList { "--seconds", "10" }
                                     << "\"--seconds\" is not an option of demo (see the usage below)";
        QTest::newRow("test --help") << "test" << QStringList { "--help" } << QString();
        QTest::newRow("test option") << "test" << QStringList { "--asan" }
                                     << "\"--asan\" is not an option of test (see the usage below)";
        QTest::newRow("test word") << "test" << QStringList { "test_stream_link" }
                                   << "\"test_stream_link\" is not an option of test (see the usage below)";
        const QString count = "is not a count from 1 to 100";
        QTest::newRow("test --repeat alone") << "test" << QStringList { "--repeat" } << "--repeat needs a count (1-100)";
        QTest::newRow("test --repeat 0") << "test" << QStringList { "--repeat", "0" } << "--repeat: \"0\" " + count;
        QTest::newRow("test --repeat 101") << "test" << QStringList { "--loaded", "--repeat", "101" }
                                           << "--repeat: \"101\" " + count;
        QTest::newRow("test --repeat ten") << "test" << QStringList { "--repeat", "ten" } << "--repeat: \"ten\" " + count;
        QTest::newRow("test --help after a tier") << "test" << QStringList { "--quick", "--help" } << QString();
        QTest::newRow("setup --help") << "setup" << QStringList { "--help" } << QString();
        QTest::newRow("setup option") << "setup" << QStringList { "--yes" }
                                      << "\"--yes\" is not an option of setup (see the usage below)";
    }
    void commandLines()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, args);
        QFETCH(QString, refusal);
        // Nothing may be installed or built on the way to the answer: the package tools are
        // stand-ins that would record a call.
        QTemporaryDir dir;
        QVERIFY(writeFakes(dir));
        const zvtest::ProgramRun run = zvtest::runProgram(
            "/bin/bash", QStringList { kScripts + "/" + script } + args, 30000, fakeEnvironment(dir, "ok"));
        const QString problem = refusal.isEmpty() ? zvtest::helpProblem(run, "scripts/" + script)
                                                  : zvtest::refusalProblem(run, script, refusal);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(calls(dir), QStringList());
    }

    void setupWaitsForTheLock()
    {
        QTemporaryDir dir;
        QVERIFY(writeFakes(dir));
        const zvtest::ProgramRun run
            = zvtest::runProgram("/bin/bash", { kScripts + "/setup" }, 60000, fakeEnvironment(dir, "locked"));
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.err));
        const QString waiting
            = "setup: another program holds the package manager's lock; waiting for it (at most 300 s)\n";
        QVERIFY2(run.out.contains(waiting), qPrintable(run.out));
        // Once for the package lists' lock, once for the install's.
        QCOMPARE(run.out.count(waiting), 2);
        QVERIFY2(run.out.endsWith("setup: installed\n"), qPrintable(run.out));
        const QStringList c = calls(dir);
        QCOMPARE(c.size(), 4);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(c[i], QString("-q -o DPkg::Lock::Timeout=300 update"));
        QVERIFY2(c[3].startsWith(
                     "-q -o DPkg::Lock::Timeout=300 install -y --no-install-recommends build-essential "),
            qPrintable(c[3]));
        QVERIFY2(QDir(dir.path()).entryList({ "zv-setup.*" }).isEmpty(),
            "the log of a set-up that worked is removed");
    }

    void setupNamesTheErrorsAndItsLog()
    {
        QTemporaryDir dir;
        QVERIFY(writeFakes(dir));
        const zvtest::ProgramRun run
            = zvtest::runProgram("/bin/bash", { kScripts + "/setup" }, 60000, fakeEnvironment(dir, "broken"));
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 1);
        const QStringList logs = QDir(dir.path()).entryList({ "zv-setup.*" });
        QCOMPARE(logs.size(), 1);
        QCOMPARE(run.err,
            "setup: apt-get install failed; its output is in " + dir.filePath(logs[0])
                + ". The errors:\n  E: Unable to locate package qtbase5-dev\n");
        QVERIFY(!run.out.contains("waiting"));
    }
};

QTEST_GUILESS_MAIN(TestScripts)
#include "test_scripts.moc"
