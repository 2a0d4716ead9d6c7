/*
 * Converts calibration records to a fixed little-endian byte layout and back, with a CRC guarding
 * the content. toBytes() writes the fields into a zeroed buffer and adds the CRC last. fromReply()
 * cuts the record out of a longer reply for fromBytes(), which reads the fields only after length
 * and CRC have passed. Writer and Reader share the offsets and check no bounds, so their buffer
 * must already hold kRecordSize bytes.
 */
#include "CalibrationRecord.h"

#include <QtEndian>

#include <cstring>

#include "Control/Updater2/CrcTable.h"

namespace calibration {

namespace {

constexpr int kCrcAt = 0;
constexpr int kPreampAt = 4;
// Each factor has eight bytes, 244 to 251 and 252 to 259, so the fixed coefficients follow
// directly at 260.
constexpr int kFactorAt = 244;
constexpr int kFactor2At = 252;
constexpr int kFixedAt = 260;
constexpr int kPowerMeterAt = 284;
constexpr int kPowerAt = 364;
constexpr int kSwrAt = 412;
constexpr int kOfAt = 452;
// The CRC starts after its own four bytes; otherwise storing it would change the data it covers.
constexpr int kCoveredFrom = 4;

static_assert(kPreampAt + 8 * kPreampCount == 100, "reserved bytes follow the preamp corrections");
static_assert(kFixedAt + 4 * kFixedCount == kPowerMeterAt, "the power-meter corrections follow the fixed ones");
static_assert(kPowerMeterAt + 4 * kPowerMeterCount == kPowerAt, "the power corrections follow");
static_assert(kPowerAt + 4 * kBandCount == kSwrAt, "the SWR corrections follow");
static_assert(kSwrAt + 4 * kSwrCount == 440, "reserved bytes follow the SWR corrections");
static_assert(kOfAt + 4 * kOfCount == kRecordSize, "the OF values end the record");

// Floating-point fields travel as their IEEE-754 bit patterns.
quint32 bitsOf(float v)
{
    quint32 b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

quint64 bitsOf(double v)
{
    quint64 b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

template <typename T, typename Bits>
T fromBits(Bits b)
{
    // A wrong pairing, such as double with quint32, stops the build instead of copying too many
    // bytes.
    static_assert(sizeof(T) == sizeof(Bits), "same width");
    T v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

class Writer
{
public:
    // Keeps a bare pointer into the array, which must outlive the writer and not be resized
    // meanwhile.
    explicit Writer(QByteArray& bytes) : m_p(reinterpret_cast<uchar*>(bytes.data())) {}

    void put(int at, quint32 v) { qToLittleEndian<quint32>(v, m_p + at); }
    void put(int at, float v) { put(at, bitsOf(v)); }
    void put(int at, double v) { qToLittleEndian<quint64>(bitsOf(v), m_p + at); }

    template <typename T, std::size_t N>
    void putAll(int at, const std::array<T, N>& values)
    {
        // The element size sets the step: power[8] lands at 364 + 8 x 4 = 396.
        for (std::size_t i = 0; i < N; ++i)
            put(at + int(i * sizeof(T)), values[i]);
    }

private:
    uchar* m_p;
};

class Reader
{
public:
    explicit Reader(const QByteArray& bytes) : m_p(reinterpret_cast<const uchar*>(bytes.constData())) {}

    void get(int at, quint32& v) const { v = qFromLittleEndian<quint32>(m_p + at); }
    void get(int at, float& v) const { v = fromBits<float>(qFromLittleEndian<quint32>(m_p + at)); }
    void get(int at, double& v) const { v = fromBits<double>(qFromLittleEndian<quint64>(m_p + at)); }

    template <typename T, std::size_t N>
    void getAll(int at, std::array<T, N>& values) const
    {
        for (std::size_t i = 0; i < N; ++i)
            get(at + int(i * sizeof(T)), values[i]);
    }

private:
    const uchar* m_p;
};

quint32 crcOf(const QByteArray& record)
{
    return crc::crc32(record.constData() + kCoveredFrom, quint64(kRecordSize - kCoveredFrom));
}

} // namespace

QByteArray RecordFields::toBytes() const
{
    // Zero filling gives the reserved bytes a defined value, which matters because the CRC covers
    // them too.
    QByteArray bytes(kRecordSize, '\0');
    Writer w(bytes);
    w.putAll(kPreampAt, preamp);
    w.put(kFactorAt, frequencyFactor);
    w.put(kFactor2At, frequencyFactor2);
    w.putAll(kFixedAt, fixed);
    w.putAll(kPowerMeterAt, powerMeter);
    w.putAll(kPowerAt, power);
    w.putAll(kSwrAt, swr);
    w.putAll(kOfAt, of);
    // Must stay last: a field written afterwards would no longer match the CRC.
    w.put(kCrcAt, crcOf(bytes));
    return bytes;
}

bool RecordFields::crcHolds(const QByteArray& record)
{
    // Longer input is accepted, and bytes past kRecordSize are ignored.
    if (record.size() < kRecordSize)
        return false;
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(record.constData()) + kCrcAt) == crcOf(record);
}

// Anything but Good leaves out untouched, so the caller keeps its previous values.
Verdict RecordFields::fromBytes(const QByteArray& record, RecordFields& out)
{
    if (record.size() < kRecordSize)
        return Verdict::Short;
    if (!crcHolds(record))
        return Verdict::BadCrc;
    const Reader r(record);
    r.getAll(kPreampAt, out.preamp);
    r.get(kFactorAt, out.frequencyFactor);
    r.get(kFactor2At, out.frequencyFactor2);
    r.getAll(kFixedAt, out.fixed);
    r.getAll(kPowerMeterAt, out.powerMeter);
    r.getAll(kPowerAt, out.power);
    r.getAll(kSwrAt, out.swr);
    r.getAll(kOfAt, out.of);
    return Verdict::Good;
}

Verdict RecordFields::fromReply(const QByteArray& reply, RecordFields& out)
{
    if (reply.size() < kReplySize)
        return Verdict::Short;
    // The copy starts at the record itself, so the offsets count from 0 again.
    return fromBytes(reply.mid(kHeaderSize, kRecordSize), out);
}

} // namespace calibration
