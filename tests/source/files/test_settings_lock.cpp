// The lock QSettings takes for a save: one that a writer left empty when it died is removed,
// so the next save does not wait 30 s; one that a live writer holds, or that names its owner,
// is left to QSettings.
#include <QLockFile>
#include <QSettings>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "support/MessageCapture.h"
#include "utils/SettingsLock.h"

class TestSettingsLock : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;

    QString file() const { return m_dir.filePath(QStringLiteral("memory.ini")); }
    QString lock() const { return file() + QStringLiteral(".lock"); }

    bool makeEmptyLock() const
    {
        QFile f(lock());
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void init() { QFile::remove(lock()); }

    void deadWritersEmptyLockGoes()
    {
        QVERIFY(makeEmptyLock());
        zvtest::MessageCapture messages;
        QVERIFY(tq::utils::clearDeadSettingsLock(file()));
        QVERIFY(!QFileInfo::exists(lock()));
        QCOMPARE(messages.warnings().size(), 1);
        QVERIFY2(messages.warnings().first().contains(lock()), qPrintable(messages.warnings().first()));

        // And a save goes through at once.
        QVERIFY(makeEmptyLock());
        QElapsedTimer clock;
        clock.start();
        tq::utils::clearDeadSettingsLock(file());
        {
            QSettings settings(file(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("a/b"), 1);
            settings.sync();
            QCOMPARE(settings.status(), QSettings::NoError);
        }
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    }

    // A writer between creating the lock and writing its owner into it holds the native lock.
    void liveWritersEmptyLockStays()
    {
        const QByteArray path = QFile::encodeName(lock());
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL, 0666);
        QVERIFY(fd >= 0);
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        zvtest::MessageCapture messages;
        QVERIFY(!tq::utils::clearDeadSettingsLock(file()));
        QVERIFY(QFileInfo::exists(lock()));
        QVERIFY(messages.warnings().isEmpty());
        ::close(fd);
    }

    void ownedLockStays()
    {
        QLockFile held(lock());
        QVERIFY(held.tryLock(0));
        QVERIFY(!tq::utils::clearDeadSettingsLock(file()));
        QVERIFY(QFileInfo::exists(lock()));
        held.unlock();
        QVERIFY(!tq::utils::clearDeadSettingsLock(file()));
    }
};

QTEST_GUILESS_MAIN(TestSettingsLock)
#include "test_settings_lock.moc"
