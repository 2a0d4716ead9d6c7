/*
 * Builds the voice file's header and words the reason when one read back is unusable. make fills a
 * whole record to be written as raw bytes; on reading, fromBytes copies without judging, and
 * refusal then gives the verdict.
 */
#include "VoiceWaveHeader.h"

#include <cstring>

namespace
{
bool sameTag(const char (&field)[4], const char* tag)
{
    return std::memcmp(field, tag, 4) == 0;
}
} // namespace

VoiceWaveHeader VoiceWaveHeader::make(std::uint32_t rate, std::uint64_t dataBytes)
{
    VoiceWaveHeader h {};
    std::memcpy(h.riff, "RIFF", 4);
    h.riffSize = 8;
    std::memcpy(h.wave, "WAVE", 4);
    std::memcpy(h.fmt, "fmt ", 4);
    h.fmtSize = 16;
    h.formatTag = 1;
    h.channels = 2;
    h.sampleRate = rate;
    h.byteRate = std::uint64_t(rate) * 8;
    h.blockAlign = 4;
    h.bitsPerSample = 32;
    std::memcpy(h.data, "data", 4);
    h.dataSize = dataBytes;
    return h;
}

bool VoiceWaveHeader::fromBytes(const char* bytes, std::size_t size, VoiceWaveHeader& out)
{
    // Null or short input leaves out untouched.
    if (bytes == nullptr || size < kSize)
        return false;
    std::memcpy(&out, bytes, kSize);
    return true;
}

QString VoiceWaveHeader::refusal(std::uint32_t rate) const
{
    struct Tag {
        const char (&field)[4];
        const char* expected;
        int offset;
    };
    const Tag tags[]
        = { { riff, "RIFF", 0 }, { wave, "WAVE", 16 }, { fmt, "fmt ", 20 }, { data, "data", 60 } };
    for (const Tag& t : tags) {
        if (sameTag(t.field, t.expected))
            continue;
        QString found;
        // Bytes outside printable ASCII become escapes, such as \x00 for a zero byte; the quint8
        // cast keeps 0xFF from turning negative.
        for (char c : t.field)
            found += (c >= 0x20 && c < 0x7F)
                ? QString(QLatin1Char(c))
                : QStringLiteral("\\x%1").arg(quint8(c), 2, 16, QLatin1Char('0'));
        // Both strings go in with one call, so a %4 among the found bytes is not itself replaced.
        return QStringLiteral("bytes %1-%2 hold \"%3\", not \"%4\"")
            .arg(t.offset)
            .arg(t.offset + 3)
            .arg(found, QLatin1String(t.expected));
    }
    if (formatTag != 1)
        return QStringLiteral("format tag %1, not 1").arg(formatTag);
    if (sampleRate != rate)
        return QStringLiteral("sample rate %1, not %2").arg(sampleRate).arg(rate);
    // Sizes and channels are not compared, so they cannot cause a refusal.
    return QString();
}
