#include "Dsp/blocks/demod/orvxDemodCW.h"

#include <algorithm>
#include <cmath>

#include "vector/tqv.h"

orvxDemodCW::orvxDemodCW()
    : m_tone(tqv::malloc_64fc(kCapacity))
{
}

orvxDemodCW::~orvxDemodCW()
{
    tqv::free(m_tone);
}

void orvxDemodCW::setToneFreq(double f)
{
    // The tone generator takes [0, 1) only; a value outside would leave the last block's tone
    // in the buffer, so any input is wrapped instead of refused. Non-finite values mean 0.
    if (!std::isfinite(f))
        f = 0.0;
    double wrapped = f - std::floor(f);
    if (wrapped >= 1.0) // f slightly below an integer rounds up to 1
        wrapped = 0.0;
    m_freq = wrapped;
}

void orvxDemodCW::process(COMPLEX* block, unsigned n)
{
    if (!block)
        return;
    for (unsigned done = 0; done < n;) {
        const int len = static_cast<int>(std::min(n - done, kCapacity));
        tqv::tone_64fc(m_tone, len, 1.0, m_freq, &m_phase, tqv::HintAccurate);
        tqv::mul_64fc_I(m_tone, block + done, len);
        done += static_cast<unsigned>(len);
    }
}
