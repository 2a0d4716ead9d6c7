#pragma once
#include <QByteArray>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>

namespace SDR {
// A QUdpSocket whose send slots, reached through a direct connection, write on the
// emitter's thread: the command channel sends from any thread while its own thread reads.
class UdpSocket : public QUdpSocket
{
    Q_OBJECT
public:
    explicit UdpSocket(QObject* parent = nullptr);

public slots:
    void send(const QNetworkDatagram& datagram);
    void send(const char* data, qint64 size, const QHostAddress& address, quint16 port);
    void send(const QByteArray& data, const QHostAddress& address, quint16 port);
};
} // namespace SDR
