// A main-controller image of any content and length: it is either refused whole or becomes
// exactly the flash, sealed with its CRC, and every block survives the cipher's round trip.
//
// The input describes the image: its first three bytes give the length (little-endian, taken
// modulo a flash and a block), the rest is the content, repeated to that length (zeros when
// there is none). An input that were the image itself would be as long as the flash, and
// libFuzzer copies, checks and mutates every input whole: a flash-sized one costs it several
// times what preparing the image does, and held the target to a few hundred a second.
#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <zlib.h>

#include "Control/Updater2/FirmwareImage.h"
#include "Control/Updater2/Rc6.h"

namespace {
void check(bool cond)
{
    if (!cond)
        std::abort();
}

constexpr size_t kLengthBytes = 3;
constexpr int kLongest = FirmwareImage::kFlashSize + FirmwareImage::kBlockSize;

// The image the input describes, in a buffer that lives for the whole run.
QByteArray imageOf(const uint8_t* data, size_t size)
{
    static QByteArray buffer(kLongest, '\0');
    if (size < kLengthBytes)
        return QByteArray::fromRawData(buffer.constData(), 0);
    const int length = int((quint32(data[0]) | quint32(data[1]) << 8 | quint32(data[2]) << 16) % (kLongest + 1));
    const uint8_t* content = data + kLengthBytes;
    const int given = int(std::min(size - kLengthBytes, size_t(length)));
    char* image = buffer.data();
    if (given == 0) {
        std::memset(image, 0, size_t(length));
    } else {
        std::memcpy(image, content, size_t(given));
        // Doubling what is already there repeats the content in a few copies.
        for (int done = given; done < length; done += std::min(done, length - done))
            std::memcpy(image + done, image, size_t(std::min(done, length - done)));
    }
    return QByteArray::fromRawData(buffer.constData(), length);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The flash-sized buffers live for the whole run: a new 448 KiB image per input would
    // spend the run in the allocator.
    static QByteArray prepared;
    static QByteArray enciphered;
    static QByteArray back;
    const QByteArray image = imageOf(data, size);
    if (!FirmwareImage::prepare(image, prepared)) {
        check(image.size() > FirmwareImage::kFlashSize && prepared.isEmpty());
        return 0;
    }
    check(prepared.size() == FirmwareImage::kFlashSize);
    // The image first, zeros after it, and the seal in the last four bytes.
    const int kept = std::min(image.size(), FirmwareImage::kCrcOffset);
    check(std::memcmp(prepared.constData(), image.constData(), size_t(kept)) == 0);
    static const QByteArray zeros(FirmwareImage::kFlashSize, '\0');
    check(std::memcmp(prepared.constData() + kept, zeros.constData(), size_t(FirmwareImage::kCrcOffset - kept)) == 0);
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
