/*
 * Expands a key into the 44 round keys of RC6 by mixing two word tables, one filled from constants
 * and one from the key, and supplies the fixed test key.
 */
#include "BootKeySchedule.h"

#include <algorithm>

namespace zvsim {

Rc6RoundKeys rc6KeySchedule(const Bytes& key)
{
    constexpr std::uint32_t P32 = 0xB7E15163u;
    constexpr std::uint32_t Q32 = 0x9E3779B9u;
    const auto rotl = [](std::uint32_t v, std::uint32_t n) {
        n &= 31u;
        return n ? (v << n) | (v >> (32u - n)) : v;
    };
    // The key's bytes as little-endian words, at least one.
    const std::size_t c = key.empty() ? 1 : (key.size() + 3) / 4;
    std::vector<std::uint32_t> L(c, 0);
    // Going from the last byte down leaves the first byte lowest: 01 23 45 67 becomes 0x67452301.
    for (std::size_t i = key.size(); i-- > 0;)
        L[i / 4] = (L[i / 4] << 8) + key[i];
    Rc6RoundKeys S{};
    S[0] = P32;
    for (std::size_t i = 1; i < S.size(); ++i)
        S[i] = S[i - 1] + Q32;
    std::uint32_t A = 0, B = 0;
    std::size_t i = 0, j = 0;
    // For a 16-byte key, 3 * max(4, 44) = 132 steps: three passes over S and 33 over L.
    const std::size_t rounds = 3 * std::max(c, S.size());
    for (std::size_t s = 0; s < rounds; ++s) {
        A = S[i] = rotl(S[i] + A + B, 3);
        B = L[j] = rotl(L[j] + A + B, A + B);
        i = (i + 1) % S.size();
        j = (j + 1) % c;
    }
    return S;
}

const Bytes& rc6TestKey()
{
    static const Bytes key = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
        0x01, 0x12, 0x23, 0x34, 0x45, 0x56, 0x67, 0x78};
    return key;
}

} // namespace zvsim
