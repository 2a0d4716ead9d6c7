#pragma once
#include <QByteArray>
#include <QtGlobal>

#include <array>

// The reflected CRC-32 of IEEE 802.3 and zlib (polynomial 0xEDB88320). Every CRC-32 of the
// plug-in goes through here: calibration records, controller images, firmware transfers.
namespace crc {

constexpr std::array<quint32, 256> makeTable()
{
    std::array<quint32, 256> t{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 r = i;
        for (int bit = 0; bit < 8; ++bit)
            r = (r & 1u) ? (r >> 1) ^ 0xEDB88320u : (r >> 1);
        t[i] = r;
    }
    return t;
}

// Entry i is the register after shifting byte i through eight rounds.
inline constexpr std::array<quint32, 256> CrcTable = makeTable();

quint32 crc32(const void* data, quint64 length);
quint32 crc32(const QByteArray& data);
// The CRC-32 of the bytes whose CRC-32 is crc followed by zeros zero bytes: the same value
// as running the table over them, in a few steps instead of one per byte.
quint32 crc32AppendZeros(quint32 crc, quint64 zeros);

} // namespace crc
