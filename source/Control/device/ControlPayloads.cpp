/*
 * Turns values into the little-endian payloads of device commands and picts words and bits back
 * out of replies and button packets. The builders fill a zeroed fixed-size buffer at set offsets
 * and return a copy of it, so the offsets are the wire format. The readers check the size first
 * and answer with an empty, zero or false result when the data is too short. The version functions
 * compare firmware words with the pair this plug-in expects. No state is kept between calls, so
 * callers need no particular order.
 */
#include "ControlPayloads.h"

#include <QtEndian>

#include <cmath>
#include <cstring>
#include <vector>

#include "Control/driver/CMDHDR.h"
#include "Control/driver/Stream/ButtonsPacket.h"
#include "Zavrin2Tables.h"

namespace controlpayload
{
namespace
{
// A payload of N bytes put together field by field, little-endian.
template <int N> struct Payload {
    // Zeroed up front: reserved and unused fields are left out by the builders and rely on going
    // out as 0.
    uchar bytes[N] = {};
    // T sets the width on the wire, so callers name it explicitly. The offset is not checked: at
    // plus the size of T must stay within N.
    template <typename T> void put(int at, T value) { qToLittleEndian<T>(value, bytes + at); }
    QByteArray toBytes() const { return QByteArray(reinterpret_cast<const char*>(bytes), N); }
};

quint16 word16(const SDR::CwParam& p, int offset)
{
    quint16 v = 0;
    // Copied rather than read through a cast pointer, which would break aliasing rules. The value
    // is in host order here; put() turns it little-endian.
    std::memcpy(&v, reinterpret_cast<const char*>(&p) + offset, sizeof v);
    return v;
}

quint8 byte(const SDR::CwParam& p, int offset)
{
    return static_cast<quint8>(reinterpret_cast<const char*>(&p)[offset]);
}

// Where each of the 0x20 words comes from in the record: a byte or a 16-bit word at an offset.
struct CwSource {
    bool isByte;
    int offset;
};
// Row k fills word k, at payload byte 4 * k: row 4 reads the 16-bit value at record bytes 4 and 5
// and sends it at byte 16. The offsets depend on the layout of SDR::CwParam, so moving a member
// there means changing this table too.
constexpr CwSource kCwSources[13] = {
    { true, 22 },
    { true, 24 },
    { true, 25 },
    { true, 23 },
    { false, 4 },
    { false, 6 },
    { true, 26 },
    { false, 0 },
    { false, 10 },
    { false, 20 },
    { false, 12 },
    { false, 14 },
    { false, 16 },
};
} // namespace

quint64 frequencyUnits(double hz)
{
    const double units = std::trunc(hz * 10.0);
    // Written as a negated comparison so that NaN, for which every ordering test is false, also
    // ends as 0.
    if (!(units > 0.0))
        return 0;
    // The limit is applied before the cast, since converting a double too large for the integer
    // type is undefined. Infinity ends here as well.
    if (units >= double(kMaxFrequencyUnits))
        return kMaxFrequencyUnits;
    return static_cast<quint64>(units);
}

QByteArray rxFreq(double hz)
{
    Payload<8> p;
    // The limit of 1600000000 fits 32 bits, so the narrowing loses nothing; bytes 4 to 7 stay
    // zero.
    p.put<quint32>(0, static_cast<quint32>(frequencyUnits(hz)));
    return p.toBytes();
}

QByteArray txFreq(double hz)
{
    Payload<8> p;
    p.put<quint64>(0, frequencyUnits(hz));
    return p.toBytes();
}

QByteArray start(int rateIndex, quint32 receivers)
{
    // One delay table for each rate index, in the same order as listDecimate and listCicGain.
    static const std::vector<quint32>* const delays[]
        = { &timeDelay39kHz, &timeDelay78kHz, &timeDelay156kHz, &timeDelay312kHz };
    if (rateIndex < 0 || rateIndex > 3 || rateIndex >= listDecimate.size() || rateIndex >= listCicGain.size())
        return {};
    bool decimateOk = false;
    bool cicOk = false;
    const int decimate = listDecimate.at(rateIndex).toInt(&decimateOk, 10);
    const int cic = listCicGain.at(rateIndex).toInt(&cicOk, 10);
    if (!decimateOk || !cicOk)
        return {};
    Payload<50> p;
    const std::vector<quint32>& table = *delays[rateIndex];
    // At most eight delays fill bytes 0 to 31, and a shorter table leaves the rest zero. Bytes 32
    // to 35, 42 to 45 and 48 to 49 are not written either.
    for (int k = 0; k < 8 && k < int(table.size()); ++k)
        p.put<quint32>(4 * k, table[std::size_t(k)]);
    p.put<quint16>(36, static_cast<quint16>(receivers));
    p.put<quint16>(38, static_cast<quint16>(decimate));
    p.put<quint16>(40, static_cast<quint16>(decimate));
    p.put<quint8>(46, static_cast<quint8>(cic));
    p.put<quint8>(47, static_cast<quint8>(cic));
    return p.toBytes();
}

quint32 monValue(int level)
{
    // Truncation shows at both ends of the scale's use: 50 gives 127, and 100 gives 254, because
    // 2.55 is held slightly low in binary.
    return static_cast<quint32>(double(level) * 2.55);
}

QByteArray voxThresholds(double mic1Db, double mic2Db)
{
    Payload<16> p;
    const double full = 2147483647.0;
    // Each microphone takes two words, its level and the one 12 dB lower. At 0 dB the first is
    // full scale, 2147483647; at -20 dB it is 214748364. Levels above 0 dB would not fit the
    // signed word.
    const double levels[4] = { mic1Db, mic1Db - 12.0, mic2Db, mic2Db - 12.0 };
    for (int k = 0; k < 4; ++k)
        p.put<qint32>(4 * k, static_cast<qint32>(std::pow(10.0, levels[k] / 20.0) * full));
    return p.toBytes();
}

QByteArray cw(const SDR::CwParam& param)
{
    Payload<13 * 4> p;
    for (int k = 0; k < 13; ++k) {
        const CwSource& s = kCwSources[k];
        p.put<quint32>(4 * k, s.isByte ? byte(param, s.offset) : word16(param, s.offset));
    }
    return p.toBytes();
}

QByteArray cwBreakIn(const quint32 (&block)[13], bool disable)
{
    // Words 3, 5, 6, 10, 11 and 12 are replaced and the others come from block. Word 3 is the
    // switch, 1 with break-in on. The parameter is a reference to an array of 13, so an array of
    // another size does not compile.
    const quint32 values[13] = { block[0], block[1], block[2], disable ? 0u : 1u, block[4], 10, 0, block[7],
        block[8], block[9], 100, 300, 100 };
    Payload<13 * 4> p;
    for (int k = 0; k < 13; ++k)
        p.put<quint32>(4 * k, values[k]);
    return p.toBytes();
}

QByteArray bandScope(bool enable, quint8 parameter, quint64 hz)
{
    Payload<12> p;
    p.put<quint8>(0, enable ? 1 : 0);
    p.put<quint8>(1, parameter);
    p.put<quint64>(4, hz * 10);
    return p.toBytes();
}

QByteArray acceptedBlock(const QByteArray& reply, int length)
{
    CMDHDR h;
    // The header's length is only what the reply claims, so the real size is tested too before the
    // block is cut out.
    if (!CMDHDR::fromBytes(reply, h) || h.length != length || quint32(h.field) != 1u
        || reply.size() < CMDHDR::kSize + length)
        return {};
    return reply.mid(CMDHDR::kSize, length);
}

quint16 infoWord(const QByteArray& reply, int offset)
{
    const int at = CMDHDR::kSize + offset;
    if (offset < 0 || reply.size() < at + 2)
        return 0;
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(reply.constData()) + at);
}

bool adcModeWord(const QByteArray& reply, quint32& word)
{
    if (reply.size() != CMDHDR::kSize + 4)
        return false;
    word = qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(reply.constData()) + CMDHDR::kSize);
    return true;
}

int versionGate(quint16 major, quint16 minor)
{
    if (major == kMajor)
        return minor == kMinor ? 0 : (minor > kMinor ? 3 : 2);
    if (major > kMajor)
        return minor < kMinor ? 2 : (minor == kMinor ? 3 : -1);
    return minor < kMinor ? 3 : 1;
}

uint updateMask(quint16 major, quint16 minor)
{
    // Firmware 71.8 gives 1, 72.7 gives 2, 71.7 gives 3 and a full match 0.
    return (major != kMajor ? 1u : 0u) | (minor != kMinor ? 2u : 0u);
}

std::optional<DeviceStatus> deviceStatus(const QByteArray& packet)
{
    if (packet.size() < ButtonsPacket::kStatusOffset + 4)
        return std::nullopt;
    const quint32 word
        = qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(packet.constData()) + ButtonsPacket::kStatusOffset);
    const auto bit = [word](int n) { return ((word >> n) & 1u) != 0; };
    DeviceStatus s;
    s.ptt = bit(0);
    s.dash = bit(1);
    s.dot = bit(2);
    s.mh31 = bit(3);
    s.cwKey = bit(7);
    s.vox = bit(8);
    s.in0 = bit(9);
    s.in1 = bit(10);
    s.atu = bit(11);
    // The word is unsigned, so the shift brings in zeros and a top byte of 0xFF becomes 255, not
    // -1.
    s.paCode = qint32(word >> 24);
    return s;
}

} // namespace controlpayload
