#pragma once
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

#include "Control/ATU/AtuMemory.h"

/// The readers of the PA and tuner controllers' replies, the controllers' firmware images and
/// the device information text: plain functions over bytes, none reading past what it is given.
namespace controllers
{
/// The tuner's meter: forward power in watts and SWR.
struct AtuMeter {
    float power = 0.0f;
    float swr = 0.0f;
};

/// A 0x5F read reply: the state when the tuner accepted (status 1) with exactly six bytes.
std::optional<ATU_STATE> atuState(const QByteArray& reply);
/// A 0x60 reply: byte 0 watts, byte 1 SWR x 10.
std::optional<AtuMeter> atuMeter(const QByteArray& reply);
/// A 0x61 status reply: the word of a reply whose length field says 4; the status word of the
/// reply is not looked at.
std::optional<quint32> atuWord(const QByteArray& reply);

/// The two controllers' images as they are transferred.
constexpr int kPaImageSize = 20480;
constexpr int kAtuImageSize = 24576;
constexpr int kImageBlock = 8;
/// The file's bytes cut or filled with zeros to size, the last four bytes replaced by the
/// CRC-32 of everything before them, little-endian. Empty for a size that holds no CRC.
QByteArray prepareImage(const QByteArray& file, int size);
/// The progress after the block at offset was acknowledged: 1 for the first, 100 for the last.
int progressAfter(int offset, int size);

/// The serial number the information window shows for the block's model code and serial.
QString serialText(quint32 modelCode, quint32 serial);
/// The clock section's lines of the information window.
QString clockText(quint32 clockStatus);
/// The information window's text from a whole 0x1A reply and the PA's five bytes; empty when
/// the reply does not hold the whole block.
QString infoText(const QByteArray& reply, quint64 paBlock);
} // namespace controllers
