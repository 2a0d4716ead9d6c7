/*
 * Passes every search on to one SdrSearcher held for the object's whole life, and keeps the
 * receiver chosen as current beside it. Searching does not touch that choice: a caller stores a
 * result through setCurrentReceiver(), or through setUpdate() when listeners should hear of it.
 */
#include "Zavrin2Searcher.h"

#include <QHostInfo>

#include "Control/driver/SdrSearcher.h"

Zavrin2Searcher* Zavrin2Searcher::INSTANCE = nullptr;

Zavrin2Searcher* Zavrin2Searcher::instance()
{
    // The destructor resets INSTANCE, so a call after deletion builds a new object with a default
    // current receiver.
    if (INSTANCE == nullptr)
        INSTANCE = new Zavrin2Searcher();
    return INSTANCE;
}

Zavrin2Searcher::Zavrin2Searcher()
    : m_searcher(std::make_unique<SdrSearcher>())
{
}

Zavrin2Searcher::~Zavrin2Searcher()
{
    // A later instance() must not hand out the deleted object.
    if (INSTANCE == this)
        INSTANCE = nullptr;
}

QList<TransceiverZavrin2> Zavrin2Searcher::search(quint16 port)
{
    return m_searcher->search(port);
}

void Zavrin2Searcher::setCurrentReceiver(TransceiverZavrin2 receiver)
{
    m_current = std::move(receiver);
}

TransceiverZavrin2 Zavrin2Searcher::currentReceiver() const
{
    return m_current;
}

void Zavrin2Searcher::setUpdate(TransceiverZavrin2 receiver)
{
    m_current = std::move(receiver);
    // Emitted after the store, so a directly connected slot already reads the new receiver from
    // currentReceiver().
    emit update();
}

TransceiverZavrin2 Zavrin2Searcher::searchCurrent(QString serial, quint16 port)
{
    return m_searcher->searchCurrent(serial, port);
}

TransceiverZavrin2 Zavrin2Searcher::searchCurrent(QHostAddress address, quint16 port)
{
    return m_searcher->searchCurrent(address, port);
}

QStringList Zavrin2Searcher::localhostIP() const
{
    QStringList ips;
    const auto addresses = QHostInfo::fromName(QHostInfo::localHostName()).addresses();
    for (const QHostAddress& a : addresses) {
        // The lookup may also return IPv6 addresses; if it fails, the list stays empty.
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            ips.append(a.toString());
    }
    return ips;
}
