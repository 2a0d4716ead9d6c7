/*
 * Exchanges UDP datagrams with a single IPv4 peer, using the same port number on both ends. The
 * constructor does the whole setup and sets m_status only once the socket is bound; read() and
 * write() refuse to work without it. Incoming data lands in one reused buffer and is copied out
 * only if it came from the peer and fits.
 */
#include "network/NativeUdpServer.h"

#include <QtDebug>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

NativeUdpServer::NativeUdpServer(const QHostAddress& peer, quint16 port) : m_port(port), m_peer(peer)
{
    bool isIPv4 = false;
    const quint32 peerIPv4 = m_peer.toIPv4Address(&isIPv4);
    if (!isIPv4) {
        // An IPv4 socket cannot reach it; sending to the resulting 0.0.0.0 would loop back.
        qWarning() << Q_FUNC_INFO << ": Peer is not an IPv4 address!";
        return;
    }
    m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0) {
        qWarning() << Q_FUNC_INFO << ": Failed to open socket!";
        return;
    }
    m_local.sin_family = AF_INET;
    m_local.sin_addr.s_addr = htonl(INADDR_ANY);
    m_local.sin_port = htons(m_port);
    m_peerAddress.sin_family = AF_INET;
    // toIPv4Address() returns host byte order, while the socket structure needs network order.
    // read() compares this field with the sender's address as it stands.
    m_peerAddress.sin_addr.s_addr = htonl(peerIPv4);
    m_peerAddress.sin_port = htons(m_port);
    if (::bind(m_socket, reinterpret_cast<const sockaddr*>(&m_local), sizeof m_local) != 0) {
        qWarning() << Q_FUNC_INFO << ": Failed to binding!";
        return;
    }
    // A refused buffer size only causes a warning, as the socket still works with the system's
    // default.
    if (::setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &m_receiveBufferSize, sizeof m_receiveBufferSize) != 0)
        qWarning() << Q_FUNC_INFO << 53 << ": Can't set buffer size to socket!";
    m_status = true;
    m_datagram.resize(kDatagramSize);
}

NativeUdpServer::~NativeUdpServer()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

bool NativeUdpServer::read(QByteArray& datagram)
{
    if (!m_status)
        return false;
    // recvfrom() overwrites this size with the sender's actual one, so it must be set afresh for
    // each call.
    socklen_t senderSize = sizeof m_sender;
    // MSG_TRUNC reports the datagram's real length, so a longer one is not taken for whole.
    const ssize_t n = ::recvfrom(m_socket, m_datagram.data(), static_cast<size_t>(m_datagram.size()), MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&m_sender), &senderSize);
    // An error and an empty datagram both end here. A false result therefore does not mean that
    // nothing arrived, and a datagram rejected below is already consumed.
    if (n <= 0)
        return false;
    if (m_sender.sin_family != AF_INET || m_sender.sin_addr.s_addr != m_peerAddress.sin_addr.s_addr)
        return false;
    // With MSG_TRUNC, n can exceed the buffer, so this check must come before the copy, which
    // would otherwise read past its end.
    if (n > m_datagram.size()) {
        qWarning() << Q_FUNC_INFO << ": datagram of" << n << "bytes exceeds" << m_datagram.size() << "- dropped";
        return false;
    }
    datagram = QByteArray(m_datagram.constData(), static_cast<int>(n));
    return true;
}

bool NativeUdpServer::write(QByteArray& data, int length)
{
    if (!m_status)
        return false;
    if (length > data.size()) {
        qWarning() << Q_FUNC_INFO << ": length" << length << "exceeds the" << data.size() << "bytes given";
        return false;
    }
    // A negative length means the whole array: with 10 bytes given, -1 sends 10, 4 sends the first
    // 4, and 11 was refused above.
    const int size = length < 0 ? data.size() : length;
    const ssize_t sent = ::sendto(m_socket, data.constData(), static_cast<size_t>(size), 0,
                                  reinterpret_cast<const sockaddr*>(&m_peerAddress), sizeof m_peerAddress);
    // size is never negative, so the -1 of a failed sendto() also yields false.
    return sent == size;
}
