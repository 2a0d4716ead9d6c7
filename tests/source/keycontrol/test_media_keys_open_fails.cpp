// A process of its own: the connection is cached for the life of the process, so the case
// where it cannot be opened must start before any key was ever posted.
#include <QtTest>

#include "hid/HidEventService.h"
#include "keycontrol/SenderKeyToSystem.h"

class TestMediaKeysOpenFails : public QObject
{
    Q_OBJECT
private slots:
    void everyPostTriesAgain()
    {
        zvhid::setOpenFails(true);
        zvhid::clearLog();
        const int before = zvhid::openAttempts();
        SenderKeyToSystem::instance()->sendVolumeUp();
        QCOMPARE(zvhid::openAttempts() - before, 2);
        SenderKeyToSystem::instance()->sendNextKey();
        QCOMPARE(zvhid::openAttempts() - before, 4);
        const auto events = zvhid::postedEvents();
        QCOMPARE(events.size(), std::size_t(4));
        for (const auto& e : events)
            QCOMPARE(e.connection, 0u);
        // Once the service answers, the connection is kept.
        zvhid::setOpenFails(false);
        SenderKeyToSystem::instance()->sendPrevKey();
        SenderKeyToSystem::instance()->sendPrevKey();
        QCOMPARE(zvhid::openAttempts() - before, 5);
    }
};

QTEST_GUILESS_MAIN(TestMediaKeysOpenFails)
#include "test_media_keys_open_fails.moc"
