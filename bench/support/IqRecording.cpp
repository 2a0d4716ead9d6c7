/*
 * Turns the bytes of a 24-bit stereo WAVE recording into complex samples and a stream rate.
 * readIqRecording loads the whole file and hands it to parseIqRecording, which walks the chunks in
 * file order and returns at the first data chunk. What earlier chunks revealed, a valid format and
 * whether the recorder's own layout is in use, decides how that data chunk is read. fullScaleShare
 * works on the finished samples and relies on the scale that sample() gives them.
 */
#include "IqRecording.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>

#include "Zavrin2Tables.h"

namespace zvbench
{
namespace
{
constexpr qint64 kRiffHeader = 12;
constexpr qint64 kChunkHeader = 8;
constexpr qint64 kFormatBytes = 16;
constexpr qint64 kFrameBytes = 6;
constexpr quint16 kPcm = 1;
constexpr quint16 kExtensible = 0xFFFE;
constexpr qint64 kOwnRiffExtra = 100;
// The largest 24-bit sample as -1..1; the most negative one is -1.
constexpr double kFullScale = 8388607.0 / 8388608.0;

// A chunk name as text; bytes that are not printable show as '?'.
QString chunkName(const char* p)
{
    // The text serves the comparisons as well as the messages; no name looked for contains '?', so
    // a replaced byte cannot cause a false match.
    QString name;
    for (int i = 0; i < 4; ++i)
        name += (p[i] >= 0x20 && p[i] < 0x7F) ? QChar(p[i]) : QChar('?');
    return name;
}

double exactRate(quint32 stored)
{
    // A stored 39062 or 39063 is 0.5 away from 39062.5 and gives that entry; a rate with no entry
    // less than 1 Hz away is kept as stored.
    for (double r : sampleRateList)
        if (std::abs(double(stored) - r) < 1.0)
            return r;
    return stored;
}

double sample(const char* at)
{
    const auto* b = reinterpret_cast<const unsigned char*>(at);
    // The three little-endian bytes fill the top of a 32-bit word, so the shift back down by 8
    // extends the sign: 00 00 80 becomes -8388608, thus -1.0, and FF FF 7F becomes 8388607.
    const qint32 v = qint32(quint32(b[0]) << 8 | quint32(b[1]) << 16 | quint32(b[2]) << 24) >> 8;
    return v / 8388608.0;
}
} // namespace

bool parseIqRecording(const QByteArray& bytes, std::vector<COMPLEX>& iq, double& rate, QString& error)
{
    // Samples are added only just before the successful return, so iq is empty after any failure;
    // rate may already have been set by then.
    iq.clear();
    const char* const base = bytes.constData();
    const qint64 total = bytes.size();
    if (total < kRiffHeader || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") {
        error = QStringLiteral("not a WAVE file (no RIFF/WAVE header)");
        return false;
    }
    // All positions in 64 bits: a chunk size is any 32-bit number the file holds.
    bool haveFormat = false;
    bool ownLayout = false;
    // The pad byte can carry pos one past the end; the signed difference is then negative and the
    // loop ends.
    for (qint64 pos = kRiffHeader; total - pos >= kChunkHeader;) {
        const QString name = chunkName(base + pos);
        qint64 size = qFromLittleEndian<quint32>(base + pos + 4);
        qint64 body = pos + kChunkHeader;
        if (ownLayout && name == QLatin1String("data")) {
            // The recorder's own layout: its data tag carries no size, the samples follow
            // at once and the RIFF size counts them plus 100.
            const qint64 riffSize = qFromLittleEndian<quint32>(base + 4);
            if (riffSize < kOwnRiffExtra) {
                error = QStringLiteral("RIFF size %1 of the own layout is below its %2 header bytes")
                            .arg(riffSize)
                            .arg(kOwnRiffExtra);
                return false;
            }
            size = riffSize - kOwnRiffExtra;
            body = pos + 4;
        }
        // Nothing below reads a chunk's body before this check; body is at most total here, so the
        // difference is never negative.
        if (size > total - body) {
            error = QStringLiteral(
                "chunk \"%1\" at byte %2 claims %3 bytes, but the file ends %4 bytes after its header")
                        .arg(name)
                        .arg(pos)
                        .arg(size)
                        .arg(total - body);
            return false;
        }
        const char* const p = base + body;
        if (name == QLatin1String("fmt ")) {
            if (size < kFormatBytes) {
                error = QStringLiteral("format chunk of %1 bytes, at least 16 expected").arg(size);
                return false;
            }
            const quint16 tag = qFromLittleEndian<quint16>(p);
            const quint16 channels = qFromLittleEndian<quint16>(p + 2);
            const quint32 stored = qFromLittleEndian<quint32>(p + 4);
            const quint16 bits = qFromLittleEndian<quint16>(p + 14);
            if ((tag != kPcm && tag != kExtensible) || channels != 2 || bits != 24 || stored == 0) {
                error = QStringLiteral(
                    "expected 24-bit stereo PCM, found format %1 with %2 bits, %3 channels at %4 Hz")
                            .arg(tag)
                            .arg(bits)
                            .arg(channels)
                            .arg(stored);
                return false;
            }
            rate = exactRate(stored);
            haveFormat = true;
        } else if (name == QLatin1String("data")) {
            // The data branch returns at once, so a format chunk placed later would never be seen.
            if (!haveFormat) {
                error = QStringLiteral("the data chunk comes before any format chunk");
                return false;
            }
            if (size < kFrameBytes) {
                error = QStringLiteral("no samples: the data chunk holds %1 bytes").arg(size);
                return false;
            }
            // A last pair cut short is left out; the writer only ever writes whole pairs.
            iq.reserve(std::size_t(size / kFrameBytes));
            // With 20 bytes, at takes 0, 6 and 12, giving three pairs.
            for (qint64 at = 0; at + kFrameBytes <= size; at += kFrameBytes)
                iq.push_back(COMPLEX { sample(p + at), sample(p + at + 3) });
            return true;
        }
        if (name == QLatin1String("orvx"))
            ownLayout = true;
        // Chunks start at even offsets, so a body of 5 bytes takes up 6.
        pos = body + size + (size & 1);
    }
    error = QStringLiteral("no data chunk");
    return false;
}

bool readIqRecording(const QString& path, std::vector<COMPLEX>& iq, double& rate, QString& error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot open %1: %2").arg(path, f.errorString());
        return false;
    }
    if (!parseIqRecording(f.readAll(), iq, rate, error)) {
        error = path + QStringLiteral(": ") + error;
        return false;
    }
    return true;
}

double fullScaleShare(const std::vector<COMPLEX>& iq)
{
    // An empty recording would otherwise divide zero by zero.
    if (iq.empty())
        return 0.0;
    // A pair counts once even when both parts are at the limit. Both sides are exact multiples of
    // 1/8388608, so the comparison needs no tolerance.
    const auto clipped = std::count_if(iq.begin(), iq.end(),
        [](const COMPLEX& s) { return std::abs(s.re) >= kFullScale || std::abs(s.im) >= kFullScale; });
    return double(clipped) / double(iq.size());
}
} // namespace zvbench
