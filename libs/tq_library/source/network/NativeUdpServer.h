#pragma once
#include <QByteArray>
#include <QHostAddress>
#include <netinet/in.h>

// A datagram endpoint on the operating system's sockets, without Qt's event loop: blocking
// reads that accept one configured peer only, and writes to that peer. The socket is bound
// to the any-address on the given port, which is also the peer's port. read() blocks without
// time-out, so it belongs on a dedicated thread.
class NativeUdpServer
{
public:
    NativeUdpServer(const QHostAddress& peer, quint16 port);
    ~NativeUdpServer();
    NativeUdpServer(const NativeUdpServer&) = delete;
    NativeUdpServer& operator=(const NativeUdpServer&) = delete;

    // The socket is bound and usable.
    bool status() const { return m_status; }
    // One datagram from the peer; anything else (another sender, a failed receive, a
    // datagram longer than the buffer) gives false and leaves datagram as it was.
    bool read(QByteArray& datagram);
    // The first length bytes of data (all of it when length < 0) to the peer.
    bool write(QByteArray& data, int length);

private:
    static constexpr int kDatagramSize = 1500;

    bool m_status = false;
    quint16 m_port;
    QHostAddress m_peer;
    int m_receiveBufferSize = 65536;
    int m_socket = -1;
    sockaddr_in m_local{};
    sockaddr_in m_peerAddress{};
    sockaddr_in m_sender{};
    QByteArray m_datagram;
};
