#pragma once
#include <QByteArray>
#include <QtGlobal>

// The main controller's image as both updaters transfer it: padded with zeros to the flash
// size and sealed with a CRC-32 in its last four bytes, sent in 1024-byte blocks.
namespace FirmwareImage {

constexpr int kFlashSize = 0x70000; // 458752
constexpr int kBlockSize = 1024;
constexpr int kBlockCount = kFlashSize / kBlockSize; // 448
constexpr int kCrcOffset = kFlashSize - 4;
constexpr const char* kMainImagePath = ":/Zivrin2DX/mcu.mcu";

// false (and prepared left empty) when the image does not fit the flash.
bool prepare(const QByteArray& image, QByteArray& prepared);

// Percentage after block k was accepted: floor(k * 100 / 448), in integers.
constexpr int progressAfterBlock(int k)
{
    return k * kBlockSize * 100 / kFlashSize;
}

} // namespace FirmwareImage
