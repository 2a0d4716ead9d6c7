/*
 * Builds a recording's header and checks one read back: fromBytes only copies raw bytes, so
 * accepts must still judge them.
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
    // Zeroed first, so members not set below go out as zeros.
    VoiceWaveHeader h {};
    std::memcpy(h.riff, "RIFF", 4);
    h.riffSize = 8;
    std::memcpy(h.wave, "WAVE", 4);
    std::memcpy(h.fmt, "fmt ", 4);
    h.fmtSize = 16;
    h.formatTag = 1;
    h.channels = 2;
    h.sampleRate = rate;
    // Widened before multiplying, so a large rate cannot overflow 32 bits.
    h.byteRate = std::uint64_t(rate) * 8;
    h.blockAlign = 4;
    h.bitsPerSample = 32;
    std::memcpy(h.data, "data", 4);
    h.dataSize = dataBytes;
    return h;
}

bool VoiceWaveHeader::fromBytes(const char* bytes, std::size_t size, VoiceWaveHeader& out)
{
    if (bytes == nullptr || size < kSize)
        return false;
    std::memcpy(&out, bytes, kSize);
    return true;
}

bool VoiceWaveHeader::accepts(std::uint32_t rate) const
{
    // dataSize is not compared, so a header counting 0 bytes still passes.
    return sameTag(riff, "RIFF") && sameTag(wave, "WAVE") && sameTag(fmt, "fmt ") && sameTag(data, "data")
        && formatTag == 1 && sampleRate == rate;
}
