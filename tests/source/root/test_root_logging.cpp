#include <QtTest>

#include <spdlog/spdlog.h>

#include <memory>
#include <sys/syscall.h>
#include <unistd.h>

#include "AmateurRegion.h"
#include "CapabilityCounts.h"
#include "Common.h"
#include "StdoutCapture.h"
#include "Zavrin2dx.h"

namespace
{
QByteArray readLog()
{
    QFile file(Common::logFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// A line of the log's pattern carrying the given text, written on this thread.
QRegularExpression logLine(const QString& text)
{
    const long tid = ::syscall(SYS_gettid);
    return QRegularExpression(QStringLiteral("^\\[thread %1 , time \\d\\d:\\d\\d:\\d\\d:\\d{3}\\] %2$")
                                  .arg(tid)
                                  .arg(QRegularExpression::escape(text)));
}

bool holdsLine(const QByteArray& log, const QString& text)
{
    const QRegularExpression rx = logLine(text);
    for (const QByteArray& line : log.split('\n'))
        if (rx.match(QString::fromUtf8(line)).hasMatch())
            return true;
    return false;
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
