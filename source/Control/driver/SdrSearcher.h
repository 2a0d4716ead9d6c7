#pragma once
#include <QHostAddress>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>

#include "Control/driver/TransceiverZavrin2.h"

class QUdpSocket;

/// One discovery at a time: binds a socket of its own, broadcasts the query, collects the
/// replies for 250 ms and releases the socket again.
class SdrSearcher : public QObject
{
    Q_OBJECT
public:
    // Lists the computer's broadcast addresses; the query goes to those that are IPv4 and not
    // the loopback host.
    using BroadcastSource = std::function<QList<QHostAddress>()>;

    explicit SdrSearcher(QObject* parent = nullptr);
    ~SdrSearcher() override;

    /// Runs on the calling thread and keeps serving its events during the wait. A call made
    /// from those events while a search waits is refused with an empty list.
    QList<TransceiverZavrin2> search(quint16 port);
    TransceiverZavrin2 searchCurrent(const QString& serial, quint16 port);
    TransceiverZavrin2 searchCurrent(const QHostAddress& address, quint16 port);

    /// Replaces the interface enumeration, for a machine whose broadcasts must stay contained.
    void setBroadcastSource(BroadcastSource source);
    /// The broadcast address of every address entry of every interface, in their order.
    static QList<QHostAddress> interfaceBroadcasts();

    bool isSearching() const { return m_searching; }
    /// The port the running search has bound, 0 between searches.
    quint16 boundPort() const;

public slots:
    void sendBroadcastPacket(quint16 port);
    QList<TransceiverZavrin2> receiveBroadcastPacket();

private:
    bool bindFirstFree(quint16 port);

    std::unique_ptr<QUdpSocket> m_socket;
    BroadcastSource m_broadcasts;
    bool m_searching = false;
};
