#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "support/ProgramRun.h"

// The stand-alone test host run on the built plug-in, as the demo runs it.
namespace
{
const QString kProgram = QStringLiteral(ZV_TESTHOST_FILE);
const QString kPlugin = QStringLiteral(ZV_PLUGIN_FILE);

struct Run {
    int exitCode = -1;
    QStringList lines;
    QString errors;
};

Run runHost(const QStringList& args, const QString& folder = QString())
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(kProgram, args);
    Run run;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The value after "<key>: " of the first line with that key.
QString value(const QStringList& lines, const QString& key)
{
    const QString prefix = key + QStringLiteral(": ");
    for (const QString& line : lines)
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    return QStringLiteral("<missing>");
}
} // namespace

class TestTesthostProgram : public QObject
{
    Q_OBJECT

private slots:
    void printsWhatTheHostSees_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("plugin");
        QTest::newRow("absolute path") << QString() << kPlugin;
        const QFileInfo file(kPlugin);
        QTest::newRow("relative path") << file.dir().path() << ("./" + file.fileName());
    }
    void printsWhatTheHostSees()
    {
        QFETCH(QString, folder);
        QFETCH(QString, plugin);
        const Run run = runHost({ plugin }, folder);
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        QCOMPARE(value(run.lines, "IID"), QString("Tamrel.Orvex2.plugin"));
        QCOMPARE(value(run.lines, "className"), QString("Zavrin2DX"));
        QCOMPARE(value(run.lines, "MetaData"),
            QString(R"({"dependencies":[],"name":"Zavrin2dx","version":"0.0.1"})"));
        QCOMPARE(value(run.lines, "name"), QString("Zavrin2DX"));
        QCOMPARE(value(run.lines, "sample rates"), QString("39062.5; 78125; 156250; 312500"));
        QCOMPARE(value(run.lines, "microphones"), QString("0 Mic 1; 1 Mic 2; 2 Mic PC"));
        QCOMPARE(value(run.lines, "AGC"), QString("Off; Long; Slow; Med; Fast; User"));
        QCOMPARE(value(run.lines, "preamps").split("; ").size(), 4);
        QCOMPARE(value(run.lines, "modes").split("; ").size(), 11);
        QCOMPARE(value(run.lines, "bands"), QString("RF 0-160000000"));
        const QString amateur = value(run.lines, "amateur bands");
        QVERIFY2(amateur.startsWith("160M ") && amateur.contains("; 2M "), qPrintable(amateur));
        QVERIFY(!amateur.contains("0.7M"));
        // The host's whole order: init builds the panel (Admin page included) and binds the
        // five audio endpoints; the device menu comes half a second after setManager.
        QCOMPARE(value(run.lines, "init"), QString("done"));
        QCOMPARE(value(run.lines, "pages"), QString("VOX; DSP; TX; CW; Ext Ctrl; Expert; Admin"));
        QCOMPARE(value(run.lines, "endpoints"),
            QString("sound output bound; VAC 0 bound; VAC 1 bound; line-out 0 bound; line-out 1 bound"));
        QCOMPARE(value(run.lines, "setManager"), QString("done"));
        const QRegularExpression menu(QStringLiteral("^after (\\d+) ms, 1 action\\(s\\)$"));
        const QRegularExpressionMatch match = menu.match(value(run.lines, "device menu"));
        QVERIFY2(match.hasMatch(), qPrintable(value(run.lines, "device menu")));
        const int after = match.captured(1).toInt();
        QVERIFY2(after >= 450 && after <= 1500, qPrintable(QString::number(after)));
        QVERIFY(run.lines.indexOf(QRegularExpression("^setManager: "))
            < run.lines.indexOf(QRegularExpression("^device menu: ")));
        QCOMPARE(value(run.lines, "deinit"), QString("done"));
    }

    void commandLine_data()
    {
        zvtest::addCommandLineColumns();
        QTest::newRow("--help") << QStringList { "--help" } << QString();
        QTest::newRow("-h beside a library") << QStringList { kPlugin, "-h" } << QString();
        QTest::newRow("no argument") << QStringList()
                                     << "<plug-in library>: missing; expected a shared library file (such as "
                                        "build/plain/plugins/libZavrin2dx.so)";
        QTest::newRow("an option") << QStringList { "--verbose", kPlugin }
                                   << "\"--verbose\" is not an option of zv-testhost (see the usage below)";
        QTest::newRow("two libraries") << QStringList { kPlugin, kPlugin }
                                       << QString("\"%1\" is one argument too many (1 at most)").arg(kPlugin);
    }
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, refusal);
        // Started from a shell without a session: Qt's note on the missing runtime folder
        // must not reach the person either.
        QTemporaryDir temp;
        const QProcessEnvironment env = zvtest::sessionlessEnvironment(temp.path());
        const QString problem = zvtest::commandLineProblem(kProgram, "zv-testhost", args, refusal, env);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void refusesWhatIsNoPlugin_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing file") << QStringList { "/nonexistent/libnothing.so" }
                                      << "zv-testhost: no plug-in metadata in /nonexistent/libnothing.so: ";
        QTest::newRow("not a plug-in")
            << QStringList { kProgram } << "zv-testhost: no plug-in metadata in " + kProgram + ": ";
    }
    void refusesWhatIsNoPlugin()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const Run run = runHost(args);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.errors.startsWith(message), qPrintable(run.errors));
        QCOMPARE(value(run.lines, "name"), QString("<missing>"));
    }
};

QTEST_GUILESS_MAIN(TestTesthostProgram)
#include "test_testhost_program.moc"
