#pragma once
#include <QByteArray>
#include <QtGlobal>

// The transceiver's command codes: the one place every sender, the command channel and the
// updaters take them from.

// Application commands (signature 0xFF32), with their payloads, waits and reply checks as
// device control uses them.
enum class DevCmdCode : quint16 {
    Start = 0x01,
    Stop = 0x02,
    AudioDisable = 0x04,
    Preamp = 0x05,
    TrxMode = 0x06,
    ExtCtrl = 0x07,
    RxFreq = 0x08,
    TxFreq = 0x09,
    WriteRootCoeff = 0x0D,
    ReadRootCoeff = 0x0E,
    WriteUserCoeff = 0x0F,
    ReadUserCoeff = 0x10,
    SetIpAddress = 0x12,
    AntSwitch = 0x15,
    Drive = 0x17,
    MonEnable = 0x18,
    MonValue = 0x19,
    Info = 0x1A,
    Lpf = 0x1B,
    GoToBoot = 0x1C, // leave the firmware for the boot loader
    Pll = 0x1D,
    AntPath = 0x1E,
    AdcMode = 0x1F,
    CwParam = 0x20,
    MicId = 0x21,
    BandScope = 0x22,
    Keyer = 0x23,
    PaEnable = 0x24,
    VoxEnable = 0x26,
    VoxThreshold = 0x27,
    Restart = 0x3C,
    PaErase = 0x50,
    PaWriteBlock = 0x51,
    PaReset = 0x52,
    PaGoToBoot = 0x53,
    PaInfo = 0x54,
    AtuInfo = 0x5A,
    AtuErase = 0x5B,
    AtuWriteBlock = 0x5C,
    AtuReset = 0x5D,
    AtuGoToBoot = 0x5E,
    AtuParam = 0x5F,
    AtuMeter = 0x60,
    AtuTune = 0x61,
};

// Commands of the main controller's boot loader (signature 0xFF31; the presence probe and the
// older updater's commands use 0xFF00).
enum class BootCmdCode : quint16 {
    Erase = 1,
    WriteFlash = 2,
    WriteAt45 = 3,
    Revision = 4,
    Serial = 5, // also the presence probe
    Quit = 6,
};

constexpr quint16 toCode(DevCmdCode c)
{
    return static_cast<quint16>(c);
}
constexpr quint16 toCode(BootCmdCode c)
{
    return static_cast<quint16>(c);
}

namespace devcmd
{
// Datagram sizes of the requests whose bytes past the header carry nothing.
constexpr int kBootProbeDatagram = 1218;
constexpr int kInfoDatagram = 1042;

// An application request: signature 0xFF32, the code, the payload's length, the argument and
// the request field (1 for every command but the tuner controller's), then the payload.
QByteArray request(DevCmdCode code, const QByteArray& payload = {}, quint32 argument = 0, quint64 field = 1);
// An application request whose payload is one little-endian u32.
QByteArray request32(DevCmdCode code, quint32 value, quint32 argument = 0);
// A boot-loader request with the request field 0 and length zero bytes of payload.
QByteArray bootRequest(quint16 signature, BootCmdCode code, quint16 length = 0, quint32 argument = 0);
// The request filled up with zero bytes to size (a longer one is left as it is).
QByteArray padded(QByteArray datagram, int size);
// The boot-loader presence probe of device control: 0xFF00, code 5, nothing in it, 1218 bytes.
QByteArray bootProbe();
// The information request sent as a 1042-byte datagram.
QByteArray infoRequest();
} // namespace devcmd
