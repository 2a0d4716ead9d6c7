// summary.txt's account of the datagrams the simulator counts as unanswered: those the stream
// received and left unanswered, those the kernel dropped for a full socket buffer, and those on
// their way while the stream closed, each counted once and never more than there were.
#include <QtTest>

#include "host/testhost/Road.h"

class TestRoadSummary : public QObject
{
    Q_OBJECT

private slots:
    void unansweredSaysWhereTheyWent_data()
    {
        QTest::addColumn<qint64>("unanswered");
        QTest::addColumn<qint64>("sent");
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("bufferDrops");
        QTest::addColumn<QString>("where"); // what follows "...datagrams the simulator sent (...); "
        const QString closing = "never reached it: they were on their way while it closed (at a rate change or the stop)";
        const QString dropped = "never reached it: the kernel dropped them, the stream's socket buffer full (its thread "
                                "fell behind on this busy machine)";
        QTest::newRow("on their way at the close") << 2LL << 100LL << 98LL << 0LL << "2 " + closing;
        QTest::newRow("dropped by the kernel") << 5LL << 100LL << 95LL << 5LL << "5 " + dropped;
        QTest::newRow("both") << 324LL << 1000LL << 676LL << 300LL << "300 " + dropped + "; 24 " + closing;
        // The kernel's count covers the namespace's other sockets too: never more than went missing.
        QTest::newRow("more drops than missing") << 3LL << 100LL << 97LL << 10LL << "3 " + dropped;
        QTest::newRow("received, not answered") << 4LL << 100LL << 98LL << 0LL
                                                << "2 " + closing + "; 2 reached it and went unanswered";
        QTest::newRow("all received, none answered") << 3LL << 100LL << 100LL << 0LL
                                                     << QString("3 reached it and went unanswered");
        QTest::newRow("drops unknown") << 2LL << 100LL << 98LL << -1LL
                                       << "2 never reached it, dropped on the way or on their way while it closed (at "
                                          "a rate change or the stop)";
    }

    void unansweredSaysWhereTheyWent()
    {
        QFETCH(qint64, unanswered);
        QFETCH(qint64, sent);
        QFETCH(qint64, received);
        QFETCH(qint64, bufferDrops);
        QFETCH(QString, where);
        const QString expected = QStringLiteral("unanswered: the stream received %1 of the %2 datagrams the simulator "
                                                "sent (stream, transmit and side packets); %3")
                                     .arg(received)
                                     .arg(sent)
                                     .arg(where);
        QCOMPARE(zvroad::unansweredNote(unanswered, sent, received, bufferDrops), expected);
    }
};

QTEST_MAIN(TestRoadSummary)
#include "test_road_summary.moc"
