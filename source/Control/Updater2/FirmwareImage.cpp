#include "FirmwareImage.h"

#include <cstring>

#include "CrcTable.h"

namespace FirmwareImage {

bool prepare(const QByteArray& image, QByteArray& prepared)
{
    if (image.size() > kFlashSize) {
        prepared.clear();
        return false;
    }
    // A buffer that already has the flash size is filled in place.
    prepared.resize(kFlashSize);
    char* flash = prepared.data();
    if (!image.isEmpty())
        std::memcpy(flash, image.constData(), static_cast<size_t>(image.size()));
    std::memset(flash + image.size(), 0, static_cast<size_t>(kFlashSize - image.size()));
    // The CRC takes the place of whatever a full-size image had in its last four bytes; the
    // padding's zeros are appended to the image's CRC in a few steps.
    const int covered = qMin(image.size(), kCrcOffset);
    const quint32 crc = crc::crc32AppendZeros(crc::crc32(flash, quint64(covered)), quint64(kCrcOffset - covered));
    for (int i = 0; i < 4; ++i)
        prepared[kCrcOffset + i] = static_cast<char>(crc >> (8 * i)); // little-endian
    return true;
}

} // namespace FirmwareImage
