#include "CrcTable.h"

namespace crc {

namespace {
// Slice k, entry i: the register after byte i and then k zero bytes went through. Eight bytes
// then take eight independent look-ups instead of a chain of eight.
using Slices = std::array<std::array<quint32, 256>, 8>;

constexpr Slices makeSlices()
{
    Slices s{};
    s[0] = CrcTable;
    for (std::size_t k = 1; k < s.size(); ++k)
        for (std::size_t i = 0; i < 256; ++i)
            s[k][i] = (s[k - 1][i] >> 8) ^ CrcTable[s[k - 1][i] & 0xFFu];
    return s;
}

constexpr Slices kSlices = makeSlices();

constexpr quint32 word(const uchar* p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}
} // namespace

quint32 crc32(const void* data, quint64 length)
{
    const auto* p = static_cast<const uchar*>(data);
    quint32 reg = 0xFFFFFFFFu;
    // Eight bytes a round: a firmware image is half a megabyte.
    quint64 i = 0;
    for (; length - i >= 8; i += 8) {
        const quint32 low = reg ^ word(p + i);
        const quint32 high = word(p + i + 4);
        reg = kSlices[7][low & 0xFFu] ^ kSlices[6][(low >> 8) & 0xFFu] ^ kSlices[5][(low >> 16) & 0xFFu]
            ^ kSlices[4][low >> 24] ^ kSlices[3][high & 0xFFu] ^ kSlices[2][(high >> 8) & 0xFFu]
            ^ kSlices[1][(high >> 16) & 0xFFu] ^ kSlices[0][high >> 24];
    }
    for (; i < length; ++i)
        reg = CrcTable[(reg ^ p[i]) & 0xFFu] ^ (reg >> 8);
    return reg ^ 0xFFFFFFFFu;
}

namespace {
// Shifting one zero byte through the register is linear over GF(2): column j of this 32 x 32
// matrix is what the byte does to a register holding only bit j. Squaring it gives the
// operator for twice as many zeros; entry k is the one for 2^k zero bytes.
using Operator = std::array<quint32, 32>;

constexpr quint32 apply(const Operator& m, quint32 reg)
{
    quint32 out = 0;
    for (int j = 0; j < 32; ++j)
        if (reg & (quint32(1) << j))
            out ^= m[std::size_t(j)];
    return out;
}

constexpr std::array<Operator, 40> makeZeroOperators()
{
    std::array<Operator, 40> ops{};
    for (int j = 0; j < 32; ++j) {
        const quint32 reg = quint32(1) << j;
        ops[0][std::size_t(j)] = CrcTable[reg & 0xFFu] ^ (reg >> 8);
    }
    for (std::size_t k = 1; k < ops.size(); ++k)
        for (std::size_t j = 0; j < 32; ++j)
            ops[k][j] = apply(ops[k - 1], ops[k - 1][j]);
    return ops;
}

constexpr std::array<Operator, 40> kZeroOperators = makeZeroOperators();
} // namespace

quint32 crc32AppendZeros(quint32 crc, quint64 zeros)
{
    quint32 reg = crc ^ 0xFFFFFFFFu;
    for (std::size_t k = 0; zeros != 0 && k < kZeroOperators.size(); ++k, zeros >>= 1)
        if (zeros & 1u)
            reg = apply(kZeroOperators[k], reg);
    return reg ^ 0xFFFFFFFFu;
}

quint32 crc32(const QByteArray& data)
{
    return crc32(data.constData(), static_cast<quint64>(data.size()));
}

} // namespace crc
