/*
 * Checks that each send overload of SDR::UdpSocket puts its payload on the wire, and that the kind
 * of signal connection decides which thread does the writing. Every case sends to m_receiver, a
 * loopback socket that init() binds afresh, and reads the datagram back from it. Arrival is tested
 * with datagramWaiting(), which blocks in the kernel, so a queued send stays pending until the
 * case itself processes events.
 */
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtTest>

#include <poll.h>
#include <thread>

#include "network/UdpSocket.h"

namespace
{
const QHostAddress kLoopback(QStringLiteral("127.0.0.1"));

// True when a datagram waits on the socket, without running any event loop.
bool datagramWaiting(QUdpSocket& socket, int ms)
{
    // poll() returns 1 when the socket is readable, 0 on time-out and -1 on error, so both of the
    // latter count as no datagram. It returns as soon as data arrives; ms is only the upper bound.
    pollfd p { static_cast<int>(socket.socketDescriptor()), POLLIN, 0 };
    return ::poll(&p, 1, ms) == 1;
}
} // namespace

// Emits the command channel's kind of send signal from whatever thread calls go().
class Emitter : public QObject
{
    Q_OBJECT
public:
    void go(const QByteArray& data, const QHostAddress& to, quint16 port) { emit sendData(data, to, port); }
signals:
    void sendData(const QByteArray& data, const QHostAddress& address, quint16 port);
};

class TestUdpSocket : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Queued calls carry the address; the plug-in's root registers it the same way.
        qRegisterMetaType<QHostAddress>("QHostAddress");
    }

    void init()
    {
        // A new socket for each data row keeps a datagram left by one row from being read by the
        // next.
        m_receiver.reset(new QUdpSocket);
        QVERIFY(m_receiver->bind(kLoopback, 0));
    }

    void sendSlotsWriteTheDatagram_data()
    {
        QTest::addColumn<int>("slot");
        QTest::newRow("send(QNetworkDatagram)") << 0;
        QTest::newRow("send(const char*, qint64, ...)") << 1;
        QTest::newRow("send(QByteArray, ...)") << 2;
    }
    void sendSlotsWriteTheDatagram()
    {
        QFETCH(int, slot);
        SDR::UdpSocket socket;
        // The slot number makes the payload differ per row: slot 1 sends "command #1" and 40
        // filler bytes, 50 in all.
        const QByteArray payload
            = QByteArray("command #") + QByteArray::number(slot) + QByteArray(40, '\x7f');
        const quint16 port = m_receiver->localPort();
        if (slot == 0)
            socket.send(QNetworkDatagram(payload, kLoopback, port));
        else if (slot == 1)
            socket.send(payload.constData(), payload.size(), kLoopback, port);
        else
            socket.send(payload, kLoopback, port);
        QVERIFY(datagramWaiting(*m_receiver, 2000));
        const QNetworkDatagram got = m_receiver->receiveDatagram();
        QCOMPARE(got.data(), payload);
    }

    // A direct connection writes on the emitter's thread, while the socket's own thread is
    // busy; a queued one only when the socket's thread gets to its events.
    void connectionDecidesTheWritingThread_data()
    {
        QTest::addColumn<bool>("direct");
        QTest::newRow("direct") << true;
        QTest::newRow("queued") << false;
    }
    void connectionDecidesTheWritingThread()
    {
        QFETCH(bool, direct);
        SDR::UdpSocket socket;
        Emitter emitter;
        // send is overloaded, so the three-argument form has to be picked explicitly. The
        // connection type is explicit too, which keeps Qt from choosing it by comparing threads.
        connect(&emitter, &Emitter::sendData, &socket,
            QOverload<const QByteArray&, const QHostAddress&, quint16>::of(&SDR::UdpSocket::send),
            direct ? Qt::DirectConnection : Qt::QueuedConnection);
        const quint16 port = m_receiver->localPort();
        std::thread other([&] { emitter.go("from another thread", kLoopback, port); });
        // After the join the emission is over: a direct send has been made, and a queued one sits
        // in this thread's event queue.
        other.join();
        // The direct row expects a datagram within 2000 ms. The queued row expects none and so
        // waits out its full 100 ms.
        QCOMPARE(datagramWaiting(*m_receiver, direct ? 2000 : 100), direct);
        if (!direct) {
            QCoreApplication::processEvents();
            QVERIFY(datagramWaiting(*m_receiver, 2000));
        }
        QCOMPARE(m_receiver->receiveDatagram().data(), QByteArray("from another thread"));
    }

    void datagramSlotInvokableQueued()
    {
        SDR::UdpSocket socket;
        const QNetworkDatagram datagram(QByteArray("queued"), kLoopback, m_receiver->localPort());
        // The slot is looked up by name and argument type at run time, so this fails if the
        // datagram overload is not known to the meta-object system.
        QVERIFY(QMetaObject::invokeMethod(
            &socket, "send", Qt::QueuedConnection, Q_ARG(QNetworkDatagram, datagram)));
        QCoreApplication::processEvents();
        QVERIFY(datagramWaiting(*m_receiver, 2000));
        QCOMPARE(m_receiver->receiveDatagram().data(), QByteArray("queued"));
    }

private:
    QScopedPointer<QUdpSocket> m_receiver;
};

QTEST_GUILESS_MAIN(TestUdpSocket)
#include "test_udp_socket.moc"
