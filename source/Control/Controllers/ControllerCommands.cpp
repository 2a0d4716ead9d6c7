// The PA and tuner controllers' boot-loader commands and the block transfer of their images.
#include "Control/device/Control.h"

#include <QtEndian>

#include "Control/Controllers/ControllerKinds.h"
#include "Control/driver/CMDHDR.h"
#include "Options/PaFirmwareDialog/PaFirmwareDialog.h"

using controllers::kAtu;
using controllers::kPa;

bool ControlZavrin2::controllerCommand(DevCmdCode code, quint64 field, int waitMs)
{
    if (!opened)
        return false;
    QByteArray request = devcmd::request(code, {}, 0, field);
    // Unanswered within its own wait, a request is a failure: device control gives up on it,
    // though the channel may send it once more, alike, as the wait ends, and drops the reply
    // that copy brings. (One sent never to be resent would be waited for four times as long.)
    return exchange(request, waitMs) && CMDHDR::statusOf(request) == 1u;
}

bool ControlZavrin2::controllerBlocks(const controllers::Kind& kind, const QByteArray& image)
{
    for (int offset = 0; offset < image.size(); offset += controllers::kImageBlock) {
        if (!opened)
            return false;
        QByteArray payload(4, '\0');
        qToLittleEndian<quint16>(quint16(offset), reinterpret_cast<uchar*>(payload.data()));
        qToLittleEndian<quint16>(quint16(controllers::kImageBlock), reinterpret_cast<uchar*>(payload.data()) + 2);
        payload.append(image.mid(offset, controllers::kImageBlock));
        QByteArray request = devcmd::request(kind.block, payload, 0, kind.field);
        if (!exchange(request, controllers::kBlockMs) || CMDHDR::statusOf(request) != 1u)
            return false;
        if (paFirmwareDialog)
            paFirmwareDialog->setProgress(controllers::progressAfter(offset, image.size()));
    }
    return true;
}

bool ControlZavrin2::controllerGoToBoot(const controllers::Kind& kind)
{
    return controllerCommand(kind.goToBoot, kind.field, controllers::kCommandMs);
}

bool ControlZavrin2::controllerErase(const controllers::Kind& kind)
{
    return controllerCommand(kind.erase, 0, controllers::kEraseMs);
}

bool ControlZavrin2::controllerReset(const controllers::Kind& kind)
{
    return controllerCommand(kind.reset, kind.field, controllers::kCommandMs);
}

bool ControlZavrin2::paErase()
{
    return controllerErase(kPa);
}

bool ControlZavrin2::paReset()
{
    return controllerReset(kPa);
}

bool ControlZavrin2::paGoToBoot()
{
    return controllerGoToBoot(kPa);
}

bool ControlZavrin2::paFirmware(const QByteArray& image)
{
    return controllerBlocks(kPa, image);
}

bool ControlZavrin2::atuErase()
{
    return controllerErase(kAtu);
}

bool ControlZavrin2::atuReset()
{
    return controllerReset(kAtu);
}

bool ControlZavrin2::atuGoToBoot()
{
    return controllerGoToBoot(kAtu);
}

bool ControlZavrin2::atuFirmware(const QByteArray& image)
{
    return controllerBlocks(kAtu, image);
}
