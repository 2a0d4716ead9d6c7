#include <QtTest>

#include <spdlog/spdlog.h>

#include <memory>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "AmateurRegion.h"
#include "CapabilityCounts.h"
#include "Common.h"
#include "StdoutCapture.h"
#include "Zavrin2dx.h"
#include "support/MessageCapture.h"

namespace
{
QByteArray readLog()
{
    QFile file(Common::logFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

long thisThread()
{
    return ::syscall(SYS_gettid);
}

// A line of the log's pattern carrying the given text, written on the given thread.
QRegularExpression logLine(const QString& text, long tid = thisThread())
{
    return QRegularExpression(QStringLiteral("^\\[thread %1 , time \\d\\d:\\d\\d:\\d\\d:\\d{3}\\] %2$")
                                  .arg(tid)
                                  .arg(QRegularExpression::escape(text)));
}

bool holdsLine(const QByteArray& log, const QString& text, long tid = thisThread())
{
    const QRegularExpression rx = logLine(text, tid);
    for (const QByteArray& line : log.split('\n'))
        if (rx.match(QString::fromUtf8(line)).hasMatch())
            return true;
    return false;
}
// A host's log: it keeps each message and hands it on to the handler it found.
QtMessageHandler g_handedOn = nullptr;
QStringList g_hostSaw;
void hostHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    g_hostSaw << message;
    g_handedOn(type, context, message);
}
} // namespace

// Logging is process-wide, so the cases run in this order in one process: the first
// construction of a load, then a construction after the host deleted the first root.
class TestRootLogging : public QObject
{
    Q_OBJECT

private slots:
    void firstConstructionStartsANewLog()
    {
        QVERIFY(QDir().mkpath(Common::settingsPath()));
        {
            QFile stale(Common::logFile());
            QVERIFY(stale.open(QIODevice::WriteOnly));
            stale.write("[thread 1 , time 00:00:00:000] left from an earlier run\n");
        }

        StdoutCapture capture;
        auto root = std::make_unique<Zavrin2DX>();
        const QByteArray printed = capture.text();
        QVERIFY2(!printed.contains("any failed"), printed.constData());
        QVERIFY(QFile::exists(Common::logFile()));
        QCOMPARE(readLog(), QByteArray());

        QCOMPARE(QString::fromStdString(spdlog::default_logger()->name()), QString("Orvex2"));
        QVERIFY(spdlog::get("Orvex2") == spdlog::default_logger());
        spdlog::debug("below the level");
        spdlog::info("first construction {}", 1);
        const QByteArray log = readLog();
        QCOMPARE(log.count('\n'), 1);
        QVERIFY2(holdsLine(log, "first construction 1"), log.constData());
    }

    void logReachesStandardOutput()
    {
        StdoutCapture capture;
        spdlog::warn("to the console {}", 2);
        const QByteArray printed = capture.text();
        QVERIFY2(holdsLine(printed, "to the console 2"), printed.constData());
    }

    // The plug-in writes its messages through Qt, to the host's handler. While a root lives
    // they reach the file too, from any thread, and the handler that was there before (the
    // host's) still gets each; once the root is gone, that handler alone.
    void qtMessagesReachTheFileWhileARootLives()
    {
        zvtest::MessageCapture host;
        {
            std::unique_ptr<Zavrin2DX> root;
            {
                StdoutCapture quiet; // a later construction: "any failed" for the registered name
                root = std::make_unique<Zavrin2DX>();
            }
            qInfo().noquote() << "void Some::call() an info line";
            qWarning().noquote() << "void Some::call() a warning";
            qCritical().noquote() << "void Some::call() an error";
            qDebug().noquote() << "void Some::call() below the level";
            long worker = 0;
            std::thread([&worker] {
                worker = thisThread();
                qWarning("void Some::work() from the worker %d", 3);
            }).join();
            const QByteArray log = readLog();
            for (const char* line : { "void Some::call() an info line", "void Some::call() a warning",
                     "void Some::call() an error" }) {
                QVERIFY2(holdsLine(log, line), log.constData());
                QVERIFY2(log.count(line) == 1, log.constData());
                QVERIFY2(host.messages().contains(line), qPrintable(host.messages().join('\n')));
            }
            QVERIFY2(holdsLine(log, "void Some::work() from the worker 3", worker), log.constData());
            QVERIFY(host.messages().contains("void Some::work() from the worker 3"));
            QVERIFY2(!log.contains("below the level"), log.constData());
        }
        qWarning().noquote() << "void Some::call() after the root";
        QVERIFY(host.messages().contains("void Some::call() after the root"));
        const QByteArray log = readLog();
        QVERIFY2(!log.contains("after the root"), log.constData());
    }

    // A handler the host installs while the root lives, handing each message on as a host's
    // log does, keeps its place when the root goes: the relay under it passes the messages on,
    // and relays them again for a new root, each once.
    void aLaterHandlerKeepsItsPlace()
    {
        zvtest::MessageCapture below; // the handler the root found
        std::unique_ptr<Zavrin2DX> root;
        {
            StdoutCapture quiet;
            root = std::make_unique<Zavrin2DX>();
        }
        g_handedOn = qInstallMessageHandler(hostHandler);
        root.reset();
        qWarning().noquote() << "void Some::call() with the root gone";
        QVERIFY(g_hostSaw.contains("void Some::call() with the root gone"));
        QVERIFY(below.messages().contains("void Some::call() with the root gone"));
        QVERIFY(!readLog().contains("with the root gone"));
        {
            StdoutCapture quiet;
            root = std::make_unique<Zavrin2DX>();
        }
        qWarning().noquote() << "void Some::call() relayed again";
        QCOMPARE(g_hostSaw.count("void Some::call() relayed again"), 1);
        QCOMPARE(below.messages().count("void Some::call() relayed again"), 1);
        QCOMPARE(readLog().count("void Some::call() relayed again"), 1);
        root.reset();
        qInstallMessageHandler(g_handedOn);
    }

    void capabilityIsFilledFromTheBandPlan()
    {
        Zavrin2DX* root = nullptr;
        {
            StdoutCapture quiet;
            root = new Zavrin2DX();
        }
        std::unique_ptr<Zavrin2DX> owner(root);
        DeviceFunctionsAbstract* f = static_cast<DeviceAbstract*>(root)->getAvalibleFunctions();
        QVERIFY(f);
        const QStringList problems = capabilityProblems(*f);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(", ")));

        QStringList expected;
        const AmateurRegion& plan = *AmateurRegion::instance();
        for (AmateurRegion::Band band : plan.bands())
            if (band != AmateurRegion::Band07M && plan.getInfo(band).valid)
                expected << plan.getInfo(band).name;
        QStringList names;
        for (const auto& band : f->listAmatureBands())
            names << band.name;
        QCOMPARE(names, expected);
    }

    // The host may delete the root and take a new one from the same load.
    void laterConstructionKeepsTheFirstLogger()
    {
        const std::shared_ptr<spdlog::logger> first = spdlog::default_logger();

        StdoutCapture capture;
        auto root = std::make_unique<Zavrin2DX>();
        const QList<QByteArray> lines = capture.text().split('\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.at(0).startsWith("any failed: "), lines.at(0).constData());
        QVERIFY2(lines.at(0).contains("Orvex2"), lines.at(0).constData());
        QVERIFY(spdlog::default_logger() == first);
        QCOMPARE(root->name(), QString("Zavrin2DX"));
        QVERIFY(static_cast<DeviceAbstract*>(root.get())->getAvalibleFunctions());

        // The first logger still writes to the file that is there to read.
        spdlog::info("after the second construction");
        const QByteArray log = readLog();
        QVERIFY2(holdsLine(log, "first construction 1"), log.constData());
        QVERIFY2(holdsLine(log, "after the second construction"), log.constData());
    }
};

QTEST_MAIN(TestRootLogging)
#include "test_root_logging.moc"
