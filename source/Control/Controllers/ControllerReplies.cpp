/*
 * Turns controller reply bytes into values and text, and prepares the firmware images. The tuner
 * readers check a reply's size before they touch its data and return nothing when it does not fit.
 * For an update, prepareImage fixes the image's length and CRC before the block transfer, which
 * then calls progressAfter for each acknowledged block. infoText builds the information window's
 * text, with serialText and clockText supplying two of its parts. The functions share no changing
 * state.
 */
#include "ControllerReplies.h"

#include <QtEndian>

#include <cstring>

#include "Control/Updater2/CrcTable.h"
#include "Control/device/ControlPayloads.h"
#include "Control/driver/CMDHDR.h"
#include "Control/driver/sdr2_header.h"

namespace controllers
{
namespace
{
// The struct's size is also the length required of the reply, so a change to ATU_STATE's layout
// changes which replies are accepted.
constexpr int kStateBytes = int(sizeof(ATU_STATE));
constexpr int kMeterBytes = 2;
constexpr int kWordBytes = 4;
constexpr float kSwrScale = 0.1f;
constexpr int kCrcBytes = 4;

// The clock detail lines in the order the window shows them, each with its bit.
struct ClockLine {
    // A bit number, not a mask: clockText shifts the status word by it.
    sdr2_header::ClockBit bit;
    const char* label;
    const char* set;
    const char* clear;
};
constexpr ClockLine kClockLines[] = {
    { sdr2_header::InternalReference, "\tReference mode: ", "Internal\n", "External\n" },
    { sdr2_header::InternalReferenceGood, "\tInternal reference: ", "OK\n", "NO\n" },
    { sdr2_header::ExternalReferenceGood, "\tExternal reference: ", "OK\n", "NO\n" },
    { sdr2_header::Pll1Locked, "\tPLL1 Lock: ", "OK\n", "NO\n" },
    { sdr2_header::Pll2Locked, "\tPLL2 Lock: ", "OK\n", "NO\n" },
    { sdr2_header::Pll2ReferenceClockGood, "\tPLL2 REF clock: ", "OK\n", "NO\n" },
    { sdr2_header::Pll2FeedbackClockGood, "\tPLL2 FB  clock: ", "OK\n", "NO\n" },
    { sdr2_header::VcxoGood, "\tVCXO status: ", "OK\n", "NO\n" },
};
} // namespace

std::optional<ATU_STATE> atuState(const QByteArray& reply)
{
    const QByteArray block = controlpayload::acceptedBlock(reply, kStateBytes);
    if (block.isEmpty())
        return std::nullopt;
    ATU_STATE s;
    // Copied rather than cast, since the reply's bytes need not be aligned for the struct.
    std::memcpy(&s, block.constData(), sizeof(s));
    return s;
}

std::optional<AtuMeter> atuMeter(const QByteArray& reply)
{
    const QByteArray block = controlpayload::acceptedBlock(reply, kMeterBytes);
    if (block.isEmpty())
        return std::nullopt;
    // The bytes go through quint8 because char may be signed, which would turn 200 W into -56.
    // Bytes 50 and 15 give 50 W and an SWR of 1.5.
    return AtuMeter { float(quint8(block.at(0))), float(quint8(block.at(1))) * kSwrScale };
}

std::optional<quint32> atuWord(const QByteArray& reply)
{
    CMDHDR h;
    // Both the length field and the bytes really received must cover the word, so a cut-off reply
    // is not read past its end.
    if (!CMDHDR::fromBytes(reply, h) || h.length != kWordBytes || reply.size() < CMDHDR::kSize + kWordBytes)
        return std::nullopt;
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(reply.constData()) + CMDHDR::kSize);
}

QByteArray prepareImage(const QByteArray& file, int size)
{
    if (size <= kCrcBytes)
        return {};
    // A longer file loses its tail here; a shorter one is filled up below.
    QByteArray image = file.left(size);
    // What lies between a short file's end and the CRC is ours to choose: zeros.
    image.append(QByteArray(size - image.size(), '\0'));
    // For the PA's 20480 bytes the CRC covers bytes 0 to 20475 and lands in 20476 to 20479, over
    // whatever the file held there. The padding is covered too, so it has to be in place first.
    const quint32 crc = crc::crc32(image.constData(), quint64(size - kCrcBytes));
    qToLittleEndian<quint32>(crc, reinterpret_cast<uchar*>(image.data()) + size - kCrcBytes);
    return image;
}

int progressAfter(int offset, int size)
{
    // Widened to 64 bits so that the product cannot overflow. With 20480 bytes the last block
    // starts at 20472: 2047200 / 20480 is 99 after truncation, plus 1 makes 100.
    return size > 0 ? int(qint64(offset) * 100 / size) + 1 : 0;
}

QString serialText(quint32 modelCode, quint32 serial)
{
    const QString decimal = QString::number(serial);
    // A model code without its upper half names no series: the serial stands alone.
    if ((modelCode >> 16) == 0)
        return decimal;
    // A 14-character template filled from both sides: the model code in hex from position 5, the
    // serial in decimal against the end. Code 0x12345 and serial 678 give TQD06123450678; zeros
    // stay where neither reaches.
    QString text = QStringLiteral("TQD06000000000");
    const QString hex = QString::number(modelCode, 16);
    text.replace(5, hex.size(), hex);
    text.replace(text.size() - decimal.size(), decimal.size(), decimal);
    return text;
}

QString clockText(quint32 clockStatus)
{
    // Without the overall PLL bit the detail lines are left out altogether.
    if (!(clockStatus & (1u << sdr2_header::PllGood)))
        return QStringLiteral("\nPLL: NO");
    QString text = QStringLiteral("\nPLL: OK\n");
    for (const ClockLine& line : kClockLines) {
        const bool on = (clockStatus >> line.bit) & 1u;
        text += QLatin1String(line.label) + QLatin1String(on ? line.set : line.clear);
    }
    return text;
}

QString infoText(const QByteArray& reply, quint64 paBlock)
{
    sdr2_header info;
    // Checked before any field is used, so a reply that is too short gives an empty text rather
    // than one with zeros.
    if (!sdr2_header::fromReply(reply, info))
        return {};
    // The same byte positions as in readPaInfo. A PA that did not answer does not suppress the
    // text; its revision then shows as 0.
    const quint8 paVersion = quint8(paBlock >> 16);
    const quint8 paPcb = quint8(paBlock >> 32);
    return QStringLiteral("Transceiver Zavrin2DX \nSN: ") + serialText(info.modelCode(), info.serialNumber())
        + QStringLiteral("\nVersion: ") + QString::number(info.versionMajor()) + QLatin1Char('.')
        + QString::number(info.versionMinor()) + QStringLiteral("\nPCB revision: ")
        + QString::number(info.pcbRevision()) + QStringLiteral("\nPA firmware version: ")
        + QString::number(paVersion) + QStringLiteral("\nPA PCB revision: ") + QString::number(paPcb)
        + clockText(info.clockStatus());
}
} // namespace controllers
