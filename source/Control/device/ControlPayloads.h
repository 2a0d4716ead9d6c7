#pragma once
#include <QByteArray>
#include <QtGlobal>

#include <optional>

#include "interfaces/CwParam.h"

/// Payloads of the device commands built from values, and the firmware-version gate: plain
/// functions, no channel, no state.
namespace controlpayload
{
/// The largest frequency the transceiver is sent, in 0.1 Hz (160 MHz).
constexpr quint64 kMaxFrequencyUnits = 1600000000;

/// hz in 0.1 Hz, truncated, held to 0..160 MHz (a negative or undefined frequency sends 0).
quint64 frequencyUnits(double hz);
/// 0x08: the receiver frequency, then a zero word.
QByteArray rxFreq(double hz);
/// 0x09: the transmit frequency as one u64.
QByteArray txFreq(double hz);
/// 0x01 for the sample-rate index (0..3) and the receivers; empty when the index names no rate
/// or its CIC gain text is no number.
QByteArray start(int rateIndex, quint32 receivers);
/// How long a START waits for the transceiver's reply, in ms: every sender of START takes it
/// from here.
constexpr int kStartReplyMs = 30;
/// 0x19: the monitor level 0..100 scaled by 2.55 in double precision, truncated.
quint32 monValue(int level);
/// 0x27: the two microphones' VOX thresholds in dB, each as itself and 12 dB below.
QByteArray voxThresholds(double mic1Db, double mic2Db);
/// 0x20: the thirteen keyer words taken from the CW record.
QByteArray cw(const SDR::CwParam& param);
/// 0x20 of the break-in switch: the kept keyer words with break-in on or off and the fixed
/// timing words of that switch.
QByteArray cwBreakIn(const quint32 (&block)[13], bool disable);
/// 0x22: enable, parameter, two reserved bytes, the centre frequency in 0.1 Hz.
QByteArray bandScope(bool enable, quint8 parameter, quint64 hz);

/// Reply readers: none reads past the reply it is given.
/// The payload of a reply that its controller accepted (status word 1) with a block of exactly
/// length bytes; empty otherwise.
QByteArray acceptedBlock(const QByteArray& reply, int length);
/// The u16 of the information block at offset; 0 when the reply does not reach it.
quint16 infoWord(const QByteArray& reply, int offset);
/// The ADC mode word of a 0x1F read reply: false unless the reply is exactly 22 bytes.
bool adcModeWord(const QByteArray& reply, quint32& word);

/// The device status word of a button packet (u32 at ButtonsPacket::kStatusOffset), bit by
/// bit: the transceiver's PTT, paddles, microphone PTT (MH31), CW key, VOX, the two spare
/// inputs, the tuner flag, and the PA status code in the top byte (0..255).
struct DeviceStatus {
    bool ptt = false;
    bool dash = false;
    bool dot = false;
    bool mh31 = false;
    bool cwKey = false;
    bool vox = false;
    bool in0 = false;
    bool in1 = false;
    bool atu = false;
    qint32 paCode = 0;
};
/// The status word of a button packet split into its inputs; nothing when the packet is too
/// short to hold the word.
std::optional<DeviceStatus> deviceStatus(const QByteArray& packet);

/// The firmware this plug-in is made for.
constexpr quint16 kMajor = 72;
constexpr quint16 kMinor = 8;
/// The gate's answer to the firmware's version words: 0 matches, -1 the plug-in is older,
/// above 0 an update is needed.
int versionGate(quint16 major, quint16 minor);
/// What the updater is to write: bit 0 the first part, bit 1 the second.
uint updateMask(quint16 major, quint16 minor);
/// Firmware that cannot send itself to the boot loader: the user has to.
constexpr bool needsManualBootLoader(quint16 major)
{
    return major >= 66 && major <= 71;
}
} // namespace controlpayload
