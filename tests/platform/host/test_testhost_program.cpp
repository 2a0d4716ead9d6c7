#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "support/ProgramRun.h"

// The stand-alone test host run on the built plug-in, as the demo runs it.
namespace
{
const QString kProgram = QStringLiteral(ZV_TESTHOST_FILE);
const QString kPlugin = QStringLiteral(ZV_PLUGIN_FILE);
const QString kNetnsRun = QStringLiteral(ZV_NETNS_RUN_FILE);

struct Run {
    int exitCode = -1;
    QStringList lines;
    QString errors;
};

Run runHost(const QStringList& args, const QString& folder = QString(), const QString& program = kProgram,
    int timeoutMs = 30000, const QString& settingsFolder = QString())
{
    QProcess process;
    process.setWorkingDirectory(folder);
    if (!settingsFolder.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), settingsFolder);
        process.setProcessEnvironment(environment);
    }
    process.start(program, args);
    Run run;
    if (!process.waitForFinished(timeoutMs)) {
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
        // QStringList::indexOf matches a pattern against the whole line.
        const int attached = run.lines.indexOf(QRegularExpression("setManager: .*"));
        QVERIFY(attached >= 0 && attached < run.lines.indexOf(QRegularExpression("device menu: .*")));
        QCOMPARE(value(run.lines, "deinit"), QString("done"));
    }

    // The road inside the namespace runner: one line per host call with its time, one per
    // second of streaming, the summary, and a clean exit.
    void roadPrintsItsProgress()
    {
        QTemporaryDir out;
        const Run run = runHost({ "--", kProgram, kPlugin, "--road", "--seconds", "2", "--out", out.path() }, QString(),
            kNetnsRun, 200000);
        if (run.exitCode == 77)
            QSKIP("the kernel gives no user namespaces");
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors + run.lines.join('\n')));
        const QRegularExpression timed(QStringLiteral("^\\[ *\\d+\\.\\d\\d s\\] "));
        const auto line = [&](const QString& text) {
            for (const QString& l : run.lines)
                if (timed.match(l).hasMatch() && l.mid(l.indexOf("] ") + 2).startsWith(text))
                    return l.mid(l.indexOf("] ") + 2);
            return QString();
        };
        QCOMPARE(line("init:"), QString("init: true"));
        QCOMPARE(line("open:"), QString("open: true"));
        QVERIFY2(QRegularExpression(QStringLiteral("^start: true \\(firmware 72/8, 1 receiver, 78125 Hz\\)$"))
                     .match(line("start:"))
                     .hasMatch(),
            qPrintable(line("start:")));
        int streaming = 0;
        for (const QString& l : run.lines)
            streaming += l.contains("] streaming: ") && l.contains("receive packets answered");
        QCOMPARE(streaming, 2);
        QVERIFY(line("streaming:").contains(QRegularExpression(" s of audio written$")));
        QVERIFY(!line("stop: done").isEmpty());
        QVERIFY(!line("close: done").isEmpty());
        QVERIFY(!line("deinit: done").isEmpty());
        QCOMPARE(line("after deinit:"), QString("after deinit: true (audio callbacks empty, timer callbacks 0)"));
        QVERIFY2(line("unload:").startsWith("unload: true"), qPrintable(line("unload:")));
        QVERIFY(run.lines.contains("  boxes seen: 0"));
        bool commands = false;
        for (const QString& l : run.lines)
            commands = commands || (l.startsWith("  commands: ") && l.contains("0x0001 x1") && l.contains("0x0002 x"));
        QVERIFY2(commands, qPrintable(run.lines.join('\n')));
        QVERIFY(QDir(out.path()).entryList({ "*.wav" }, QDir::Files).size() == 2);
    }

    // The demo's road tells a person each thing once: Qt's offscreen remark on size hints, which
    // showing the options pages draws, is left out while the plug-in's own messages pass; what
    // a bare answer is, once, right after the first streaming line; the summary in its file
    // alone, which the demo prints at its end, saying there what a late answer is.
    void demoSaysItOnce()
    {
        QTemporaryDir out;
        const QString settings = QDir(out.path()).filePath("settings");
        const Run run = runHost({ "--", kProgram, kPlugin, "--road", "--demo", "--seconds", "1", "--out", out.path() },
            QString(), kNetnsRun, 240000, settings);
        if (run.exitCode == 77)
            QSKIP("the kernel gives no user namespaces");
        const QString all = run.errors + '\n' + run.lines.join('\n');
        // What a listen heard is test_road_modes' to judge: on a loaded machine the sound card
        // can miss a mode's audio, and the road, which goes on to its end, then exits with 1.
        QVERIFY2(run.exitCode == 0 || (run.exitCode == 1 && run.errors.contains("the road failed: listen in ")),
            qPrintable(all));
        QVERIFY2(!all.contains("propagateSizeHints"), qPrintable(all));
        QVERIFY2(run.lines.filter(QRegularExpression("\\] options page \".*\": true")).size() >= 5, qPrintable(all));
        // The plug-in's log, each line marked as such: a close of the stream at the rate change
        // for the WFM station and one at the stop (more where a start was made again after a
        // late reply).
        const QRegularExpression closeLine("shutDown\\(\\) closed: \\d+ datagrams received[^\n]*");
        QVERIFY2(run.errors.count(QRegularExpression("(^|\n)log: [^\n]*shutDown\\(\\) closed: \\d+ datagrams received"))
                >= 2,
            qPrintable(all));
        // The plug-in keeps the same lines in its own log, in its settings folder.
        QFile log(QDir(settings).filePath("Tamrel/Orvex2/logfile.log"));
        QVERIFY2(log.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(log.fileName()));
        const QString logText = QString::fromUtf8(log.readAll());
        QStringList printedCloses;
        QStringList keptCloses;
        for (QRegularExpressionMatchIterator it = closeLine.globalMatch(run.errors); it.hasNext();)
            printedCloses << it.next().captured(0);
        for (QRegularExpressionMatchIterator it = closeLine.globalMatch(logText); it.hasNext();)
            keptCloses << it.next().captured(0);
        QCOMPARE(keptCloses, printedCloses);
        const QStringList bare = run.lines.filter(QRegularExpression("\\] bare: an answer without audio"));
        QCOMPARE(bare.size(), 1);
        const int firstStreaming = run.lines.indexOf(QRegularExpression(".*\\] streaming: \\d+ receive packets answered.*"));
        QVERIFY2(firstStreaming >= 0 && run.lines.indexOf(bare.front()) == firstStreaming + 1, qPrintable(all));
        QVERIFY2(run.lines.filter(QRegularExpression("\\] summary:")).isEmpty(), qPrintable(all));
        QVERIFY2(run.lines.filter(QRegularExpression("^  drops: ")).isEmpty(), qPrintable(all));
        QFile summary(QDir(out.path()).filePath("summary.txt"));
        QVERIFY(summary.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString text = QString::fromUtf8(summary.readAll());
        const QRegularExpressionMatch drops = QRegularExpression("\ndrops: (\\d+) unanswered, \\d+ answered late \\(not "
                                                                 "before the next two receive packets, or the next "
                                                                 "transmit request, were due\\)")
                                                  .match(text);
        QVERIFY2(drops.hasMatch(), qPrintable(text));
        // The receive answers split by the audio they carry back.
        const QRegularExpressionMatch packets = QRegularExpression("\npackets: \\d+ receive packets sent, (\\d+) answered "
                                                                   "\\((\\d+) with audio, (\\d+) bare\\); ")
                                                    .match(text);
        QVERIFY2(packets.hasMatch(), qPrintable(text));
        QCOMPARE(packets.captured(2).toLongLong() + packets.captured(3).toLongLong(), packets.captured(1).toLongLong());
        // Where the unanswered ones went, by the plug-in's own count of what its stream received:
        // what never reached it, less the side packets among them, with what reached it unanswered,
        // are the unanswered; with what it received, what the simulator sent.
        const int unanswered = drops.captured(1).toInt();
        const QRegularExpressionMatch where
            = QRegularExpression("\nunanswered: the stream received (\\d+) of the (\\d+) datagrams the simulator sent "
                                 "\\(stream, transmit and side packets\\)(?:; the (\\d+) others never reached it: [^;\n]*)?"
                                 "(?:; (\\d+) of those were side packets, which get no answer)?"
                                 "(?:; (\\d+) reached it and went unanswered)?\n")
                  .match(text);
        QCOMPARE(where.hasMatch(), unanswered > 0);
        if (unanswered > 0) {
            QCOMPARE(where.captured(3).toInt() - where.captured(4).toInt() + where.captured(5).toInt(), unanswered);
            QCOMPARE(where.captured(1).toLongLong() + where.captured(3).toLongLong(), where.captured(2).toLongLong());
        }
        // The WFM station's separation says what the decoder said of the pilot, and what the
        // receivers' queue refused and the simulator skipped on a busy machine.
        QVERIFY2(text.contains(QRegularExpression(
                     "\nWFM stereo at 312500 Hz: separation [^\n]*; the decoder (reported the pilot after \\d+ ms(, then "
                     "lost it)?|never reported the pilot)(; the receivers' queue refused \\d+ receive packets "
                     "meanwhile \\(their thread fell behind on this busy machine\\))?(; the simulated transceiver "
                     "skipped \\d+ packets of its stream meanwhile \\(its loop was not run in time on this busy "
                     "machine\\))?\n")),
            qPrintable(text));
        // A listen that left out periods of silence says so in the summary as on the screen.
        for (const QString& listen : run.lines.filter(QRegularExpression("\\] listen in [A-Z]+: .*measured without"))) {
            const QString mode = QRegularExpression("listen in ([A-Z]+):").match(listen).captured(1);
            const QString note = QRegularExpression("\\(measured without the \\d+ period").match(listen).captured(0);
            QVERIFY2(text.contains(QRegularExpression("\nSINAD " + mode + " *:[^\n]*" + QRegularExpression::escape(note))),
                qPrintable(listen + "\n" + text));
        }
    }

    // A road whose transceiver listens on another port says which step failed and exits non-zero.
    void roadWithoutTransceiverFails()
    {
        const Run run = runHost({ "--sim-port", "50011", "--", kProgram, kPlugin, "--road", "--seconds", "1" },
            QString(), kNetnsRun, 200000);
        if (run.exitCode == 77)
            QSKIP("the kernel gives no user namespaces");
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.errors.contains("zv-testhost: the road failed: start failed"), qPrintable(run.errors));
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
        QTest::newRow("a road option alone") << QStringList { kPlugin, "--seconds", "2" }
                                             << "--out, --seconds, --rate and --demo go with --road";
        QTest::newRow("rate out of range") << QStringList { kPlugin, "--road", "--rate", "4" }
                                           << "--rate: \"4\" is not one of 0, 1, 2, 3";
        QTest::newRow("a remote link without a soak") << QStringList { kPlugin, "--road", "--remote" }
                                                      << "--seed and --remote go with --soak";
        QTest::newRow("two libraries") << QStringList { kPlugin, kPlugin }
                                       << QString("\"%1\" is one argument too many (1 at most)").arg(kPlugin);
    }
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, refusal);
        const QString problem = zvtest::commandLineProblem(kProgram, "zv-testhost", args, refusal);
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
