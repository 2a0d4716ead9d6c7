/*
 * Copies the information block out of a reply and decodes each field from the raw bytes when
 * asked, with the byte order fixed per field, so the results are the same on any host.
 */
#include "sdr2_header.h"

#include <QtEndian>
#include <cstring>

quint16 sdr2_header::versionMajor() const
{
    return qFromLittleEndian<quint16>(raw + 4);
}

quint16 sdr2_header::versionMinor() const
{
    return qFromLittleEndian<quint16>(raw + 6);
}

quint32 sdr2_header::modelCode() const
{
    return qFromBigEndian<quint32>(raw + 8);
}

quint32 sdr2_header::serialNumber() const
{
    return qFromLittleEndian<quint32>(raw + 20);
}

quint32 sdr2_header::clockStatus() const
{
    return qFromLittleEndian<quint32>(raw + 24);
}

quint32 sdr2_header::pcbRevision() const
{
    return qFromLittleEndian<quint32>(raw + 28);
}

bool sdr2_header::fromReply(const QByteArray& reply, sdr2_header& out)
{
    // At least 18 + 32 = 50 bytes are needed; a shorter reply leaves out untouched.
    if (reply.size() < kReplyOffset + kSize)
        return false;
    std::memcpy(out.raw, reply.constData() + kReplyOffset, kSize);
    return true;
}
