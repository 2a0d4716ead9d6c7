/*
 * Forwards three forms of send() to writeDatagram and drops its result, so callers do not learn of
 * a failed send. The constructor registers QNetworkDatagram, once per process through the static,
 * so that queued connections can carry it.
 */
#include "UdpSocket.h"

#include <QMetaType>

namespace SDR {

UdpSocket::UdpSocket(QObject* parent) : QUdpSocket(parent)
{
    static const int registered = qRegisterMetaType<QNetworkDatagram>("QNetworkDatagram");
    Q_UNUSED(registered);
}

void UdpSocket::send(const QNetworkDatagram& datagram)
{
    writeDatagram(datagram);
}

void UdpSocket::send(const char* data, qint64 size, const QHostAddress& address, quint16 port)
{
    writeDatagram(data, size, address, port);
}

void UdpSocket::send(const QByteArray& data, const QHostAddress& address, quint16 port)
{
    writeDatagram(data.constData(), data.size(), address, port);
}

} // namespace SDR
