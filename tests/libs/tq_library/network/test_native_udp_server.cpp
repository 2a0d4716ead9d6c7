/*
 * Runs a NativeUdpServer against real loopback sockets and checks which datagrams it accepts, how
 * much it sends and how it behaves when it cannot be set up. Cases that need a working endpoint
 * get it, with its port, from openServer(); sendFrom() then plays a sender whose source address
 * the case chooses. Success is told by the return value, so the cases also check that a refused
 * read leaves the caller's array as it was.
 */
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

#include "network/NativeUdpServer.h"
#include "support/MessageCapture.h"

namespace
{
const QHostAddress kPeer(QStringLiteral("127.0.0.1"));
const QHostAddress kStranger(QStringLiteral("127.0.0.2"));
const QString kSignature = QStringLiteral("NativeUdpServer::NativeUdpServer(const QHostAddress &, quint16)");

// An endpoint on a port that was free a moment ago (retried if another run took it).
std::unique_ptr<NativeUdpServer> openServer(const QHostAddress& peer, quint16& port)
{
    // Binding to port 0 lets the system pick a free port. The probe has to be closed before the
    // server can bind that port, and a failed bind shows as a false status(). After ten failed
    // attempts the caller gets null.
    for (int attempt = 0; attempt < 10; ++attempt) {
        QUdpSocket probe;
        if (!probe.bind(QHostAddress(QHostAddress::AnyIPv4), 0))
            continue;
        port = probe.localPort();
        probe.close();
        auto server = std::make_unique<NativeUdpServer>(peer, port);
        if (server->status())
            return server;
    }
    return nullptr;
}

// Only the source address varies. Port 0 gives the sender a port of its own, so a datagram from
// the peer's address is accepted whatever its source port.
void sendFrom(const QHostAddress& from, const QByteArray& data, quint16 port)
{
    QUdpSocket sender;
    QVERIFY(sender.bind(from, 0));
    QCOMPARE(sender.writeDatagram(data, kPeer, port), qint64(data.size()));
}
} // namespace

class TestNativeUdpServer : public QObject
{
    Q_OBJECT
private slots:
    void acceptsOnlyThePeer()
    {
        quint16 port = 0;
        auto server = openServer(kPeer, port);
        QVERIFY(server);

        QByteArray datagram("unchanged");
        sendFrom(kStranger, "from a stranger", port);
        QVERIFY(!server->read(datagram));
        QCOMPARE(datagram, QByteArray("unchanged"));

        sendFrom(kPeer, "from the peer", port);
        QVERIFY(server->read(datagram));
        QCOMPARE(datagram, QByteArray("from the peer"));
    }

    void oversizedDatagramDropped()
    {
        zvtest::MessageCapture capture;
        quint16 port = 0;
        auto server = openServer(kPeer, port);
        QVERIFY(server);
        QByteArray datagram("unchanged");
        // The limit is 1500 bytes: 1501 is refused, and the 1500-byte datagram sent after it must
        // still arrive whole.
        sendFrom(kPeer, QByteArray(1501, 'x'), port);
        QVERIFY2(!server->read(datagram), "a truncated datagram was taken for whole");
        QCOMPARE(datagram, QByteArray("unchanged"));
        sendFrom(kPeer, QByteArray(1500, 'y'), port);
        QVERIFY(server->read(datagram));
        QCOMPARE(datagram, QByteArray(1500, 'y'));
    }

    // The endpoint's peer is itself (127.0.0.1 on its own port), so it reads what it wrote.
    void writeSendsTheRequestedLength_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("sent");
        QTest::newRow("-1 sends all") << -1 << 32;
        QTest::newRow("10 sends the first 10") << 10 << 10;
        QTest::newRow("exactly all") << 32 << 32;
        QTest::newRow("beyond the array is refused") << 33 << 0;
    }
    void writeSendsTheRequestedLength()
    {
        QFETCH(int, length);
        QFETCH(int, sent);
        quint16 port = 0;
        auto server = openServer(kPeer, port);
        QVERIFY(server);
        QByteArray data;
        for (int i = 0; i < 32; ++i)
            data.append(char('A' + i));
        // A sent value of 0 stands for refusal: length 33 on 32 bytes must return false. Length 10
        // returns true and reads back as the letters A to J.
        QCOMPARE(server->write(data, length), sent > 0);
        if (sent == 0)
            return;
        QByteArray back;
        QVERIFY(server->read(back));
        QCOMPARE(back, data.left(sent));
    }

    void unusableEndpoint_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QString>("warning");
        QTest::newRow("port in use") << "127.0.0.1"
                                     << ": Failed to binding!";
        QTest::newRow("peer not IPv4") << "::1"
                                       << ": Peer is not an IPv4 address!";
    }
    void unusableEndpoint()
    {
        QFETCH(QString, peer);
        QFETCH(QString, warning);
        QUdpSocket occupant;
        // The exclusive bind makes the server's bind on this port fail. The port is taken in both
        // rows, yet the second must still report the peer's address family.
        QVERIFY(occupant.bind(QHostAddress(QHostAddress::AnyIPv4), 0, QAbstractSocket::DontShareAddress));
        // The warnings come from the constructor, so capturing has to start before the server
        // exists.
        zvtest::MessageCapture capture;
        NativeUdpServer server { QHostAddress(peer), occupant.localPort() };
        QVERIFY(!server.status());
        QVERIFY2(
            capture.containsIgnoringBlanks(kSignature + warning), qPrintable(capture.warnings().join('\n')));
        QByteArray data("x");
        QVERIFY(!server.read(data));
        QVERIFY(!server.write(data, -1));
        QCOMPARE(data, QByteArray("x"));
    }
};

QTEST_GUILESS_MAIN(TestNativeUdpServer)
#include "test_native_udp_server.moc"
