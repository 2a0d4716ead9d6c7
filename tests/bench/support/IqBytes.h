#pragma once
// Builds WAVE files byte by byte for the IQ recording tools' tests: chunks with any size field,
// whatever their bodies hold.
#include <QByteArray>
#include <QFile>
#include <QtEndian>

#include <cmath>
#include <initializer_list>
#include <utility>

namespace iqbytes
{

inline QByteArray u16(quint16 v)
{
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

inline QByteArray u32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// A chunk whose size field says size, whatever the body's length.
inline QByteArray chunk(const char* id, quint32 size, const QByteArray& body)
{
    return QByteArray(id, 4) + u32(size) + body;
}

// A chunk whose size field is its body's length, with the pad byte after an odd body.
inline QByteArray chunk(const char* id, const QByteArray& body)
{
    return chunk(id, quint32(body.size()), body) + (body.size() % 2 ? QByteArray(1, '\0') : QByteArray());
}

inline QByteArray format(quint16 tag, quint16 channels, quint32 rate, quint16 bits)
{
    const quint16 align = quint16(channels * bits / 8);
    return chunk("fmt ", u16(tag) + u16(channels) + u32(rate) + u32(rate * align) + u16(align) + u16(bits));
}

inline QByteArray riff(const QByteArray& chunks)
{
    return QByteArray("RIFF") + u32(quint32(4 + chunks.size())) + QByteArray("WAVE") + chunks;
}

// One 24-bit little-endian two's-complement value of v * 2^23.
inline QByteArray s24(double v)
{
    const qint32 n = qint32(std::lround(v * 8388608.0));
    QByteArray b(3, '\0');
    b[0] = char(n & 0xFF);
    b[1] = char((n >> 8) & 0xFF);
    b[2] = char((n >> 16) & 0xFF);
    return b;
}

inline QByteArray pairs(std::initializer_list<std::pair<double, double>> iq)
{
    QByteArray b;
    for (const auto& [i, q] : iq)
        b += s24(i) + s24(q);
    return b;
}

// A plain recording as the plug-in writes it: the format, then the data.
inline QByteArray recording(quint32 rate, const QByteArray& samples)
{
    return riff(format(1, 2, rate, 24) + chunk("data", samples));
}

// The recorder's own layout: format, a 64-byte "orvx" chunk, then a data tag without a size,
// the samples right behind it; the RIFF size counts the samples plus 100 (counted, which a
// test may set apart from the samples' length).
inline QByteArray ownRecording(quint32 rate, quint32 counted, const QByteArray& samples)
{
    QByteArray b
        = riff(format(1, 2, rate, 24) + chunk("orvx", QByteArray(64, '\0')) + QByteArray("data") + samples);
    b.replace(4, 4, u32(counted + 100));
    return b;
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace iqbytes
