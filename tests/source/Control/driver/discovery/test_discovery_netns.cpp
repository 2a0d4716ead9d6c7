// Discovery on a network of its own (platform/sim's runner): the plug-in's side is
// 198.18.0.1/24, the query goes to the link's broadcast address 198.18.0.255 and the
// simulated transceivers on 198.18.0.2 answer. Nothing here runs outside that namespace.
#include <QElapsedTimer>
#include <QUdpSocket>
#include <QtTest>

#include <memory>
#include <vector>

#include "Control/driver/DiscoveryPacket.h"
#include "Control/driver/UdpCmd2.h"
#include "Control/driver/Zavrin2Searcher.h"
#include "sim/core/SimControl.h"
#include "support/MessageCapture.h"

namespace
{
constexpr quint16 kCommandPort = 50001;
const QHostAddress kSim(QStringLiteral("198.18.0.2"));
const QHostAddress kUs(QStringLiteral("198.18.0.1"));

// A copy of the datagram, so it stays valid after the record is gone.
QByteArray bytesOf(const zvsim::Record& r)
{
    return QByteArray(reinterpret_cast<const char*>(r.bytes.data()), int(r.bytes.size()));
}

// Every datagram that reached the simulator's discovery ports.
std::vector<zvsim::Record> arrivedQueries(zvsim::SimControl& sim)
{
    QTest::qWait(20); // datagrams still in flight reach the log
    std::vector<zvsim::Record> out;
    for (zvsim::Record& r : sim.records()) {
        // The two numbers are the query's first four bytes read low byte first: 32 FF gives 0xFF32
        // and 00 1A gives 0x1A00.
        if (r.direction == zvsim::Record::Direction::In && zvsim::isRequest(r, 0xFF32, 0x1A00))
            out.push_back(std::move(r));
    }
    return out;
}
} // namespace

// All tests share one simulator connection and one searcher, so init() has to restore the
// simulator before each of them.
class TestDiscoveryNetns : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Null without the runner's environment. The check then ends this function before the
        // searcher is fetched.
        m_sim = zvsim::SimControl::fromEnvironment();
        QVERIFY2(m_sim, "runs only inside the namespace runner");
        m_searcher = Zavrin2Searcher::instance();
    }

    // m_searcher is still null if initTestCase() stopped early, and deleting null does nothing.
    void cleanupTestCase() { delete m_searcher; }

    // Runs before every test and data row and undoes settings such as discoveryNone(). Clearing
    // the log comes last, so the counts of queries and replies start at zero.
    void init()
    {
        QVERIFY(m_sim->resetFaults());
        QVERIFY(m_sim->discoverySelf());
        QVERIFY(m_sim->setSerial(4711));
        QVERIFY(m_sim->clearLog());
    }

    void findsTheTransceiverOnTheLink()
    {
        QElapsedTimer t;
        t.start();
        const QList<TransceiverZavrin2> found = m_searcher->search(kCommandPort);
        // The search listens for its whole time even when a reply is already in, since more
        // transceivers may answer.
        QVERIFY2(t.elapsed() >= zavrin2::discovery::kListenMs, qPrintable(QString::number(t.elapsed())));
        // Our own query comes back to our socket too; it is no reply.
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0].model, QStringLiteral("Zavrin2DX"));
        QCOMPARE(found[0].serial, QStringLiteral("TQD065a3204711"));
        QCOMPARE(found[0].address, kSim);
        QCOMPARE(found[0].port, kCommandPort);
        QVERIFY(found[0].statusClear);

        const auto queries = arrivedQueries(*m_sim);
        QCOMPARE(int(queries.size()), 1);
        // The query is 24 bytes long: 4 at the start, 18 zeros and 2 at the end. Comparing hex
        // text keeps a failure readable.
        QCOMPARE(bytesOf(queries[0]).toHex(),
            (QByteArray::fromHex("32FF001A") + QByteArray(18, '\0') + QByteArray::fromHex("CCE6")).toHex());
        QCOMPARE(QString::fromStdString(queries[0].peerAddress), kUs.toString());
        // The searcher sends from the same port number it sends to.
        QCOMPARE(queries[0].peerPort, kCommandPort);
        QCOMPARE(queries[0].localPort, kCommandPort);
    }

    // Five units answer and three are listed: the second 1234 is a duplicate and the reply of 98
    // is too short. The unit 4711 from init() no longer answers once others are added.
    void severalTransceiversAndFaultyReplies()
    {
        QVERIFY(m_sim->addDiscoveryUnit(1234, 0x21, "198.18.0.2", 50001, 0));
        // The same transceiver again, reached another way: the first reply wins.
        QVERIFY(m_sim->addDiscoveryUnit(1234, 0x21, "198.18.0.3", 50003, 0));
        // 21 bytes, one below the shortest reply the search accepts.
        QVERIFY(m_sim->addDiscoveryUnit(98, 0, "198.18.0.2", 50001, 0, 21));
        // A status other than zero does not remove the unit from the list; it only leaves
        // statusClear false.
        QVERIFY(m_sim->addDiscoveryUnit(555, 0x1A, "198.18.0.9", 50005, 7));
        // Announces an address that is not the sender's (all replies leave from .2).
        QVERIFY(m_sim->addDiscoveryUnit(42, 0, "198.18.0.77", 50007, 0));
        zvsim::SimControl& sim = *m_sim;
        zvtest::MessageCapture messages;
        const QList<TransceiverZavrin2> found = m_searcher->search(kCommandPort);
        QCOMPARE(found.size(), 3);
        // The text is made of "TQD06", the model as four hex digits and the serial as five decimal
        // ones: 0021 and 01234. With model 0 the bare number is used, as for 42 below.
        QCOMPARE(found[0].serial, QStringLiteral("TQD06002101234"));
        QCOMPARE(found[0].address, kSim);
        QCOMPARE(found[0].port, quint16(50001));
        QCOMPARE(found[1].serial, QStringLiteral("TQD06001a00555"));
        QVERIFY(!found[1].statusClear);
        QCOMPARE(found[1].address, QHostAddress(QStringLiteral("198.18.0.9")));
        QCOMPARE(found[2].serial, QStringLiteral("42"));
        QCOMPARE(found[2].address, QHostAddress(QStringLiteral("198.18.0.77")));
        QCOMPARE(found[2].port, quint16(50007));
        QVERIFY(messages.contains(QStringLiteral("reply of 21 bytes is shorter than 22, ignored")));
        int replies = 0;
        // Counting what the simulator sent to us shows that the missing entries were dropped by
        // the search and not lost on the way.
        for (const zvsim::Record& r : sim.records())
            replies += r.direction == zvsim::Record::Direction::Out && r.peerAddress == "198.18.0.1";
        QCOMPARE(replies, 5);
    }

    // An open command channel holds the command port: the search takes the one below it and
    // its query goes to that port.
    void openCommandChannelMovesTheSearchDown()
    {
        // Opened before the search so that 50001 is taken and 50000 is the next port to try.
        UdpCmd2 channel;
        QVERIFY(channel.Open(kCommandPort, kSim));
        const QList<TransceiverZavrin2> found = m_searcher->search(kCommandPort);
        channel.Close();
        QCOMPARE(found.size(), 1);
        // The port in the list comes from the reply's content, so it is still 50001 although the
        // exchange ran over 50000.
        QCOMPARE(found[0].port, kCommandPort);
        const auto queries = arrivedQueries(*m_sim);
        QCOMPARE(int(queries.size()), 1);
        QCOMPARE(queries[0].localPort, quint16(kCommandPort - 1));
        QCOMPARE(queries[0].peerPort, quint16(kCommandPort - 1));
    }

    void noFreePortNoQuery_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("taken");
        // Takes 50001 down to 49982, all the ports the search tries.
        QTest::newRow("all twenty from the command port") << int(kCommandPort) << 20;
        // The search has to stop at 1, because binding to port 0 would get any free port and
        // succeed.
        QTest::newRow("every port from 5 down to 1") << 5 << 5;
    }

    void noFreePortNoQuery()
    {
        QFETCH(int, start);
        QFETCH(int, taken);
        // The sockets hold their ports until the test returns. They sit behind pointers because a
        // QUdpSocket can be neither copied nor moved.
        std::vector<std::unique_ptr<QUdpSocket>> holders;
        for (int i = 0; i < taken; ++i) {
            holders.push_back(std::make_unique<QUdpSocket>());
            QVERIFY(holders.back()->bind(QHostAddress(QHostAddress::AnyIPv4), quint16(start - i)));
        }
        QElapsedTimer t;
        t.start();
        const auto found = m_searcher->search(quint16(start));
        QVERIFY(found.isEmpty());
        QVERIFY2(t.elapsed() < zavrin2::discovery::kListenMs, "nothing bound: no query, no wait");
        QVERIFY(arrivedQueries(*m_sim).empty());
    }

    // The opposite case to having no free port: here the query does go out and the full time is
    // waited, but no one answers.
    void silentNetworkGivesAnEmptyList()
    {
        QVERIFY(m_sim->discoveryNone());
        QElapsedTimer t;
        t.start();
        QVERIFY(m_searcher->search(kCommandPort).isEmpty());
        QVERIFY(t.elapsed() >= zavrin2::discovery::kListenMs);
        QCOMPARE(int(arrivedQueries(*m_sim).size()), 1);
    }

private:
    std::unique_ptr<zvsim::SimControl> m_sim;
    Zavrin2Searcher* m_searcher = nullptr;
};

// Sockets and their events need only a core application, so no display is required.
QTEST_GUILESS_MAIN(TestDiscoveryNetns)
#include "test_discovery_netns.moc"
