#pragma once
#include <QtGlobal>

// The 16-bit packet type at offset 2 of every stream datagram.
enum StreamPacketType : quint16 {
    ReceiverIQ = 0xFFFE,
    TransmitRequest = 0xFFFD,
    BandScope = 0xFFFC,
    Sensors = 0x1F00,
    Buttons = 0x1F01,
};
