/*
 * Encodes the discovery query, decodes replies and supplies the rules for ports, broadcast targets
 * and duplicates. The functions keep no state between calls. A search binds one of candidatePorts,
 * sends query to what broadcastTargets lets through, and hands each datagram to parseReply and
 * each good record to appendUnique.
 */
#include "DiscoveryPacket.h"

#include <QtEndian>

namespace zavrin2::discovery
{

namespace
{
constexpr int kSerialAt = 4;
constexpr int kModelAt = 8;
constexpr int kAddressAt = 10;
constexpr int kPortAt = 18;
constexpr int kStatusAt = 20;
constexpr int kChecksumAt = 22;

const char kSerialTemplate[] = "TQD06000000000";
// The model code's hexadecimal digits end at this index of the serial text.
constexpr int kModelEndIndex = 8;

quint16 le16(const QByteArray& b, int at)
{
    // Does no bounds check; the caller must have made sure that at + 2 bytes are there.
    return qFromLittleEndian<quint16>(b.constData() + at);
}
} // namespace

quint16 checksum(const char* data, int size)
{
    quint32 sum = 0;
    for (int i = 0; i + 1 < size; i += 2) {
        sum += qFromLittleEndian<quint16>(data + i);
        // Folds the carry back in: 0xFF32 + 0x1A00 = 0x11932 becomes 0x1933, whose complement
        // 0xE6CC is the checksum of the query.
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<quint16>(~sum & 0xFFFF);
}

QByteArray query()
{
    QByteArray q(kQuerySize, '\0');
    qToLittleEndian<quint16>(kSignature, q.data());
    qToLittleEndian<quint16>(kQueryCode, q.data() + 2);
    qToLittleEndian<quint16>(checksum(q.constData(), kChecksumAt), q.data() + kChecksumAt);
    return q;
}

ReplyKind parseReply(const QByteArray& datagram, TransceiverZavrin2& record)
{
    // The size test comes first so that le16 never reads past a tiny datagram. Under 4 bytes is
    // NotReply; 4 to 21 bytes with the right signature and code is TooShort.
    if (datagram.size() < 4 || le16(datagram, 0) != kSignature || le16(datagram, 2) != kReplyCode)
        return ReplyKind::NotReply;
    if (datagram.size() < kReplyMinSize)
        return ReplyKind::TooShort;
    const auto* bytes = reinterpret_cast<const uchar*>(datagram.constData());
    const quint32 serialNumber = qFromLittleEndian<quint32>(bytes + kSerialAt);
    // The model code and the address are big-endian, unlike the other fields of the reply.
    const quint16 modelCode = qFromBigEndian<quint16>(bytes + kModelAt);
    record.statusClear = le16(datagram, kStatusAt) == 0;
    record.model = kModelName;
    record.serial = serialText(serialNumber, modelCode);
    record.address = QHostAddress(qFromBigEndian<quint32>(bytes + kAddressAt));
    record.port = le16(datagram, kPortAt);
    return ReplyKind::Reply;
}

QString serialText(quint32 serialNumber, quint16 modelCode)
{
    const QString digits = QString::number(serialNumber);
    if (modelCode == 0)
        return digits;
    QString text = QString::fromLatin1(kSerialTemplate);
    // Both numbers overwrite the template's zeros right-aligned. Serial 1234 goes to index 14 - 4
    // = 10, and model code 0x21 to index 8 + 1 - 2 = 7, which gives "TQD06002101234".
    text.replace(text.size() - digits.size(), digits.size(), digits);
    const QString hex = QString::number(modelCode, 16);
    text.replace(kModelEndIndex + 1 - hex.size(), hex.size(), hex);
    return text;
}

QVector<quint16> candidatePorts(quint16 port)
{
    QVector<quint16> ports;
    // Port 3 yields 3, 2, 1, and port 0 yields an empty list.
    for (int p = port; p > 0 && ports.size() < kPortAttempts; --p)
        ports.append(static_cast<quint16>(p));
    return ports;
}

QList<QHostAddress> broadcastTargets(const QList<QHostAddress>& broadcasts)
{
    QList<QHostAddress> targets;
    for (const QHostAddress& a : broadcasts) {
        // The protocol test also drops the null address of an interface entry that has no
        // broadcast.
        if (a.protocol() == QAbstractSocket::IPv4Protocol && a != QHostAddress(QHostAddress::LocalHost))
            targets.append(a);
    }
    return targets;
}

bool appendUnique(QList<TransceiverZavrin2>& list, const TransceiverZavrin2& record)
{
    for (const TransceiverZavrin2& r : list) {
        // One device can answer several times when the query went out to several targets; the
        // serial text alone decides what is a duplicate.
        if (r.serial == record.serial)
            return false;
    }
    list.append(record);
    return true;
}

} // namespace zavrin2::discovery
