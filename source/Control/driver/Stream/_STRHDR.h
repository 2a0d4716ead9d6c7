#pragma once
#include <QtGlobal>

#include <cstddef>

// Sizes of the stream datagram: a 10-byte header and, when the length field says so,
// 200 IQ pairs of two signed 24-bit values.
namespace StreamLayout {
constexpr int kHeaderBytes = 10;
constexpr int kPairs = 200;
constexpr int kPayloadBytes = kPairs * 6;
constexpr int kDatagramBytes = kHeaderBytes + kPayloadBytes;
}

#pragma pack(push, 1)
// One stream datagram as it is on the wire (little-endian, the only byte order we run on).
// Receive packets carry the frame's receiver count and this packet's receiver index.
struct _STRHDR
{
    quint16 header;
    quint16 type;
    quint16 length;
    quint16 sequence;
    quint8 receivers;
    quint8 index;
    quint8 data[StreamLayout::kPayloadBytes];
};

// The same datagram seen as a transmit request: the transceiver's ALC reading replaces the
// two receiver bytes.
struct TxStreamIQ
{
    quint16 header;
    quint16 type;
    quint16 length;
    quint16 sequence;
    qint16 alc;
    quint8 data[StreamLayout::kPayloadBytes];
};
#pragma pack(pop)

static_assert(sizeof(_STRHDR) == StreamLayout::kDatagramBytes, "stream datagram is 1210 bytes");
static_assert(sizeof(TxStreamIQ) == StreamLayout::kDatagramBytes, "transmit view is 1210 bytes");
static_assert(offsetof(_STRHDR, data) == StreamLayout::kHeaderBytes, "payload follows the header");
static_assert(offsetof(TxStreamIQ, alc) == 8, "ALC reading at offset 8");
