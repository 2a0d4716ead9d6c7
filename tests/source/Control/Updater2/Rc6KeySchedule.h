/*
 * Expands a key into the 44 words that 20 rounds of RC6 use, two per round and four for whitening,
 * by mixing the key words into a table of constants.
 */
#pragma once
// The published RC6-32/20 key schedule, for tests only: the plug-in never expands a key, it
// carries the round keys themselves.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace rc6test {

inline std::array<std::uint32_t, 44> keySchedule(const std::vector<std::uint8_t>& key)
{
    constexpr std::uint32_t P32 = 0xB7E15163u;
    constexpr std::uint32_t Q32 = 0x9E3779B9u;
    const auto rotl = [](std::uint32_t v, std::uint32_t n) {
        n &= 31u;
        // A shift by 32 would be undefined, so a rotation by zero returns the word itself.
        return n ? (v << n) | (v >> (32u - n)) : v;
    };
    const std::size_t c = key.empty() ? 1 : (key.size() + 3) / 4;
    std::vector<std::uint32_t> L(c, 0);
    // Going from the last byte to the first packs words little-endian: 01 23 45 67 becomes
    // 0x67452301.
    for (std::size_t i = key.size(); i-- > 0;)
        L[i / 4] = (L[i / 4] << 8) + key[i];
    std::array<std::uint32_t, 44> S{};
    S[0] = P32;
    for (std::size_t i = 1; i < S.size(); ++i)
        S[i] = S[i - 1] + Q32;
    std::uint32_t A = 0, B = 0;
    std::size_t i = 0, j = 0;
    // Three passes over the longer array; a 16-byte key has 4 words, giving 3 * 44 = 132 steps.
    const std::size_t v = 3 * std::max<std::size_t>(c, S.size());
    for (std::size_t s = 0; s < v; ++s) {
        A = S[i] = rotl(S[i] + A + B, 3);
        B = L[j] = rotl(L[j] + A + B, A + B);
        i = (i + 1) % S.size();
        j = (j + 1) % c;
    }
    return S;
}

} // namespace rc6test
