/*
 * Checks which events the media key senders post, read back from the log that the zvhid service
 * keeps. A key goes out either through a named operation of the SenderKeyToSystem singleton or
 * through SenderKeyToSystemMac with a Qt key, and both ways must yield the same pair of events.
 * The log is shared by the whole process, so each test that reads it clears it first.
 */
#include <QtTest>

#include <cstring>

#include "hid/HidEventService.h"
#include "keycontrol/SenderKeyToSystem.h"

namespace {
// Read before QTest runs anything: the sender must exist from load.
SenderKeyToSystem* const g_atLoad = SenderKeyToSystem::INSTANCE;

// Reads bytes 4 to 7 of the record in the machine's own byte order. memcpy is used because the
// bytes need not be aligned for a quint32.
quint32 dataWord(const zvhid::PostedEvent& e)
{
    quint32 v;
    std::memcpy(&v, e.record.data() + 4, 4);
    return v;
}
// Reads bytes 2 and 3 of the record, just before the data word.
quint16 subtype(const zvhid::PostedEvent& e)
{
    quint16 v;
    std::memcpy(&v, e.record.data() + 2, 2);
    return v;
}
}

class TestMediaKeys : public QObject
{
    Q_OBJECT
private slots:
    void senderExistsFromLoad()
    {
        QVERIFY(g_atLoad != nullptr);
        QCOMPARE(SenderKeyToSystem::instance(), g_atLoad);
        QCOMPARE(SenderKeyToSystem::instance(), SenderKeyToSystem::instance());
        // An equal count and offset mean that neither class declares signals, slots or invokable
        // methods of its own.
        for (const QMetaObject* mo : {&SenderKeyToSystem::staticMetaObject, &SenderKeyToSystemMac::staticMetaObject})
            QCOMPARE(mo->methodCount(), mo->methodOffset());
        QCOMPARE(QString(SenderKeyToSystem::staticMetaObject.className()), QString("SenderKeyToSystem"));
        QCOMPARE(QString(SenderKeyToSystemMac::staticMetaObject.className()), QString("SenderKeyToSystemMac"));
    }

    void posts_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("qtKey");
        QTest::addColumn<int>("code");
        QTest::newRow("VolumeUp") << "sendVolumeUp" << int(Qt::Key_VolumeUp) << 0;
        QTest::newRow("VolumeDown") << "sendVolumeDown" << int(Qt::Key_VolumeDown) << 1;
        QTest::newRow("Mute") << "sendVolumeMute" << int(Qt::Key_VolumeMute) << 7;
        QTest::newRow("PlayPause") << "sendPlayPauseKey" << int(Qt::Key_MediaTogglePlayPause) << 16;
        QTest::newRow("Next") << "sendNextKey" << int(Qt::Key_MediaNext) << 17;
        QTest::newRow("Previous") << "sendPrevKey" << int(Qt::Key_MediaPrevious) << 18;
    }
    void posts()
    {
        QFETCH(QString, operation);
        QFETCH(int, qtKey);
        QFETCH(int, code);
        SenderKeyToSystem* s = SenderKeyToSystem::instance();
        SenderKeyToSystemMac mac;
        using Op = void (SenderKeyToSystem::*)();
        // Turns the operation name of a data row into a member function. Each name used in
        // posts_data needs an entry here, since value() gives a null member pointer for an unknown
        // one.
        const QMap<QString, Op> ops{{"sendVolumeUp", &SenderKeyToSystem::sendVolumeUp},
                                    {"sendVolumeDown", &SenderKeyToSystem::sendVolumeDown},
                                    {"sendVolumeMute", &SenderKeyToSystem::sendVolumeMute},
                                    {"sendPlayPauseKey", &SenderKeyToSystem::sendPlayPauseKey},
                                    {"sendNextKey", &SenderKeyToSystem::sendNextKey},
                                    {"sendPrevKey", &SenderKeyToSystem::sendPrevKey}};
        for (int via = 0; via < 2; ++via) {
            // Cleared on each pass, so the two events counted below belong to one sending path
            // alone.
            zvhid::clearLog();
            if (via == 0)
                (s->*ops.value(operation))();
            else
                mac.sendKeyEventToSystem(static_cast<Qt::Key>(qtKey));
            const auto events = zvhid::postedEvents();
            QCOMPARE(events.size(), std::size_t(2));
            for (int i = 0; i < 2; ++i) {
                const auto& e = events[i];
                QCOMPARE(e.eventType, 14u);
                QCOMPARE(e.x, 0);
                QCOMPARE(e.y, 0);
                QCOMPARE(e.dataVersion, 2u);
                QCOMPARE(e.flags, 0u);
                QCOMPARE(e.options, 0u);
                QCOMPARE(subtype(e), quint16(8));
                // The key code sits in the upper 16 bits and the byte below it holds 10 in the
                // first event and 11 in the second. For Previous, code 18 is 0x12, which gives
                // 0x00120A00 and then 0x00120B00.
                QCOMPARE(dataWord(e), (quint32(code) << 16) | (quint32(i == 0 ? 10 : 11) << 8));
                // Bytes 2 to 7 were checked through subtype and dataWord; the rest of the record
                // must be zero.
                for (std::size_t b = 0; b < e.record.size(); ++b)
                    if (b < 2 || b >= 8)
                        QCOMPARE(int(e.record[b]), 0);
            }
        }
    }

    // Spells the words out as literals, so a mistake in the formula used by posts() cannot hide.
    // The events of two keys follow each other in pairs, without mixing.
    void examples()
    {
        zvhid::clearLog();
        SenderKeyToSystem::instance()->sendVolumeUp();
        SenderKeyToSystem::instance()->sendPrevKey();
        const auto e = zvhid::postedEvents();
        QCOMPARE(dataWord(e[0]), 0x00000A00u);
        QCOMPARE(dataWord(e[1]), 0x00000B00u);
        QCOMPARE(dataWord(e[2]), 0x00120A00u);
        QCOMPARE(dataWord(e[3]), 0x00120B00u);
    }

    void keysThatPostNothing()
    {
        zvhid::clearLog();
        SenderKeyToSystemMac mac;
        // Qt::Key_MediaTogglePlayPause is the play key that posts; the separate play, pause and
        // stop keys are ignored, as is an ordinary key.
        for (Qt::Key k : {Qt::Key_MediaPlay, Qt::Key_MediaPause, Qt::Key_MediaStop, Qt::Key_Return})
            mac.sendKeyEventToSystem(k);
        for (Qt::Key k : {Qt::Key_0, Qt::Key_Return, Qt::Key_VolumeUp}) {
            // pressKey and releaseKey post nothing even for Qt::Key_VolumeUp, which does post when
            // sent through sendVolumeUp.
            SenderKeyToSystem::instance()->pressKey(k);
            SenderKeyToSystem::instance()->releaseKey(k);
        }
        QVERIFY(zvhid::postedEvents().empty());
    }

    void connectionOpenedOnceAndReused()
    {
        zvhid::clearLog();
        SenderKeyToSystem::instance()->sendNextKey();
        SenderKeyToSystem::instance()->sendVolumeDown();
        SenderKeyToSystem::instance()->sendVolumeMute();
        // The count covers the whole process, not this test alone, so 1 holds whether earlier
        // tests have already opened the connection or this one runs by itself.
        QCOMPARE(zvhid::openAttempts(), 1);
        const auto events = zvhid::postedEvents();
        QCOMPARE(events.size(), std::size_t(6));
        for (const auto& e : events) {
            // Three keys give six events, all on one connection. Zero is what an event carries
            // when no connection could be opened.
            QVERIFY(e.connection != 0);
            QCOMPARE(e.connection, events.front().connection);
        }
    }
};

QTEST_GUILESS_MAIN(TestMediaKeys)
#include "test_media_keys.moc"
