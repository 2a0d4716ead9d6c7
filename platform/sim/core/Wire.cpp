/*
 * Packs and unpacks the simulator's datagrams: integers at byte offsets, a command header built on
 * them, hex text both ways, and a checksum. Reads past the end give 0 and writes past the end grow
 * the buffer, so callers must check sizes themselves where a short datagram matters.
 */
#include "Wire.h"

#include <cstdlib>

namespace zvsim {

std::uint16_t getLe16(const Bytes& b, std::size_t at)
{
    if (at + 2 > b.size())
        return 0;
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t getLe32(const Bytes& b, std::size_t at)
{
    if (at + 4 > b.size())
        return 0;
    // Widened before shifting, since a top byte of 0x80 or more shifted by 24 would overflow a
    // signed int.
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8)
        | (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

void putLe16(Bytes& b, std::size_t at, std::uint16_t v)
{
    if (at + 2 > b.size())
        b.resize(at + 2);
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void putLe32(Bytes& b, std::size_t at, std::uint32_t v)
{
    if (at + 4 > b.size())
        b.resize(at + 4);
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void putBe32(Bytes& b, std::size_t at, std::uint32_t v)
{
    if (at + 4 > b.size())
        b.resize(at + 4);
    // Highest byte first: 0x11223344 is stored as 11 22 33 44.
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
}

void appendHex(std::string& out, const Bytes& bytes)
{
    // Written through a pointer into room made once: a capture's answer is megabytes of these,
    // built on the loop that also streams, and a sanitizer makes every checked push dear.
    static constexpr char digits[] = "0123456789abcdef";
    // Taken before the resize, so the digits follow whatever out already holds.
    const std::size_t at = out.size();
    out.resize(at + 2 * bytes.size());
    char* to = out.data() + at;
    for (std::uint8_t b : bytes) {
        *to++ = digits[b >> 4];
        *to++ = digits[b & 15];
    }
}

std::string hex(const Bytes& bytes)
{
    std::string s;
    s.reserve(bytes.size() * 2);
    appendHex(s, bytes);
    return s;
}

namespace {
int nibble(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    // Uppercase digits end up here too, so fromHex refuses them.
    return -1;
}
}

bool parseNumber(const std::string& text, long& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    // Base 0 reads 0x10 as 16 and 010 as 8. out is written even when trailing text such as "12x"
    // makes the result false.
    out = std::strtol(text.c_str(), &end, 0);
    return end && *end == '\0';
}

bool fromHex(const std::string& text, std::size_t at, Bytes& out)
{
    out.clear();
    // The range test comes first because the unsigned subtraction would wrap. Nothing left after
    // at is a valid, empty result.
    if (at > text.size() || (text.size() - at) % 2)
        return false;
    for (std::size_t i = at; i < text.size(); i += 2) {
        const int hi = nibble(text[i]);
        const int lo = nibble(text[i + 1]);
        // Bytes decoded before the bad digit stay in out.
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return true;
}

bool CommandHeader::parse(const Bytes& d, CommandHeader& out)
{
    if (d.size() < kSize)
        return false;
    out.signature = getLe16(d, 0);
    out.code = getLe16(d, 2);
    out.length = getLe16(d, 4);
    out.argument = getLe32(d, 6);
    out.word10 = getLe32(d, 10);
    out.word14 = getLe32(d, 14);
    return true;
}

// The length field is written as set, not derived from payloadSize; the payload starts as zeros.
Bytes CommandHeader::build(std::size_t payloadSize) const
{
    Bytes d(kSize + payloadSize, 0);
    putLe16(d, 0, signature);
    putLe16(d, 2, code);
    putLe16(d, 4, length);
    putLe32(d, 6, argument);
    putLe32(d, 10, word10);
    putLe32(d, 14, word14);
    return d;
}

std::uint64_t payloadSum(const std::uint8_t* data, std::size_t size)
{
    std::uint64_t h = 14695981039346656037ull;
    for (std::size_t i = 0; i < size; ++i) {
        // FNV-1a order: xor, then multiply modulo 2^64. Swapping them changes the sums.
        h ^= data[i];
        h *= 1099511628211ull;
    }
    return h;
}

} // namespace zvsim
