#pragma once

// A button datagram as the stream hands it on: the first 34 bytes of a packet of type
// 0x1F01, unchanged; device control reads the status word at offset 18.
namespace ButtonsPacket {
constexpr int kBytes = 34;
constexpr int kStatusOffset = 18;
}
