#pragma once
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QStringList>

#include <memory>

#include "Control/driver/TransceiverZavrin2.h"

class SdrSearcher;

/// The process's transceiver searcher; whoever takes the first instance() owns it.
class Zavrin2Searcher : public QObject
{
    Q_OBJECT
public:
    static Zavrin2Searcher* instance();
    ~Zavrin2Searcher() override;

    QList<TransceiverZavrin2> search(quint16 port);
    void setCurrentReceiver(TransceiverZavrin2 receiver);
    TransceiverZavrin2 currentReceiver() const;
    void setUpdate(TransceiverZavrin2 receiver);
    TransceiverZavrin2 searchCurrent(QString serial, quint16 port);
    TransceiverZavrin2 searchCurrent(QHostAddress address, quint16 port);
    /// This computer's IPv4 addresses without the loopback ones, as text.
    QStringList localhostIP() const;

    SdrSearcher& searcher() { return *m_searcher; }

signals:
    void update();

private:
    Zavrin2Searcher();

    static Zavrin2Searcher* INSTANCE;
    TransceiverZavrin2 m_current;
    std::unique_ptr<SdrSearcher> m_searcher;
};
