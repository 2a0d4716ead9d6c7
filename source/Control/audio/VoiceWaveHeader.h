#pragma once
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>

// The voice recorder's private file header: RIFF/WAVE tags, but 8-byte size fields, two
// 4-byte gaps and fixed numbers that do not describe the samples (16 bytes each, two
// little-endian doubles). Only the voice recorder reads it, so it stays byte for byte as
// the recorder has always written it.
struct VoiceWaveHeader {
    char riff[4];
    std::uint32_t reserved1;
    std::uint64_t riffSize;
    char wave[4];
    char fmt[4];
    std::uint64_t fmtSize;
    std::uint16_t formatTag;
    std::uint16_t channels;
    std::uint32_t reserved2;
    std::uint64_t sampleRate;
    std::uint64_t byteRate;
    std::uint16_t blockAlign;
    std::uint16_t bitsPerSample;
    char data[4];
    std::uint64_t dataSize;

    static constexpr std::size_t kSize = 72;
    static constexpr std::size_t kBytesPerSample = 16;

    // The complete header of a file holding dataBytes sample bytes.
    static VoiceWaveHeader make(std::uint32_t rate, std::uint64_t dataBytes);
    // Reads the first kSize bytes; false when fewer are given.
    static bool fromBytes(const char* bytes, std::size_t size, VoiceWaveHeader& out);
    // The reader looks only at the four tags, the format tag and the rate.
    bool accepts(std::uint32_t rate) const { return refusal(rate).isEmpty(); }
    // Why the reader refuses this header, naming the first field that is wrong; empty when
    // it accepts it.
    QString refusal(std::uint32_t rate) const;
};

// The record is written and read as raw bytes on a little-endian machine.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the voice header is stored in host order");
static_assert(sizeof(VoiceWaveHeader) == VoiceWaveHeader::kSize, "voice header is 72 bytes");
static_assert(offsetof(VoiceWaveHeader, reserved1) == 4, "voice header layout");
static_assert(offsetof(VoiceWaveHeader, riffSize) == 8, "voice header layout");
static_assert(offsetof(VoiceWaveHeader, wave) == 16, "voice header layout");
static_assert(offsetof(VoiceWaveHeader, fmt) == 20, "voice header layout");
static_assert(offsetof(VoiceWaveHeader, fmtSize) == 24, "voice header layout");
static_assert(offsetof(VoiceWaveHeader, formatTag) == 32, "voice header layout");
static_assert(offsetof(VoiceWaveHeader, channels) == 34, "voice header layout");
static_assert(offsetof(VoiceWaveHeader, reserved2) == 36, "voice header layout");
static_assert(offsetof(VoiceWaveHeader, sampleRate) == 40, "voice header layout");
static_assert(offsetof(VoiceWaveHeader, byteRate) == 48, "voice header layout");
static_assert(offsetof(VoiceWaveHeader, blockAlign) == 56, "voice header layout");
static_assert(offsetof(VoiceWaveHeader, bitsPerSample) == 58, "voice header layout");
static_assert(offsetof(VoiceWaveHeader, data) == 60, "voice header layout");
static_assert(offsetof(VoiceWaveHeader, dataSize) == 64, "voice header layout");
