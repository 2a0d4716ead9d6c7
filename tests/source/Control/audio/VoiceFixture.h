#pragma once
// Builds voice files byte by byte, independently of the recorder's own header code, and
// keeps the settings folder of the private test HOME in a known state.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Common.h"
#include "buffers/TamrelComplex.h"

namespace voicetest
{

using Sample = Tamrel::complex<double>;
using Block = std::vector<Sample>;

inline QString voiceDir()
{
    return Common::settingsPath() + QStringLiteral("/voice");
}

inline QString voicePath(uint n)
{
    return voiceDir() + QStringLiteral("/tranceiver%1.wav").arg(n);
}

// Creates or removes the "voice" folder; every test starts from a folder of its choosing.
inline bool setVoiceDir(bool present)
{
    QDir dir(voiceDir());
    if (!present)
        return !dir.exists() || dir.removeRecursively();
    if (dir.exists())
        dir.removeRecursively();
    return QDir().mkpath(voiceDir());
}

inline QByteArray le64(std::uint64_t v)
{
    QByteArray b(8, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

inline QByteArray le16(std::uint16_t v)
{
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// The 72-byte header as the recorder writes it, with the two fields the reader checks
// besides the tags open to change.
inline QByteArray header(std::uint64_t dataBytes, std::uint64_t rate = 39062, std::uint16_t formatTag = 1)
{
    QByteArray h;
    h += "RIFF" + QByteArray(4, '\0') + le64(8) + "WAVE" + "fmt " + le64(16);
    h += le16(formatTag) + le16(2) + QByteArray(4, '\0') + le64(rate) + le64(rate * 8);
    h += le16(4) + le16(32) + "data" + le64(dataBytes);
    return h;
}

inline QByteArray sampleBytes(const Block& samples)
{
    return QByteArray(reinterpret_cast<const char*>(samples.data()), int(samples.size() * sizeof(Sample)));
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline bool writeMessage(uint n, const Block& samples)
{
    const QByteArray data = sampleBytes(samples);
    return writeFile(voicePath(n), header(std::uint64_t(data.size())) + data);
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline Sample sampleAt(const QByteArray& file, int index)
{
    Sample s {};
    std::memcpy(&s, file.constData() + 72 + index * 16, sizeof(s));
    return s;
}

// A block whose every sample is distinct, so that a shift or a lost block shows.
inline Block ramp(int count, double start, double step = 1e-4, double imOffset = 0.5)
{
    Block b(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        b[std::size_t(i)] = { start + i * step, start + i * step + imOffset };
    return b;
}

inline Block constant(int count, double re, double im)
{
    return Block(std::size_t(count), Sample { re, im });
}

} // namespace voicetest
