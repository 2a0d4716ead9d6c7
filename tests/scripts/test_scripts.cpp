// The scripts a person runs (scripts/*, .ci/run, fuzz/make_seeds.py) answer --help and refuse
// bad arguments before they install, configure, build or write anything; the set-up waits for
// a package manager that holds the lock and says so; the fuzz script keeps what it writes in
// the build folder.
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "support/ProgramRun.h"

namespace
{
// ZV_SOURCE_TREE must come from the build as a plain string literal, since QStringLiteral accepts
// nothing else. kScripts is built from kTree at start-up, so the two keep this order.
const QString kTree = QStringLiteral(ZV_SOURCE_TREE);
const QString kScripts = kTree + QStringLiteral("/scripts");

// The parent folder must exist already. WriteOnly empties a file that is there, and a short or
// failed write makes the size comparison false. An empty text passes as 0 == 0 and leaves an empty
// file.
bool writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

// The file is closed again when writeFile returns, so the mode is set on a finished file. The mode
// replaces the old one: the owner may read, write and run, group and others get nothing.
bool writeExecutable(const QString& path, const QByteArray& text)
{
    return writeFile(path, text)
        && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Stand-ins for the package tools and CMake, first on the path: every package is missing,
// apt-get behaves as FAKE_APT says, and each call is written to $FAKE_DIR/calls.
bool writeFakes(const QTemporaryDir& dir)
{
    // fakeEnvironment puts this same folder first on PATH, so the two must agree on the name
    // "bin".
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
    // Temporary files land in the test's own folder. The set-up tests look there for zv-setup.*
    // and would miss the log anywhere else.
    env.insert("TMPDIR", dir.path());
    return env;
}

// Each seed of the fuzz corpus with its time of change: a script that wrote its files again
// changes it, even with the same bytes.
QString treeState()
{
    QString state;
    QDirIterator it(kTree + "/fuzz/corpus", QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // The iterator stands before its first entry until next() is called, so filePath() and
        // fileInfo() are valid after this line and not before.
        it.next();
        state += it.filePath() + ' ' + QString::number(it.fileInfo().lastModified().toMSecsSinceEpoch()) + '\n';
    }
    return state;
}

// Every entry below root, folders included, but what lies under root/build.
QStringList entriesOutsideBuild(const QString& root)
{
    QStringList found;
    // Hidden entries are asked for by name, because a stray dot file in the tree would otherwise
    // go unnoticed.
    QDirIterator it(
        root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString rel = QDir(root).relativeFilePath(it.next());
        // The slash keeps the exception narrow: "build" and "build/fuzz" are left out, while a
        // sibling such as "build-old" is still listed.
        if (rel != "build" && !rel.startsWith("build/"))
            found << rel;
    }
    // QDirIterator promises no order, and the caller compares two of these lists element by
    // element.
    found.sort();
    return found;
}

// A tree of the fuzz script's own beside a working folder, for a run of scripts/fuzz that
// builds nothing: the real scripts, one target fuzz_leaky (with seeds, or without), and
// stand-ins first on the path for the package tools, for CMake (whose build makes the target)
// and for the target itself, which behaves as a libFuzzer binary whose input leaks: every run
// writes the empty input as its artifact where -artifact_prefix says (or into the folder it was
// started from, as libFuzzer does) and fails.
bool writeFuzzTree(const QTemporaryDir& dir, bool withSeeds)
{
    const QString tree = dir.filePath("tree");
    // QFile::copy doesn't make folders, hence the mkpath for the parent. It carries the
    // permissions over, so the copied scripts/fuzz can still be started by its path.
    const auto copy = [&](const QString& rel) {
        return QDir().mkpath(QFileInfo(tree + "/" + rel).path())
            && QFile::copy(kTree + "/" + rel, tree + "/" + rel);
    };
    // A folder apart from "bin", because writeFakes has already put a cmake there that records and
    // refuses. The test sets this one ahead of it on PATH.
    const QString bin = dir.filePath("fuzzbin");
    // Without seeds the corpus folder isn't made at all, rather than made empty. The cmake here
    // succeeds without doing anything unless its first argument is --build; then it copies
    // fuzz_target to fuzz/fuzz_leaky below the folder given as second argument, as a real build
    // would leave it. An -artifact_prefix that is absent leaves prefix empty, and the artifact
    // then falls into the working folder.
    return writeFakes(dir) && copy("scripts/fuzz") && copy("scripts/setup") && copy("scripts/lib/steps.bash")
        && QDir().mkpath(tree + "/fuzz") && writeFile(tree + "/fuzz/fuzz_leaky.cpp", "")
        && (!withSeeds
            || (QDir().mkpath(tree + "/fuzz/corpus/fuzz_leaky")
                && writeFile(tree + "/fuzz/corpus/fuzz_leaky/seed", "bytes")))
        && QDir().mkpath(dir.filePath("started-from")) && QDir().mkpath(bin)
        && writeExecutable(bin + "/cmake",
            "#!/bin/bash\n"
            "[ \"$1\" = --build ] || exit 0\n"
            "mkdir -p \"$2/fuzz\" && cp \"$FAKE_DIR/fuzzbin/fuzz_target\" \"$2/fuzz/fuzz_leaky\"\n")
        && writeExecutable(bin + "/fuzz_target",
            "#!/bin/bash\n"
            "prefix=\n"
            "for a in \"$@\"; do case $a in -artifact_prefix=*) prefix=${a#-artifact_prefix=} ;; esac; done\n"
            ": >\"${prefix}crash-da39a3ee5e6b4b0d3255bfef95601890afd80709\"\n"
            "echo '==1==ERROR: LeakSanitizer: detected memory leaks' >&2\n"
            "exit 1\n");
}

QStringList calls(const QTemporaryDir& dir)
{
    QFile f(dir.filePath("calls"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}
} // namespace

// Qt Test runs each private slot as a test and calls a slot ending in _data first to fill the rows
// for the slot of the same name. The scripts run as child processes, and each test or row makes
// its own temporary folder, so recorded calls and logs don't mix.
class TestScripts : public QObject
{
    Q_OBJECT

private slots:
    // Each row is one command line. A refusal text is the exact complaint expected, with the
    // offending value in quotes; the constants hold the tail that several rows share. The numeric
    // rows sit just outside the allowed range, such as 0 and 601 for 1-600.
    void commandLines_data()
    {
        QTest::addColumn<QString>("script"); // in the tree; under scripts/ without a folder
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("refusal"); // empty: the usage as the answer to --help
        const QString seconds = "is not a whole number of seconds (1-600)";
        QTest::newRow("demo --help") << "demo" << QStringList { "--help" } << QString();
        QTest::newRow("demo -h after numbers") << "demo" << QStringList { "5", "2", "-h" } << QString();
        QTest::newRow("demo 0 s") << "demo" << QStringList { "0" } << "seconds: \"0\" " + seconds;
        QTest::newRow("demo 601 s") << "demo" << QStringList { "601" } << "seconds: \"601\" " + seconds;
        QTest::newRow("demo ten") << "demo" << QStringList { "ten" } << "seconds: \"ten\" " + seconds;
        QTest::newRow("demo -5 s") << "demo" << QStringList { "-5" } << "seconds: \"-5\" " + seconds;
        // Twenty digits are more than a 64-bit integer holds (the unsigned maximum is
        // 18446744073709551615), so a script that compared the number without looking at its
        // length could see it wrap round into the range.
        QTest::newRow("demo huge") << "demo" << QStringList { "99999999999999999999" }
                                   << "seconds: \"99999999999999999999\" " + seconds;
        // An empty argument counts as given: it is quoted back as "" and not taken for a missing
        // one, which would select a default.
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
        // A missing count has a message of its own, since there is no value to quote.
        QTest::newRow("test --repeat alone") << "test" << QStringList { "--repeat" } << "--repeat needs a count (1-100)";
        QTest::newRow("test --repeat 0") << "test" << QStringList { "--repeat", "0" } << "--repeat: \"0\" " + count;
        // A valid option comes first, so the bad count must be found before --loaded has any
        // effect.
        QTest::newRow("test --repeat 101") << "test" << QStringList { "--loaded", "--repeat", "101" }
                                           << "--repeat: \"101\" " + count;
        QTest::newRow("test --repeat ten") << "test" << QStringList { "--repeat", "ten" } << "--repeat: \"ten\" " + count;
        // Help wins over an option already read: the answer is the usage, and no tests are
        // started.
        QTest::newRow("test --help after a tier") << "test" << QStringList { "--quick", "--help" } << QString();
        QTest::newRow("setup --help") << "setup" << QStringList { "--help" } << QString();
        QTest::newRow("setup option") << "setup" << QStringList { "--yes" }
                                      << "\"--yes\" is not an option of setup (see the usage below)";

        const QString fuzzSeconds = "is not a whole number of seconds (1-86400)";
        const QString fuzzTarget = "is not a fuzz target (the name of one of fuzz/fuzz_*.cpp, such as fuzz_itu_ini)";
        QTest::newRow("fuzz --help") << "fuzz" << QStringList { "--help" } << QString();
        QTest::newRow("fuzz -h after a target") << "fuzz" << QStringList { "5", "fuzz_itu_ini", "-h" } << QString();
        QTest::newRow("fuzz nothing") << "fuzz" << QStringList {} << "SECONDS is missing";
        // libFuzzer's 0 is no limit at all.
        QTest::newRow("fuzz 0 s") << "fuzz" << QStringList { "0" } << "SECONDS: \"0\" " + fuzzSeconds;
        // The upper limit is a day, 24 * 60 * 60 = 86400, so this is the first value refused.
        QTest::newRow("fuzz a day and a second") << "fuzz" << QStringList { "86401" }
                                                 << "SECONDS: \"86401\" " + fuzzSeconds;
        QTest::newRow("fuzz -5 s") << "fuzz" << QStringList { "-5" } << "SECONDS: \"-5\" " + fuzzSeconds;
        QTest::newRow("fuzz a minute") << "fuzz" << QStringList { "1m" } << "SECONDS: \"1m\" " + fuzzSeconds;
        // The first target is a good one. All names have to be checked before the first is built,
        // and the message names the bad one.
        QTest::newRow("fuzz no such target")
            << "fuzz" << QStringList { "5", "fuzz_itu_ini", "fuzz_nothing" } << "TARGET: \"fuzz_nothing\" " + fuzzTarget;
        QTest::newRow("fuzz target as a path")
            << "fuzz" << QStringList { "5", "fuzz/fuzz_itu_ini.cpp" } << "TARGET: \"fuzz/fuzz_itu_ini.cpp\" " + fuzzTarget;
        // This name is refused although it looks like a plain program name: a target has to match
        // one of fuzz/fuzz_*.cpp.
        QTest::newRow("fuzz the replayer") << "fuzz" << QStringList { "5", "replay_main" }
                                           << "TARGET: \"replay_main\" " + fuzzTarget;
        QTest::newRow("fuzz option") << "fuzz" << QStringList { "--jobs", "2", "5" }
                                     << "\"--jobs\" is not an option of fuzz (see the usage below)";

        const QString packets = "is not a whole number from 1000 to 1000000000";
        QTest::newRow("soak --help") << "soak" << QStringList { "--help" } << QString();
        QTest::newRow("soak nothing") << "soak" << QStringList {} << "PACKETS is missing";
        QTest::newRow("soak 999") << "soak" << QStringList { "999" } << "PACKETS: \"999\" " + packets;
        QTest::newRow("soak too many") << "soak" << QStringList { "1000000001" } << "PACKETS: \"1000000001\" " + packets;
        QTest::newRow("soak two counts") << "soak" << QStringList { "1000", "2000" }
                                         << "\"2000\" is one argument too many (1 at most)";
        QTest::newRow("soak seed word") << "soak" << QStringList { "--seed", "x", "1000" }
                                        << "--seed: \"x\" is not a whole number (0-999999999999999999)";
        // The option stands last with nothing after it; the count before it is valid and must not
        // start the run.
        QTest::newRow("soak seed missing")
            << "soak" << QStringList { "1000", "--seed" } << "--seed: missing; expected a whole number (0-999999999999999999)";
        QTest::newRow("soak option") << "soak" << QStringList { "--tsan", "1000" }
                                     << "\"--tsan\" is not an option of soak (see the usage below)";

        QTest::newRow("test-one --help") << "test-one" << QStringList { "--help" } << QString();
        QTest::newRow("test-one nothing") << "test-one" << QStringList {} << "TEST is missing";
        // A name with pattern characters is refused, so one call can't select several tests by
        // accident.
        QTest::newRow("test-one a pattern")
            << "test-one" << QStringList { "test_stream.*" }
            << "TEST: \"test_stream.*\" is not a test's name (letters, digits and _)";
        QTest::newRow("test-one option") << "test-one" << QStringList { "--tsan", "test_stream_link" }
                                         << "\"--tsan\" is not an option of test-one (see the usage below)";

        // The slash makes commandLines() take this path from the root of the tree instead of from
        // scripts/.
        QTest::newRow("ci --help") << ".ci/run" << QStringList { "--help" } << QString();
        QTest::newRow("ci option") << ".ci/run" << QStringList { "--quick" }
                                   << "\"--quick\" is not an option of .ci/run (see the usage below)";
        QTest::newRow("make_seeds --help") << "fuzz/make_seeds.py" << QStringList { "--help" } << QString();
        QTest::newRow("make_seeds option") << "fuzz/make_seeds.py" << QStringList { "--force" }
                                           << "\"--force\" is not an option of make_seeds.py (see the usage below)";
    }
    void commandLines()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, args);
        QFETCH(QString, refusal);
        // Nothing may be installed, built or written on the way to the answer: the package
        // tools are stand-ins that would record a call, and the tree's files stay as they were.
        const QString path = script.contains('/') ? script : QStringLiteral("scripts/") + script;
        // The usage shows the path, a refusal the bare name: "scripts/demo" against "demo",
        // "fuzz/make_seeds.py" against "make_seeds.py". .ci/run is the exception and keeps its
        // folder in both, where fileName() would give "run".
        const QString name = refusal.isEmpty() ? path : (script == ".ci/run" ? script : QFileInfo(script).fileName());
        QTemporaryDir dir;
        QVERIFY(writeFakes(dir));
        const QString before = treeState();
        // Run as a person runs it, by its path: its own first line names its interpreter.
        const zvtest::ProgramRun run = zvtest::runProgram(kTree + "/" + path, args, 30000, fakeEnvironment(dir, "ok"));
        // Both helpers answer with a description of what is wrong, empty when the run is as
        // expected, so the text serves as the failure message too.
        const QString problem
            = refusal.isEmpty() ? zvtest::helpProblem(run, name) : zvtest::refusalProblem(run, name, refusal);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(calls(dir), QStringList());
        QCOMPARE(treeState(), before);
    }

    // A finding stays in build/fuzz/run/findings and fails the run; nothing is written into
    // the folder the script was started from, nor into the tree outside build/.
    void fuzzKeepsItsFindingsInTheBuild_data()
    {
        QTest::addColumn<bool>("withSeeds");
        QTest::newRow("a target with seeds") << true;
        QTest::newRow("a target without seeds") << false;
    }
    void fuzzKeepsItsFindingsInTheBuild()
    {
        QFETCH(bool, withSeeds);
        QTemporaryDir dir;
        QVERIFY(writeFuzzTree(dir, withSeeds));
        const QString tree = dir.filePath("tree");
        // Taken after the tree is written and before the script runs, so the difference at the end
        // is the script's own doing.
        const QStringList before = entriesOutsideBuild(tree);
        QProcessEnvironment env = fakeEnvironment(dir, "ok");
        // PATH is now fuzzbin, bin, then the system's. The cmake that makes the target is found
        // first, and the one in bin, which would refuse, is hidden.
        env.insert("PATH", dir.filePath("fuzzbin") + ":" + env.value("PATH"));
        // After -c and its command, bash takes the next argument as $0 and the one after as $1:
        // the folder to start in and the script. The 1 in the command is SECONDS; no target is
        // named. exec hands the script's exit code straight to the test.
        const zvtest::ProgramRun run = zvtest::runProgram("/bin/bash",
            { "-c", "cd \"$0\" && exec \"$1\" 1", dir.filePath("started-from"), tree + "/scripts/fuzz" },
            60000, env);
        QVERIFY2(run.finished, qPrintable(run.err));
        QCOMPARE(run.exitCode, 1);
        const QString findings = tree + "/build/fuzz/run/findings/fuzz_leaky";
        // The comma after the path marks its end, so a longer folder name with the same beginning
        // doesn't pass.
        QVERIFY2(run.out.contains("FINDING (exit 1): " + findings + ","), qPrintable(run.out));
        QCOMPARE(QDir(findings).entryList(QDir::Files),
            QStringList { "crash-da39a3ee5e6b4b0d3255bfef95601890afd80709" });
        QCOMPARE(QDir(dir.filePath("started-from"))
                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
        QCOMPARE(entriesOutsideBuild(tree), before);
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
        // The closing line has to be the last output, which rules out a wait message or an error
        // after it.
        QVERIFY2(run.out.endsWith("setup: installed\n"), qPrintable(run.out));
        const QStringList c = calls(dir);
        // Three updates, two of them refused for the lock, and one install.
        QCOMPARE(c.size(), 4);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(c[i], QString("-q -o DPkg::Lock::Timeout=300 update"));
        // Just the start is compared, because the package list may grow. The blank after
        // build-essential means at least one more package follows.
        QVERIFY2(c[3].startsWith(
                     "-q -o DPkg::Lock::Timeout=300 install -y --no-install-recommends build-essential "),
            qPrintable(c[3]));
        QVERIFY2(QDir(dir.path()).entryList({ "zv-setup.*" }).isEmpty(),
            "the log of a set-up that worked is removed");
    }

    // Here update succeeds and install fails with an error that has nothing to do with a lock, so
    // the script must give up at once instead of waiting.
    void setupNamesTheErrorsAndItsLog()
    {
        QTemporaryDir dir;
        QVERIFY(writeFakes(dir));
        const zvtest::ProgramRun run
            = zvtest::runProgram("/bin/bash", { kScripts + "/setup" }, 60000, fakeEnvironment(dir, "broken"));
        QVERIFY(run.finished);
        // The script answers with its own exit code 1 and doesn't pass on the 100 from apt-get.
        QCOMPARE(run.exitCode, 1);
        // A failed set-up keeps its log, exactly one. The end of its name isn't known beforehand,
        // so it is read from the folder and used in the message expected below.
        const QStringList logs = QDir(dir.path()).entryList({ "zv-setup.*" });
        QCOMPARE(logs.size(), 1);
        // The whole of stderr is compared: the path of the log, then the E: line indented by two
        // blanks, and nothing else.
        QCOMPARE(run.err,
            "setup: apt-get install failed; its output is in " + dir.filePath(logs[0])
                + ". The errors:\n  E: Unable to locate package qtbase5-dev\n");
        QVERIFY(!run.out.contains("waiting"));
    }
};

// Guiless means a QCoreApplication, so the test needs no display. The .moc include below is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestScripts)
#include "test_scripts.moc"
