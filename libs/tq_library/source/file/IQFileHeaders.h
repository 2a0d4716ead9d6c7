#pragma once
#include <cstdint>

// On-disk records of an IQ recording. Every field is little-endian and the records are
// written byte for byte, so they are packed and their sizes are checked below.

namespace tq {
namespace file {

#pragma pack(push, 1)

// Local wall-clock time, field for field as the recording tools of the other SDR
// programs store it; day of the week runs 1 = Monday .. 7 = Sunday.
struct SystemTime
{
    std::uint16_t year;
    std::uint16_t month;
    std::uint16_t dayOfWeek;
    std::uint16_t day;
    std::uint16_t hour;
    std::uint16_t minute;
    std::uint16_t second;
    std::uint16_t milliseconds;
};

// RIFF/WAVE preamble and format chunk; the last two fields are the tag and size of the
// chunk that follows (the extra header chunk, or "data" in the plain layout).
struct WaveHeader
{
    char riffTag[4];
    std::uint32_t riffSize;
    char waveTag[4];
    char fmtTag[4];
    std::uint32_t fmtSize;
    std::uint16_t audioFormat;
    std::uint16_t channels;
    std::uint32_t sampleRate;
    std::uint32_t byteRate;
    std::uint16_t blockAlign;
    std::uint16_t bitsPerSample;
    char nextTag[4];
    std::uint32_t nextSize;
};

// Body of the "orvx" chunk of the own layout.
struct OrvxHeader
{
    std::uint32_t version;
    SystemTime startTime;
    SystemTime stopTime;
    std::uint32_t reserved;
    double frequency;
    double sampleRate;
    double preamp;
};

// Body of the "auxi" chunk read by HDSDR-style tools.
struct WinradHeader
{
    SystemTime startTime;
    SystemTime stopTime;
    std::uint32_t centerFrequency;
    std::uint8_t unused[128];
};

#pragma pack(pop)

static_assert(sizeof(SystemTime) == 16, "SystemTime is eight u16");
static_assert(sizeof(WaveHeader) == 44, "WAVE header is 44 bytes");
static_assert(sizeof(OrvxHeader) == 64, "orvx chunk body is 64 bytes");
static_assert(sizeof(WinradHeader) == 164, "auxi chunk body is 164 bytes");

} // namespace file
} // namespace tq
