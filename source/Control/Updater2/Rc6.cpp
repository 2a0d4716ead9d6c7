/*
 * Encrypts and decrypts blocks of four 32-bit words with RC6, using a key table compiled in from
 * an included file. The buffer calls cut the data into blocks, convert the words from and to
 * little-endian and pass each block to the single-block function. Decryption runs the same steps
 * backwards with the same keys.
 */
#include "Rc6.h"

#include <QtEndian>

#include <cstring>

namespace {
// Built with ZV_RC6_ROUND_KEYS_FILE naming the key table (resources/CMakeLists.txt).
#ifndef ZV_RC6_ROUND_KEYS_FILE
#error "ZV_RC6_ROUND_KEYS_FILE must name the RC6 round-key table"
#endif
constexpr quint32 kKeyTable[] = {
#include ZV_RC6_ROUND_KEYS_FILE
};
static_assert(sizeof kKeyTable / sizeof kKeyTable[0] == Rc6::kRoundKeys, "the key table holds 44 round keys");

// The amount counts modulo 32. Amounts come from the data, so 0 can occur, and it is handled apart
// because a shift by 32 bits is undefined for a 32-bit value.
constexpr quint32 rotl(quint32 v, quint32 n)
{
    n &= 31u;
    return n ? (v << n) | (v >> (32u - n)) : v;
}

constexpr quint32 rotr(quint32 v, quint32 n)
{
    n &= 31u;
    return n ? (v >> n) | (v << (32u - n)) : v;
}

// x * (2x + 1) modulo 2^32, rotated left by 5: for x = 1 that is 3 rotated to 96.
constexpr quint32 mix(quint32 x)
{
    return rotl(x * (2u * x + 1u), 5);
}
}

Rc6::Rc6() : m_keys(kKeyTable) {}

Rc6::Rc6(const quint32* roundKeys) : m_keys(roundKeys) {}

const quint32* Rc6::builtInRoundKeys()
{
    return kKeyTable;
}

void Rc6::Rc6BlockEncrypt(const quint32* in, quint32* out) const
{
    const quint32* S = m_keys;
    quint32 a = in[0], b = in[1], c = in[2], d = in[3];
    // The keys are used in order: S[0] and S[1] here, S[2] to S[41] in the 20 rounds, S[42] and
    // S[43] after them.
    b += S[0];
    d += S[1];
    for (int i = 1; i <= kRounds; ++i) {
        const quint32 t = mix(b);
        const quint32 u = mix(d);
        a = rotl(a ^ t, u) + S[2 * i];
        c = rotl(c ^ u, t) + S[2 * i + 1];
        const quint32 first = a;
        a = b;
        b = c;
        c = d;
        d = first;
    }
    a += S[2 * kRounds + 2];
    c += S[2 * kRounds + 3];
    out[0] = a;
    out[1] = b;
    out[2] = c;
    out[3] = d;
}

void Rc6::Rc6BlockDecrypt(const quint32* in, quint32* out) const
{
    const quint32* S = m_keys;
    quint32 a = in[0], b = in[1], c = in[2], d = in[3];
    c -= S[2 * kRounds + 3];
    a -= S[2 * kRounds + 2];
    for (int i = kRounds; i >= 1; --i) {
        // The word rotation is undone first. b and d then hold what the encrypting round fed to
        // mix(), so t and u come out the same.
        const quint32 last = d;
        d = c;
        c = b;
        b = a;
        a = last;
        const quint32 u = mix(d);
        const quint32 t = mix(b);
        c = rotr(c - S[2 * i + 1], t) ^ u;
        a = rotr(a - S[2 * i], u) ^ t;
    }
    d -= S[1];
    b -= S[0];
    out[0] = a;
    out[1] = b;
    out[2] = c;
    out[3] = d;
}

template <typename BlockFn>
void Rc6::buffer(void* out, const void* in, quint32 length, BlockFn fn) const
{
    auto* dst = static_cast<uchar*>(out);
    const auto* src = static_cast<const uchar*>(in);
    while (length >= kBlockBytes) {
        quint32 words[4];
        for (int w = 0; w < 4; ++w)
            words[w] = qFromLittleEndian<quint32>(src + 4 * w);
        (this->*fn)(words, words);
        for (int w = 0; w < 4; ++w)
            qToLittleEndian<quint32>(words[w], dst + 4 * w);
        src += kBlockBytes;
        dst += kBlockBytes;
        length -= kBlockBytes;
    }
    // When working in place, the tail is already where it belongs.
    if (length > 0 && dst != src)
        std::memmove(dst, src, length);
}

void Rc6::Rc6BufferEncrypt(void* out, const void* in, quint32 length) const
{
    buffer(out, in, length, &Rc6::Rc6BlockEncrypt);
}

void Rc6::Rc6BufferDecrypt(void* out, const void* in, quint32 length) const
{
    buffer(out, in, length, &Rc6::Rc6BlockDecrypt);
}
