#pragma once
#include <QByteArray>
#include <QtGlobal>

// The 18-byte little-endian header that opens every datagram of the command protocol,
// request or reply. The payload follows at offset 18.
struct CMDHDR
{
    static constexpr int kSize = 18;
    static constexpr int kStatusOffset = 10;

    // Signatures: commands of the running firmware, of the boot loader, and the boot-loader
    // presence query (and the older updater's commands).
    static constexpr quint16 kApplication = 0xFF32;
    static constexpr quint16 kBootLoader = 0xFF31;
    static constexpr quint16 kBootProbe = 0xFF00;

    quint16 signature = 0;
    quint16 code = 0;
    quint16 length = 0;
    quint32 argument = 0;
    quint64 field = 0; // in replies the low 32 bits are the status word

    // The datagram of this header followed by payloadSize zero bytes.
    QByteArray toBytes(int payloadSize = 0) const;
    // false when the datagram is shorter than the header.
    static bool fromBytes(const QByteArray& datagram, CMDHDR& out);

    // Field readers that return 0 for a datagram too short to hold the field.
    static quint16 codeOf(const QByteArray& datagram);
    static quint16 signatureOf(const QByteArray& datagram);
    static quint32 statusOf(const QByteArray& datagram);
};
