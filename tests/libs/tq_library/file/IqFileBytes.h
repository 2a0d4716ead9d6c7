/*
 * Lets the recording tests build 24-bit stereo frames and pick fields out of a finished file by
 * byte offset. The readers copy bytes in host order without bounds checks, so they need a
 * little-endian host and an offset whose whole field lies inside the array.
 */
#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstring>
#include <functional>

// Little-endian field readers and frame builders shared by the IQ recording tests.
namespace iqtest {

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened yields an empty array, which a caller's size check then
    // catches.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

inline quint32 u32(const QByteArray& b, int at)
{
    quint32 v = 0;
    std::memcpy(&v, b.constData() + at, 4);
    return v;
}

inline quint16 u16(const QByteArray& b, int at)
{
    quint16 v = 0;
    std::memcpy(&v, b.constData() + at, 2);
    return v;
}

inline double f64(const QByteArray& b, int at)
{
    double v = 0;
    std::memcpy(&v, b.constData() + at, 8);
    return v;
}

inline QByteArray tag(const QByteArray& b, int at)
{
    return b.mid(at, 4);
}

inline int s24(const QByteArray& b, int at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(b.constData() + at);
    // The three bytes go into the top of the word, so the shift back by 8 copies the sign down: FF
    // FF FF becomes 0xFFFFFF00 and then -1.
    const std::uint32_t u = (std::uint32_t(p[0]) << 8) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 24);
    return static_cast<std::int32_t>(u) >> 8;
}

inline void putS24(QByteArray& b, int at, int v)
{
    const std::uint32_t u = static_cast<std::uint32_t>(v);
    b[at] = static_cast<char>(u & 0xFF);
    b[at + 1] = static_cast<char>((u >> 8) & 0xFF);
    b[at + 2] = static_cast<char>((u >> 16) & 0xFF);
}

// frames frames of 6 bytes; sample(frame, channel) gives the 24-bit value.
inline QByteArray makeFrames(int frames, const std::function<int(int, int)>& sample)
{
    QByteArray b(frames * 6, '\0');
    for (int k = 0; k < frames; ++k) {
        putS24(b, k * 6, sample(k, 0));
        putS24(b, k * 6 + 3, sample(k, 1));
    }
    return b;
}

inline unsigned char* bytes(QByteArray& b)
{
    // The non-const data() detaches a shared array first, so writing through the pointer leaves
    // other copies alone.
    return reinterpret_cast<unsigned char*>(b.data());
}

} // namespace iqtest
