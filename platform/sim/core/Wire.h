#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zvsim {

using Bytes = std::vector<std::uint8_t>;

// Little-endian field access; reads past the end yield 0 so a short datagram never reads
// beyond its buffer.
std::uint16_t getLe16(const Bytes& b, std::size_t at);
std::uint32_t getLe32(const Bytes& b, std::size_t at);
void putLe16(Bytes& b, std::size_t at, std::uint16_t v);
void putLe32(Bytes& b, std::size_t at, std::uint32_t v);
void putBe32(Bytes& b, std::size_t at, std::uint32_t v);

// Bytes on the control channel's text lines: two lower-case hex digits each.
std::string hex(const Bytes& bytes);
// The same digits, added to the end of out.
void appendHex(std::string& out, const Bytes& bytes);
// A whole word as a number (decimal, 0x hex or 0 octal prefix); false on anything left over.
bool parseNumber(const std::string& text, long& out);
// The bytes of text's hex digits from position at; false on a stray character or an odd count.
bool fromHex(const std::string& text, std::size_t at, Bytes& out);

// A 64-bit FNV-1a sum of a byte run: what the stream side keeps of each receive payload it
// sent, so a test can find a recording's chunks among them without the payloads themselves.
std::uint64_t payloadSum(const std::uint8_t* data, std::size_t size);

// The 18-byte header that opens every datagram of the command protocol.
struct CommandHeader
{
    static constexpr std::size_t kSize = 18;
    std::uint16_t signature = 0;
    std::uint16_t code = 0;
    std::uint16_t length = 0;
    std::uint32_t argument = 0;
    std::uint32_t word10 = 0; // status in replies
    std::uint32_t word14 = 0;

    static bool parse(const Bytes& datagram, CommandHeader& out);
    // A datagram of kSize + payloadSize bytes with this header and a zero payload.
    Bytes build(std::size_t payloadSize) const;
};

namespace sig {
constexpr std::uint16_t kApplication = 0xFF32;
constexpr std::uint16_t kBootLoader = 0xFF31;
constexpr std::uint16_t kBootProbe = 0xFF00;
}

} // namespace zvsim
