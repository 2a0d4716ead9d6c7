/*
 * Packs the header to its wire form and back, field by field at offsets 0, 2, 4, 6 and 10, so that
 * neither struct padding nor the host's byte order reaches the datagram.
 */
#include "CMDHDR.h"

#include <QtEndian>

namespace {
template <typename T>
T readLe(const QByteArray& d, int at)
{
    if (at < 0 || d.size() < at + int(sizeof(T)))
        return 0;
    return qFromLittleEndian<T>(reinterpret_cast<const uchar*>(d.constData()) + at);
}
}

QByteArray CMDHDR::toBytes(int payloadSize) const
{
    // A negative payloadSize counts as none. The length field is written as the caller set it and
    // is not derived from payloadSize.
    QByteArray d(kSize + qMax(payloadSize, 0), '\0');
    uchar* p = reinterpret_cast<uchar*>(d.data());
    qToLittleEndian<quint16>(signature, p);
    qToLittleEndian<quint16>(code, p + 2);
    qToLittleEndian<quint16>(length, p + 4);
    qToLittleEndian<quint32>(argument, p + 6);
    qToLittleEndian<quint64>(field, p + 10);
    return d;
}

bool CMDHDR::fromBytes(const QByteArray& d, CMDHDR& out)
{
    if (d.size() < kSize)
        return false;
    out.signature = readLe<quint16>(d, 0);
    out.code = readLe<quint16>(d, 2);
    out.length = readLe<quint16>(d, 4);
    out.argument = readLe<quint32>(d, 6);
    out.field = readLe<quint64>(d, 10);
    return true;
}

quint16 CMDHDR::codeOf(const QByteArray& d)
{
    return readLe<quint16>(d, 2);
}

quint16 CMDHDR::signatureOf(const QByteArray& d)
{
    return readLe<quint16>(d, 0);
}

quint32 CMDHDR::statusOf(const QByteArray& d)
{
    // The status is the low half of field, so 14 bytes are enough here, while fromBytes insists on
    // all 18.
    return readLe<quint32>(d, kStatusOffset);
}
