#pragma once
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QVector>

#include "Control/driver/TransceiverZavrin2.h"

// The discovery datagrams and the rules of a search, free of sockets so that they can be
// checked and fuzzed on their own.
namespace zavrin2::discovery
{

constexpr int kQuerySize = 24;
// The reply's fields end here; a shorter reply would be read past its end.
constexpr int kReplyMinSize = 22;
constexpr quint16 kSignature = 0xFF32;
constexpr quint16 kQueryCode = 0x1A00;
constexpr quint16 kReplyCode = 0x1A01;
// Replies are collected for this long after the query went out.
constexpr int kListenMs = 250;
// The command port and the numbers below it that a search tries to bind.
constexpr int kPortAttempts = 20;
inline const QString kModelName = QStringLiteral("Zavrin2DX");

/// One's-complement sum of the little-endian words of data (RFC 1071), complemented.
quint16 checksum(const char* data, int size);

/// The fixed 24-byte query with its checksum.
QByteArray query();

enum class ReplyKind { Reply, NotReply, TooShort };

/// Reads one datagram; record is filled only for ReplyKind::Reply.
ReplyKind parseReply(const QByteArray& datagram, TransceiverZavrin2& record);

/// The serial text of a reply's serial number and model code ("TQD06002101234").
QString serialText(quint32 serialNumber, quint16 modelCode);

/// The port numbers a search tries, in order: port and the 19 below it, stopping before 0
/// (binding 0 would take a port of the system's choice while the query went to port 0).
QVector<quint16> candidatePorts(quint16 port);

/// The addresses of a broadcast list that get a query: IPv4 only, never the loopback host.
QList<QHostAddress> broadcastTargets(const QList<QHostAddress>& broadcasts);

/// Appends record unless the list already holds its serial text (the first reply wins).
bool appendUnique(QList<TransceiverZavrin2>& list, const TransceiverZavrin2& record);

} // namespace zavrin2::discovery
