#pragma once
#include <QHostAddress>
#include <QMetaType>
#include <QString>

/// One transceiver that answered a discovery query.
struct TransceiverZavrin2 {
    // The reply's status word was zero; carried along, never interpreted.
    bool statusClear = false;
    QString model;
    QString serial;
    // The address the reply announces, not the datagram's sender.
    QHostAddress address;
    quint16 port = 0;

    /// Registers the type under its own name for queued connections and QVariant.
    static void registerMetaType();
};

bool operator==(const TransceiverZavrin2& a, const TransceiverZavrin2& b);
inline bool operator!=(const TransceiverZavrin2& a, const TransceiverZavrin2& b)
{
    return !(a == b);
}

Q_DECLARE_METATYPE(TransceiverZavrin2)
