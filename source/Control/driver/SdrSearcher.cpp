/*
 * Finds transceivers by UDP broadcast. A search binds the socket, sends the query, lets replies
 * queue up during the wait, then drains them and closes the socket. Both searchCurrent overloads
 * run such a full search and pick one record from it. The wait serves events, so m_searching
 * guards the shared socket against a second search started from one of them.
 */
#include "SdrSearcher.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUdpSocket>

#include "Control/driver/DiscoveryPacket.h"
#include "timer/Waiter.h"

namespace disc = zavrin2::discovery;

SdrSearcher::SdrSearcher(QObject* parent)
    : QObject(parent)
    , m_socket(std::make_unique<QUdpSocket>())
    , m_broadcasts(&SdrSearcher::interfaceBroadcasts)
{
}

// Defined here, where QUdpSocket is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete it.
SdrSearcher::~SdrSearcher() = default;

QList<TransceiverZavrin2> SdrSearcher::search(quint16 port)
{
    // Tested before the socket is touched: a nested search would otherwise close the socket the
    // outer one is still listening on.
    if (m_searching) {
        qWarning("SdrSearcher::search(): a search is already waiting for replies, request refused");
        return {};
    }
    m_searching = true;
    QList<TransceiverZavrin2> found;
    if (bindFirstFree(port)) {
        // The bound port may be lower than the one asked for, and the query goes to the number
        // that was really bound.
        sendBroadcastPacket(m_socket->localPort());
        Waiter::wait(disc::kListenMs);
        found = receiveBroadcastPacket();
    }
    // Also reached when no port could be bound. Closing returns the socket to the unbound state,
    // which the next bind needs and which makes boundPort report 0.
    m_socket->close();
    m_searching = false;
    return found;
}

TransceiverZavrin2 SdrSearcher::searchCurrent(const QString& serial, quint16 port)
{
    for (const TransceiverZavrin2& r : search(port)) {
        if (r.serial == serial)
            return r;
    }
    return {};
}

TransceiverZavrin2 SdrSearcher::searchCurrent(const QHostAddress& address, quint16 port)
{
    for (const TransceiverZavrin2& r : search(port)) {
        // r.port is the port stated inside the reply, not the one this search bound.
        if (r.address == address && r.port == port)
            return r;
    }
    // A miss still carries the requested address and port, so those two fields do not prove that a
    // device answered; the rest keeps its defaults.
    TransceiverZavrin2 none;
    none.address = address;
    none.port = port;
    return none;
}

void SdrSearcher::setBroadcastSource(BroadcastSource source)
{
    // An empty function restores the interface enumeration, so m_broadcasts can be called at any
    // time.
    m_broadcasts = source ? std::move(source) : BroadcastSource(&SdrSearcher::interfaceBroadcasts);
}

QList<QHostAddress> SdrSearcher::interfaceBroadcasts()
{
    QList<QHostAddress> broadcasts;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : interfaces) {
        const auto entries = iface.addressEntries();
        for (const QNetworkAddressEntry& entry : entries)
            broadcasts.append(entry.broadcast());
    }
    return broadcasts;
}

quint16 SdrSearcher::boundPort() const
{
    return m_socket->state() == QAbstractSocket::BoundState ? m_socket->localPort() : 0;
}

bool SdrSearcher::bindFirstFree(quint16 port)
{
    const auto ports = disc::candidatePorts(port);
    for (quint16 p : ports) {
        // Ports are tried downwards: if 5000 is taken, 4999 is next, through at most 20 numbers.
        if (m_socket->bind(QHostAddress::AnyIPv4, p))
            return true;
    }
    return false;
}

void SdrSearcher::sendBroadcastPacket(quint16 port)
{
    // An unbound socket reports local port 0, so passing its port on without a successful bind
    // ends here.
    if (port == 0) {
        qWarning("SdrSearcher::sendBroadcastPacket(): port 0 is no destination, nothing sent");
        return;
    }
    const QByteArray q = disc::query();
    const auto targets = disc::broadcastTargets(m_broadcasts());
    for (const QHostAddress& target : targets)
        m_socket->writeDatagram(q, target, port);
}

QList<TransceiverZavrin2> SdrSearcher::receiveBroadcastPacket()
{
    QList<TransceiverZavrin2> found;
    while (m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        if (!datagram.isValid()) {
            qWarning("SdrSearcher::receiveBroadcastPacket(): reading a reply failed: %s",
                qPrintable(m_socket->errorString()));
            // Replies read before the failure are kept and returned.
            break;
        }
        TransceiverZavrin2 record;
        switch (disc::parseReply(datagram.data(), record)) {
        case disc::ReplyKind::Reply:
            disc::appendUnique(found, record);
            break;
        case disc::ReplyKind::TooShort:
            qWarning("SdrSearcher::receiveBroadcastPacket(): reply of %d bytes is shorter than %d, ignored",
                int(datagram.data().size()), disc::kReplyMinSize);
            break;
        // The search broadcasts to the port number it is bound to, so its own query can come back;
        // code 0x1A00 is not the reply code, and it is dropped without a warning.
        case disc::ReplyKind::NotReply:
            break;
        }
    }
    return found;
}
