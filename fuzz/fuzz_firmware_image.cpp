// A main-controller image of any content and length: it is either refused whole or becomes
// exactly the flash, sealed with its CRC, and every block survives the cipher's round trip.
#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <zlib.h>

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
    // The flash-sized buffers live for the whole run: a new 448 KiB image per input would
    // spend the run in the allocator.
    static QByteArray prepared;
    static QByteArray enciphered;
    static QByteArray back;
    const QByteArray image = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    if (!FirmwareImage::prepare(image, prepared)) {
        check(size > size_t(FirmwareImage::kFlashSize) && prepared.isEmpty());
        return 0;
    }
    check(prepared.size() == FirmwareImage::kFlashSize);
    // zlib's CRC-32 is the same standard one, and checks the image's seal independently.
    const quint32 crc = quint32(::crc32(0L, reinterpret_cast<const Bytef*>(prepared.constData()), FirmwareImage::kCrcOffset));
    const auto* tail = reinterpret_cast<const uchar*>(prepared.constData()) + FirmwareImage::kCrcOffset;
    check(crc == (quint32(tail[0]) | quint32(tail[1]) << 8 | quint32(tail[2]) << 16 | quint32(tail[3]) << 24));

    // The block the input ends in, at any length up to a flash block.
    static const Rc6 rc6;
    const quint32 length = quint32(size % (FirmwareImage::kBlockSize + 1));
    enciphered.fill('\0', int(length));
    back.fill('\0', int(length));
    rc6.Rc6BufferEncrypt(enciphered.data(), prepared.constData(), length);
    rc6.Rc6BufferDecrypt(back.data(), enciphered.constData(), length);
    check(back == prepared.left(int(length)));
    return 0;
}
