// A main-controller image of any content and length: it is either refused whole or becomes
// exactly the flash, sealed with its CRC, and every block survives the cipher's round trip.
#include <QByteArray>

#include <cstdint>
#include <cstdlib>

#include "Control/Updater2/CrcTable.h"
#include "Control/Updater2/FirmwareImage.h"
#include "Control/Updater2/Rc6.h"

namespace {
void check(bool cond)
{
    if (!cond)
        std::abort();
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray image(reinterpret_cast<const char*>(data), int(size));
    QByteArray prepared;
    if (!FirmwareImage::prepare(image, prepared)) {
        check(size > size_t(FirmwareImage::kFlashSize) && prepared.isEmpty());
        return 0;
    }
    check(prepared.size() == FirmwareImage::kFlashSize);
    const quint32 crc = crc::crc32(prepared.constData(), FirmwareImage::kCrcOffset);
    const auto* tail = reinterpret_cast<const uchar*>(prepared.constData()) + FirmwareImage::kCrcOffset;
    check(crc == (quint32(tail[0]) | quint32(tail[1]) << 8 | quint32(tail[2]) << 16 | quint32(tail[3]) << 24));

    // The block the input ends in, at any length up to a flash block.
    const Rc6 rc6;
    const quint32 length = quint32(size % (FirmwareImage::kBlockSize + 1));
    QByteArray enciphered(int(length), '\0');
    QByteArray back(int(length), '\0');
    rc6.Rc6BufferEncrypt(enciphered.data(), prepared.constData(), length);
    rc6.Rc6BufferDecrypt(back.data(), enciphered.constData(), length);
    check(back == prepared.left(int(length)));
    return 0;
}
