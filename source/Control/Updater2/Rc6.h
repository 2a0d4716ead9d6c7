#pragma once
#include <QtGlobal>

// RC6-32/20 on 16-byte blocks with fixed round keys: the key schedule never runs here, the
// 44 round keys come from the transceiver's key table. No state besides the key pointer, so
// one instance may serve any number of callers.
class Rc6
{
public:
    static constexpr int kRounds = 20;
    static constexpr int kRoundKeys = 2 * kRounds + 4;
    static constexpr int kBlockBytes = 16;

    // The transceiver's key table.
    Rc6();
    // Another table of kRoundKeys words, which must outlive the cipher.
    explicit Rc6(const quint32* roundKeys);

    // One block of four words; in and out may be the same.
    void Rc6BlockEncrypt(const quint32* in, quint32* out) const;
    void Rc6BlockDecrypt(const quint32* in, quint32* out) const;

    // Whole blocks each on their own (no chaining), words little-endian; a tail shorter than
    // a block is copied unchanged. The output comes first. out may equal in.
    void Rc6BufferEncrypt(void* out, const void* in, quint32 length) const;
    void Rc6BufferDecrypt(void* out, const void* in, quint32 length) const;

    static const quint32* builtInRoundKeys();

private:
    template <typename BlockFn>
    void buffer(void* out, const void* in, quint32 length, BlockFn fn) const;

    const quint32* m_keys;
};
