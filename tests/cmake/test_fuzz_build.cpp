// The libFuzzer build (scripts/fuzz: clang, ASan, libFuzzer) keeps Qt's screens from the leak
// checker as every test does: each fuzz target links the leak roots, and clang compiles them
// into something. Without them libFuzzer took the offscreen screen of every target that makes
// an application for a leak of its last input, and crashed while reporting it. CI builds no
// libFuzzer binary (a whole clang build would not fit its time): this configures that build and
// compiles the one file, which takes seconds.
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "support/ProgramRun.h"

namespace
{
const QString kTree = QStringLiteral(ZV_SOURCE_TREE);
const QString kRootsObject = QStringLiteral("tests/support/CMakeFiles/zv_leak_roots.dir/LeakRoots.cpp.o");

// What went wrong with a run that should have ended with status 0; empty when it did.
QString runProblem(const zvtest::ProgramRun& run, const QString& what)
{
    if (run.finished && run.exitCode == 0)
        return {};
    return QStringLiteral("%1 failed (status %2): %3%4")
        .arg(what)
        .arg(run.exitCode)
        .arg(run.err.right(2000), run.out.right(2000));
}
} // namespace

class TestFuzzBuild : public QObject
{
    Q_OBJECT
    QTemporaryDir m_build;

    zvtest::ProgramRun ninja(const QStringList& args, int timeoutMs = 60000)
    {
        return zvtest::runProgram(
            QStringLiteral("ninja"), QStringList { "-C", m_build.path() } + args, timeoutMs);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_build.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("CC", "clang");
        env.insert("CXX", "clang++");
        // One file is compiled: a cache would only keep a copy of it.
        env.insert("CCACHE_DISABLE", "1");
        const zvtest::ProgramRun configure = zvtest::runProgram(QStringLiteral("cmake"),
            { "-S", kTree, "-B", m_build.path(), "-G", "Ninja", "-DZV_LIBFUZZER=ON",
                "-DCMAKE_BUILD_TYPE=RelWithDebInfo" },
            180000, env);
        const QString problem = runProblem(configure, "the libFuzzer build's configure");
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void everyTargetLinksTheLeakRoots_data()
    {
        QTest::addColumn<QString>("target");
        for (const QFileInfo& source :
            QDir(kTree + "/fuzz").entryInfoList({ "fuzz_*.cpp" }, QDir::Files, QDir::Name))
            QTest::newRow(qPrintable(source.baseName())) << source.baseName();
    }
    void everyTargetLinksTheLeakRoots()
    {
        QFETCH(QString, target);
        const zvtest::ProgramRun query = ninja({ "-t", "query", "fuzz/" + target });
        const QString problem = runProblem(query, "ninja's query of " + target);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QVERIFY2(
            query.out.contains("    " + kRootsObject + '\n'), qPrintable(target + " links:\n" + query.out));
    }

    // A file whose body a preprocessor test for the sanitizer left out compiles to nothing that
    // tells the leak checker of anything.
    void theLeakRootsCompileUnderClang()
    {
        const zvtest::ProgramRun build = ninja({ kRootsObject }, 180000);
        const QString problem = runProblem(build, "the leak roots' compile");
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const zvtest::ProgramRun nm = zvtest::runProgram(
            QStringLiteral("nm"), { "--undefined-only", m_build.filePath(kRootsObject) });
        QVERIFY2(nm.finished && nm.exitCode == 0, qPrintable(nm.err));
        QVERIFY2(nm.out.contains(QRegularExpression("\\b__lsan_ignore_object\\b")),
            qPrintable("the object calls no __lsan_ignore_object; it needs:\n" + nm.out));
    }
};

QTEST_GUILESS_MAIN(TestFuzzBuild)
#include "test_fuzz_build.moc"
