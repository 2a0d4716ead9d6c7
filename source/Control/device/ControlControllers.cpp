// The information queries of the PA and tuner controllers that the start sequence asks.
#include "Control.h"

#include <QtEndian>

#include "Control/device/ControlPayloads.h"
#include "Control/driver/DevCmdCode.h"
#include "Control/driver/UdpCmd2.h"

namespace
{
constexpr int kControllerMs = 100;
constexpr int kPaBlock = 5;
constexpr int kAtuBlock = 10;
} // namespace

// Packs the five block bytes with the first one lowest, so byte 2 lands in bits 16 to 23, where
// checkControllers() looks for the version. A closed channel, a missing reply and a refused block
// all give 0.
quint64 ControlZavrin2::paInfo()
{
    if (!opened)
        return 0;
    QByteArray request = devcmd::request(DevCmdCode::PaInfo);
    if (!exchange(request, kControllerMs))
        return 0;
    const QByteArray block = controlpayload::acceptedBlock(request, kPaBlock);
    quint64 packed = 0;
    // The cast to quint8 keeps bytes from 0x80 up from being sign-extended over the higher bytes.
    for (int k = 0; k < block.size(); ++k)
        packed |= quint64(quint8(block.at(k))) << (8 * k);
    return packed;
}

std::optional<ControlZavrin2::AtuBlock> ControlZavrin2::atuInfo()
{
    if (!opened)
        return std::nullopt;
    // The tuner's requests carry 0 in the request field.
    QByteArray request = devcmd::request(DevCmdCode::AtuInfo, {}, 0, 0);
    if (!exchange(request, kControllerMs))
        return std::nullopt;
    const QByteArray block = controlpayload::acceptedBlock(request, kAtuBlock);
    // A refused block or one of another length arrives here empty. Past this test ten bytes are
    // certain, which the fixed offsets below rely on.
    if (block.isEmpty())
        return std::nullopt;
    AtuBlock b;
    b.id = quint8(block.at(0));
    b.flags = quint8(block.at(1));
    b.version = quint8(block.at(2));
    b.pcb = quint8(block.at(3));
    // The serial number fills bytes 4 to 7; the last two bytes of the block are not used.
    b.serial = qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(block.constData()) + 4);
    return b;
}
