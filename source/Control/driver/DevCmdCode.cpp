/*
 * Builds command datagrams by filling a CMDHDR and letting it serialise itself. Application
 * requests go through request and boot-loader ones through bootRequest; padded then stretches
 * those that are sent at a fixed size.
 */
#include "DevCmdCode.h"

#include <QtEndian>

#include "CMDHDR.h"

namespace devcmd
{

QByteArray request(DevCmdCode code, const QByteArray& payload, quint32 argument, quint64 field)
{
    CMDHDR h;
    h.signature = CMDHDR::kApplication;
    h.code = toCode(code);
    // The field has 16 bits, so a payload must stay within 65535 bytes.
    h.length = static_cast<quint16>(payload.size());
    h.argument = argument;
    h.field = field;
    QByteArray d = h.toBytes();
    d.append(payload);
    return d;
}

QByteArray request32(DevCmdCode code, quint32 value, quint32 argument)
{
    QByteArray payload(4, '\0');
    qToLittleEndian<quint32>(value, reinterpret_cast<uchar*>(payload.data()));
    return request(code, payload, argument);
}

QByteArray bootRequest(quint16 signature, BootCmdCode code, quint16 length, quint32 argument)
{
    CMDHDR h;
    h.signature = signature;
    h.code = toCode(code);
    h.length = length;
    h.argument = argument;
    return h.toBytes(length);
}

QByteArray padded(QByteArray datagram, int size)
{
    if (datagram.size() < size)
        datagram.append(QByteArray(size - datagram.size(), '\0'));
    return datagram;
}

QByteArray bootProbe()
{
    // The header's 18 bytes plus 1200 zeros make 1218; the padding is not counted in the length
    // field, which stays 0.
    return padded(bootRequest(CMDHDR::kBootProbe, BootCmdCode::Serial), kBootProbeDatagram);
}

QByteArray infoRequest()
{
    return padded(request(DevCmdCode::Info), kInfoDatagram);
}

} // namespace devcmd
