/*
 * Packs the address change's eight bytes: the address big-endian, then the port and its successor
 * little-endian.
 */
#include "AddressText.h"

#include <QtEndian>

namespace addresschange
{
QByteArray payload(quint32 address, quint16 port)
{
    QByteArray p(8, '\0');
    auto* at = reinterpret_cast<uchar*>(p.data());
    qToBigEndian<quint32>(address, at);
    qToLittleEndian<quint16>(port, at + 4);
    qToLittleEndian<quint16>(quint16(port + 1), at + 6);
    return p;
}
} // namespace addresschange
