#include "CrcTable.h"

namespace crc {

quint32 crc32(const void* data, quint64 length)
{
    const auto* p = static_cast<const uchar*>(data);
    quint32 reg = 0xFFFFFFFFu;
    for (quint64 i = 0; i < length; ++i)
        reg = CrcTable[(reg ^ p[i]) & 0xFFu] ^ (reg >> 8);
    return reg ^ 0xFFFFFFFFu;
}

quint32 crc32(const QByteArray& data)
{
    return crc32(data.constData(), static_cast<quint64>(data.size()));
}

} // namespace crc
