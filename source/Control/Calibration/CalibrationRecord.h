#pragma once
#include <QByteArray>
#include <QtGlobal>

#include <array>

// The transceiver's two calibration records. Both share one 468-byte little-endian layout with
// the CRC-32 of bytes 4..467 in bytes 0..3; on the wire a record follows the 18-byte command
// header. The fields are written and read one by one at their offsets: the f64 at offset 4 is
// misaligned, so the bytes are never taken as a struct.
namespace calibration {

constexpr int kRecordSize = 468;
constexpr int kHeaderSize = 18;
// A read reply holds the header and the whole record; anything shorter is no reply.
constexpr int kReplySize = kHeaderSize + kRecordSize;
constexpr int kBandCount = 12;
constexpr int kPreampCount = 12;
constexpr int kFixedCount = 6;
constexpr int kPowerMeterCount = 20;
constexpr int kSwrCount = 7;
constexpr int kOfCount = 4;

enum class Verdict {
    Short,  // fewer bytes than a record (or a reply) holds
    BadCrc, // bytes 0..3 are not the CRC-32 of bytes 4..467
    Good,
};

/// The fields of a record in the transceiver's units, band order 160, 80, 60, 40, 30, 20,
/// 17, 15, 12, 10, 6, 2 m. A default record is all zero bytes.
struct RecordFields {
    // dB, order HF -20/-10/0/+10 dB, VHF the same, VHF LNA the same.
    std::array<double, kPreampCount> preamp{};
    double frequencyFactor = 0.0;  // 1 + correction % x 0.01
    double frequencyFactor2 = 0.0;
    std::array<float, kFixedCount> fixed{};
    std::array<float, kPowerMeterCount> powerMeter{};
    std::array<float, kBandCount> power{};
    // Band groups 160, 40, 20, 17, 12, 6 and 2 m.
    std::array<float, kSwrCount> swr{};
    std::array<quint32, kOfCount> of{};

    /// The 468 bytes with their CRC.
    QByteArray toBytes() const;
    /// Takes the fields from the first 468 bytes of record; out is left alone unless Good.
    static Verdict fromBytes(const QByteArray& record, RecordFields& out);
    /// The same for a whole read reply (header and record); a reply shorter than
    /// kReplySize counts as none.
    static Verdict fromReply(const QByteArray& reply, RecordFields& out);
    /// True when the first 468 bytes carry the CRC-32 of their bytes 4..467.
    static bool crcHolds(const QByteArray& record);
};

} // namespace calibration

/// The admin ("root") calibration record.
struct RootCoefficient : calibration::RecordFields {
};

/// The user calibration record.
struct UserCoefficient : calibration::RecordFields {
};
