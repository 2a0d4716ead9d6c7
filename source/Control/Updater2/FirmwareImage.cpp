#include "FirmwareImage.h"

#include <cstring>

#include "CrcTable.h"

namespace FirmwareImage {

bool prepare(const QByteArray& image, QByteArray& prepared)
{
    prepared.clear();
    if (image.size() > kFlashSize)
        return false;
    prepared = QByteArray(kFlashSize, '\0');
    std::memcpy(prepared.data(), image.constData(), static_cast<size_t>(image.size()));
    // The CRC takes the place of whatever a full-size image had in its last four bytes.
    const quint32 crc = crc::crc32(prepared.constData(), kCrcOffset);
    for (int i = 0; i < 4; ++i)
        prepared[kCrcOffset + i] = static_cast<char>(crc >> (8 * i)); // little-endian
    return true;
}

} // namespace FirmwareImage
