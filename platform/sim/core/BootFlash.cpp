#include "BootFlash.h"

#include <algorithm>

#include "BootKeySchedule.h"

namespace zvsim {

namespace {
constexpr int kRounds = 20;

// Worked out from the key by the published schedule, never read from the plug-in's table: a
// wrong word in that table deciphers wrong here, as it would in the transceiver.
const Rc6RoundKeys& roundKeys()
{
    static const Rc6RoundKeys keys = rc6KeySchedule(rc6TestKey());
    return keys;
}

std::uint32_t rotateRight(std::uint32_t v, std::uint32_t n)
{
    n &= 31u;
    return n == 0 ? v : (v >> n) | (v << (32u - n));
}

std::uint32_t rotateLeft(std::uint32_t v, std::uint32_t n)
{
    return rotateRight(v, 32u - (n & 31u));
}

std::uint32_t le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void putLe32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
}

BootFlash::BootFlash() : m_bytes(kSize, 0xFF) {}

void BootFlash::erase()
{
    std::fill(m_bytes.begin(), m_bytes.end(), 0xFF);
}

void BootFlash::decipherBlock(const std::uint8_t* in, std::uint8_t* out)
{
    const Rc6RoundKeys& S = roundKeys();
    std::uint32_t w[4] = {le32(in), le32(in + 4), le32(in + 8), le32(in + 12)};
    w[2] -= S[2 * kRounds + 3];
    w[0] -= S[2 * kRounds + 2];
    for (int i = kRounds; i >= 1; --i) {
        // Undo the rotation of the words first: (a, b, c, d) <- (d, a, b, c).
        std::rotate(w, w + 3, w + 4);
        const std::uint32_t u = rotateLeft(w[3] * (2 * w[3] + 1), 5);
        const std::uint32_t t = rotateLeft(w[1] * (2 * w[1] + 1), 5);
        w[2] = rotateRight(w[2] - S[2 * i + 1], t) ^ u;
        w[0] = rotateRight(w[0] - S[2 * i], u) ^ t;
    }
    w[3] -= S[1];
    w[1] -= S[0];
    for (int i = 0; i < 4; ++i)
        putLe32(out + 4 * i, w[i]);
}

bool BootFlash::write(std::uint32_t offset, const std::uint8_t* enciphered, std::size_t length)
{
    if (length % 16 != 0 || offset > kSize || length > kSize - offset)
        return false;
    for (std::size_t i = 0; i < length; i += 16)
        decipherBlock(enciphered + i, m_bytes.data() + offset + i);
    return true;
}

std::uint32_t BootFlash::crc32(const std::uint8_t* data, std::size_t length)
{
    // Bit by bit: slower than a table and plainly the reflected 0xEDB88320 polynomial.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

bool BootFlash::crcValid() const
{
    return crc32(m_bytes.data(), kSize - 4) == le32(m_bytes.data() + kSize - 4);
}

Bytes BootFlash::read(std::size_t offset, std::size_t length) const
{
    if (offset > kSize)
        return {};
    length = std::min(length, kSize - offset);
    return Bytes(m_bytes.begin() + static_cast<std::ptrdiff_t>(offset),
        m_bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
}

} // namespace zvsim
