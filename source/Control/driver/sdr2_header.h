#pragma once
#include <QByteArray>
#include <QtGlobal>

// The 32-byte device-information block: the payload of the reply to command 0x001A,
// kept byte for byte as the transceiver sent it.
struct sdr2_header
{
    static constexpr int kSize = 32;
    static constexpr int kReplyOffset = 18;

    // Bits of the clock-section status word; a set bit means the condition holds.
    enum ClockBit {
        PllGood = 0, // when clear, the other bits mean nothing
        Pll1Locked = 1,
        Pll2Locked = 2,
        ExternalReferenceGood = 3,
        InternalReferenceGood = 4,
        VcxoGood = 6,
        Pll2FeedbackClockGood = 7,
        Pll2ReferenceClockGood = 8,
        InternalReference = 11 // clear: external reference
    };

    uchar raw[kSize] = {};

    quint16 versionMajor() const;
    quint16 versionMinor() const;
    quint32 modelCode() const; // stored big-endian
    quint32 serialNumber() const;
    quint32 clockStatus() const;
    bool clockBit(ClockBit bit) const { return (clockStatus() >> bit) & 1u; }
    quint32 pcbRevision() const;

    // Copies the block out of a whole 0x001A reply; false when the reply is too short.
    static bool fromReply(const QByteArray& reply, sdr2_header& out);
};

static_assert(sizeof(sdr2_header) == sdr2_header::kSize, "the block is copied byte for byte");
