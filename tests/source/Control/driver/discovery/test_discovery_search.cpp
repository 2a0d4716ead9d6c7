// Searches over loopback only: the broadcast list is injected (the loopback host and an IPv6
// address, which the searcher must skip), and a test socket plays the transceivers by sending
// replies to the port the search has bound.
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtTest>

#include <memory>
#include <vector>

#include "Control/driver/DiscoveryPacket.h"
#include "Control/driver/SdrSearcher.h"
#include "Control/driver/Zavrin2Searcher.h"
#include "ReplyBytes.h"
#include "support/MessageCapture.h"

namespace
{
// Announced only inside reply bytes. No socket here binds or sends to these addresses, so a record
// that carries one must have taken it from the payload.
const quint8 kIpA[4] = { 198, 18, 0, 7 };
const quint8 kIpB[4] = { 198, 18, 0, 8 };
const quint8 kIpC[4] = { 198, 18, 0, 9 };

// Only addresses the searcher has to drop: no query leaves the process.
QList<QHostAddress> containedBroadcasts()
{
    // The IPv4 loopback host, an IPv6 address and a null address, one for each reason to drop a
    // target.
    return { QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6),
        QHostAddress() };
}

// A run of free ports, lowest first, held bound until release.
struct PortRun {
    // Clearing the vector destroys the sockets and so frees the ports. sockets[0] holds top and
    // each later entry the port below.
    std::vector<std::unique_ptr<QUdpSocket>> sockets;
    // Stays valid after the sockets are cleared, so a test can release the run and still search
    // from its highest port.
    quint16 top = 0;

    // Lets the system pick a free port, then tries to bind it and the count - 1 ports below. A
    // busy neighbour costs one of 20 attempts; false means the probe could not bind or no attempt
    // found a whole run.
    bool take(int count)
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            sockets.clear();
            QUdpSocket probe;
            if (!probe.bind(QHostAddress(QHostAddress::AnyIPv4), 0))
                return false;
            top = probe.localPort();
            // The probe must let go first, or the loop's first bind of the same port would fail.
            probe.close();
            // Keeps top - i far from zero: with a count of 20, top is at least 120 and the lowest
            // port at least 101.
            if (top < count + 100)
                continue;
            bool all = true;
            for (int i = 0; i < count && all; ++i) {
                auto s = std::make_unique<QUdpSocket>();
                all = s->bind(QHostAddress(QHostAddress::AnyIPv4), quint16(top - i));
                // A socket that failed to bind is stored too; the next attempt's clear removes it.
                sockets.push_back(std::move(s));
            }
            if (all)
                return true;
        }
        return false;
    }
};
} // namespace

// Each test builds its own SdrSearcher, starts a search that blocks until its wait is over, and
// plays the other side from timers that fire inside that wait. Ports come from PortRun, so the
// tests depend on no fixed port number: a run is released to give the searcher a free port, or
// kept to make its binds fail.
class TestDiscoverySearch : public QObject
{
    Q_OBJECT
private slots:
    void waitsAndKeepsServingEvents()
    {
        SdrSearcher searcher;
        searcher.setBroadcastSource(containedBroadcasts);
        PortRun free;
        QVERIFY(free.take(1));
        // Releases the port just before the search, which has to bind it itself.
        free.sockets.clear();
        int ticks = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, this, [&] { ++ticks; });
        tick.start(20);
        QElapsedTimer t;
        t.start();
        const auto found = searcher.search(free.top);
        const qint64 ms = t.elapsed();
        QVERIFY(found.isEmpty());
        QVERIFY2(ms >= zavrin2::discovery::kListenMs, qPrintable(QString::number(ms)));
        // The timer lives in this thread, so it can tick only if search() runs the event loop
        // while it waits. Five ticks of 20 ms stand for about 100 ms of the wait.
        QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
        // The bound port reads 0 again once the search is over, which is why the other tests
        // sample it from a timer.
        QCOMPARE(searcher.boundPort(), quint16(0));
    }

    // Replies as several transceivers send them, during the wait, to the bound port.
    void repliesBecomeRecords()
    {
        SdrSearcher searcher;
        searcher.setBroadcastSource(containedBroadcasts);
        PortRun free;
        QVERIFY(free.take(1));
        const quint16 port = free.top;
        free.sockets.clear();

        QUdpSocket transceivers;
        QVERIFY(transceivers.bind(QHostAddress(QHostAddress::LocalHost), 0));
        quint16 seenPort = 0;
        // Armed before search() because that call blocks; the lambda runs inside its wait, when
        // boundPort() holds the real port.
        QTimer::singleShot(40, this, [&] {
            seenPort = searcher.boundPort();
            // Six datagrams give three records: the query is no reply, the second 1234 repeats a
            // serial and the 21-byte one is a byte too short. Serial 42 has exactly 22 bytes and
            // counts.
            const QList<QByteArray> replies { zavrin2::discovery::query(), // our own query, looped back
                replyBytes(1234, 0x21, kIpA, 50001, 0), replyBytes(1234, 0x21, kIpB, 50003, 0),
                replyBytes(98, 0, kIpA, 50011, 0, 21), replyBytes(555, 0x1A, kIpB, 50005, 7),
                replyBytes(42, 0, kIpC, 50007, 0, 22) };
            for (const QByteArray& r : replies)
                transceivers.writeDatagram(r, QHostAddress(QHostAddress::LocalHost), seenPort);
        });
        zvtest::MessageCapture messages;
        const QList<TransceiverZavrin2> found = searcher.search(port);
        // Also proves that the timer fired during the search, since seenPort starts at 0.
        QCOMPARE(seenPort, port);
        QCOMPARE(found.size(), 3);
        QCOMPARE(found[0].serial, QStringLiteral("TQD06002101234"));
        // The announced address, not the sender's 127.0.0.1; the first of two replies.
        QCOMPARE(found[0].address, QHostAddress(QStringLiteral("198.18.0.7")));
        QCOMPARE(found[0].port, quint16(50001));
        QVERIFY(found[0].statusClear);
        QCOMPARE(found[1].serial, QStringLiteral("TQD06001a00555"));
        QVERIFY2(!found[1].statusClear, "a reply with a status word is listed all the same");
        QCOMPARE(found[2].serial, QStringLiteral("42"));
        QCOMPARE(found[2].address, QHostAddress(QStringLiteral("198.18.0.9")));
        for (const TransceiverZavrin2& r : found)
            QCOMPARE(r.model, QStringLiteral("Zavrin2DX"));
        QVERIFY(
            messages.contains(QStringLiteral("SdrSearcher::receiveBroadcastPacket(): reply of 21 bytes")));
    }

    void takenPortMovesDown()
    {
        SdrSearcher searcher;
        searcher.setBroadcastSource(containedBroadcasts);
        PortRun taken;
        // Holds top, top - 1 and top - 2 for the whole search, so the fourth candidate, top - 3,
        // is the first that can be bound.
        QVERIFY(taken.take(3));
        quint16 seenPort = 0;
        QTimer::singleShot(30, this, [&] { seenPort = searcher.boundPort(); });
        searcher.search(taken.top);
        QCOMPARE(int(seenPort), taken.top - 3);
    }

    void nothingBindsNothingWaits()
    {
        SdrSearcher searcher;
        searcher.setBroadcastSource(containedBroadcasts);
        PortRun taken;
        // Occupies each candidate the searcher may try, from top down to top - kPortAttempts + 1.
        QVERIFY(taken.take(zavrin2::discovery::kPortAttempts));
        QElapsedTimer t;
        t.start();
        const auto found = searcher.search(taken.top);
        QVERIFY(found.isEmpty());
        QVERIFY2(t.elapsed() < zavrin2::discovery::kListenMs, "no port bound: no query, no wait");
        QCOMPARE(searcher.boundPort(), quint16(0));
        // The port below the run was never tried.
        QUdpSocket below;
        QVERIFY(below.bind(
            QHostAddress(QHostAddress::AnyIPv4), quint16(taken.top - zavrin2::discovery::kPortAttempts)));
    }

    void portZeroIsNoDestination()
    {
        SdrSearcher searcher;
        int asked = 0;
        // The source counts its calls, so the test can see that port 0 is turned away before any
        // target is asked for.
        searcher.setBroadcastSource([&asked] {
            ++asked;
            return QList<QHostAddress> { QHostAddress(QStringLiteral("127.0.0.2")) };
        });
        zvtest::MessageCapture messages;
        searcher.sendBroadcastPacket(0);
        QCOMPARE(asked, 0);
        QVERIFY(messages.contains(
            QStringLiteral("SdrSearcher::sendBroadcastPacket(): port 0 is no destination")));
    }

    void searchCurrent()
    {
        SdrSearcher searcher;
        searcher.setBroadcastSource(containedBroadcasts);
        QUdpSocket transceivers;
        QVERIFY(transceivers.bind(QHostAddress(QHostAddress::LocalHost), 0));
        // Arms one answer for one search, so it has to be called again before each
        // searchCurrent(). Model 0 makes the serial texts plain "1" and "2".
        auto answerDuringWait = [&] {
            QTimer::singleShot(30, this, [&] {
                const quint16 p = searcher.boundPort();
                transceivers.writeDatagram(
                    replyBytes(1, 0, kIpA, 50001, 0), QHostAddress(QHostAddress::LocalHost), p);
                transceivers.writeDatagram(
                    replyBytes(2, 0, kIpB, 50003, 0), QHostAddress(QHostAddress::LocalHost), p);
            });
        };
        PortRun free;
        QVERIFY(free.take(1));
        const quint16 port = free.top;
        free.sockets.clear();

        answerDuringWait();
        QCOMPARE(searcher.searchCurrent(QStringLiteral("2"), port).address,
            QHostAddress(QStringLiteral("198.18.0.8")));
        answerDuringWait();
        // A serial that nobody announced gives a default record, not the nearest match.
        QCOMPARE(searcher.searchCurrent(QStringLiteral("3"), port), TransceiverZavrin2());

        // By address, the record must also carry the searched port.
        answerDuringWait();
        const TransceiverZavrin2 missing
            = searcher.searchCurrent(QHostAddress(QStringLiteral("198.18.0.7")), port);
        QCOMPARE(missing.serial, QString());
        QCOMPARE(missing.address, QHostAddress(QStringLiteral("198.18.0.7")));
        QCOMPARE(missing.port, port);
    }

    void singletonAndCurrentReceiver()
    {
        Zavrin2Searcher* s = Zavrin2Searcher::instance();
        QCOMPARE(Zavrin2Searcher::instance(), s);
        QCOMPARE(s->currentReceiver(), TransceiverZavrin2());
        TransceiverZavrin2 r;
        r.serial = QStringLiteral("1234");
        r.port = 50001;
        QSignalSpy update(s, &Zavrin2Searcher::update);
        // Storing the current receiver is silent, while setUpdate() below stores it and emits
        // update once.
        s->setCurrentReceiver(r);
        QCOMPARE(s->currentReceiver(), r);
        QCOMPARE(update.count(), 0);
        r.port = 50003;
        s->setUpdate(r);
        QCOMPARE(update.count(), 1);
        QCOMPARE(s->currentReceiver(), r);
        delete s;
        // The owner deleted it: a later call builds a new one instead of handing out the old.
        Zavrin2Searcher* again = Zavrin2Searcher::instance();
        QCOMPARE(again->currentReceiver(), TransceiverZavrin2());
        // Leaves no instance behind when the test ends.
        delete again;
    }
};

QTEST_GUILESS_MAIN(TestDiscoverySearch)
#include "test_discovery_search.moc"
