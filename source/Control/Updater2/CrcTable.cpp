#include "CrcTable.h"

namespace crc {

quint32 crc32(const void* data, quint64 length)
{
    const auto* p = static_cast<const uchar*>(data);
    quint32 reg = 0xFFFFFFFFu;
    for (quint64 i = 0; i < length; ++i)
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
