#include <QtTest>

#include <memory>

#include "CapabilityCounts.h"
#include "Common.h"
#include "StdoutCapture.h"
#include "Zavrin2dx.h"

// A settings folder that cannot be created: its parent is an ordinary file, which stops
// even a privileged user.
class TestRootLoggingUnwritable : public QObject
{
    Q_OBJECT

private slots:
    void constructionGoesOnWithoutALog()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString blocker = dir.filePath("not-a-folder");
        {
            QFile file(blocker);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        qputenv("XDG_CONFIG_HOME", blocker.toLocal8Bit());
        QVERIFY(Common::logFile().startsWith(blocker + "/"));

        StdoutCapture capture;
        auto root = std::make_unique<Zavrin2DX>();
        const QByteArray printed = capture.text();
        // The test framework prints the band plan's own warning on the same stream.
        int failures = 0;
        for (const QByteArray& line : printed.split('\n'))
            failures += line.startsWith("any failed: ") ? 1 : 0;
        QVERIFY2(failures == 1, printed.constData());
        QVERIFY2(printed.startsWith("any failed: "), printed.constData());
        QVERIFY(!QFile::exists(Common::logFile()));

        DeviceFunctionsAbstract* f = static_cast<DeviceAbstract*>(root.get())->getAvalibleFunctions();
        QVERIFY(f);
        const QStringList problems = capabilityProblems(*f);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(", ")));
    }
};

QTEST_MAIN(TestRootLoggingUnwritable)
#include "test_root_logging_unwritable.moc"
