#pragma once
#include <cstdint>

#include "Dsp/blocks/DspTypes.h"
#include "vector/Types.h"

// FM discriminator on the vector layer's 16-bit demodulator; parts are scaled by 32767 and
// saturated, the result is the phase step per sample (pi is 1) times 4 in both parts.
class orvxDemodFM
{
public:
    static constexpr unsigned kCapacity = 4096;

    orvxDemodFM();
    ~orvxDemodFM();
    orvxDemodFM(const orvxDemodFM&) = delete;
    orvxDemodFM& operator=(const orvxDemodFM&) = delete;

    // The next block's first sample is taken against a previous point of zero.
    void clear();
    // False for a null or empty block or one longer than kCapacity.
    bool process(COMPLEX* block, unsigned n);

private:
    std::int16_t* m_re = nullptr;
    std::int16_t* m_im = nullptr;
    std::int16_t* m_out = nullptr;
    tqv::c16* m_state = nullptr;
};
