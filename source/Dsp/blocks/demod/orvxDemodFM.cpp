/*
 * Demodulates FM by converting the block to 16-bit parts, running the vector layer's demodulator
 * on them and writing the scaled result back over the block. m_state carries the demodulator's
 * history between calls.
 */
#include "Dsp/blocks/demod/orvxDemodFM.h"

#include <QDebug>
#include <algorithm>

#include "vector/tqv.h"

namespace
{
constexpr double kFullScale = 32767.0;
constexpr double kOutputGain = 4.0;

// Truncated toward zero like the plain conversion, but a part beyond ±1 stays at full scale
// instead of wrapping into the opposite sign.
std::int16_t toQ15(double part)
{
    // 0.5 becomes 16383 and 1.2 becomes 32767. NaN passes through the clamp and fails v == v
    // below, so it turns into 0 rather than an undefined conversion.
    const double v = std::clamp(part * kFullScale, -kFullScale, kFullScale);
    return v == v ? static_cast<std::int16_t>(v) : std::int16_t(0);
}
} // namespace

orvxDemodFM::orvxDemodFM()
    : m_re(tqv::malloc_16s(kCapacity))
    , m_im(tqv::malloc_16s(kCapacity))
    , m_out(tqv::malloc_16s(kCapacity))
    , m_state(tqv::malloc_16sc(kCapacity))
{
    // The demodulator is handed m_state on the first block, so it needs defined contents by then.
    clear();
}

orvxDemodFM::~orvxDemodFM()
{
    tqv::free(m_re);
    tqv::free(m_im);
    tqv::free(m_out);
    tqv::free(m_state);
}

void orvxDemodFM::clear()
{
    std::fill(m_state, m_state + kCapacity, tqv::c16 { 0, 0 });
}

bool orvxDemodFM::process(COMPLEX* block, unsigned n)
{
    if (!block || n == 0 || n > kCapacity) {
        qWarning().noquote().nospace() << "orvxDemodFM::process(" << static_cast<void*>(block) << "," << n
                                       << "): Incorrect input parameters!";
        return false;
    }
    for (unsigned k = 0; k < n; ++k) {
        m_re[k] = toQ15(block[k].re);
        m_im[k] = toQ15(block[k].im);
    }
    const int len = static_cast<int>(n);
    // The output goes to m_out, so a failure here leaves the caller's block as it was.
    const int status = tqv::demodulateFM_16sc(m_re, m_im, m_out, len, m_state);
    if (status != tqv::NoErr) {
        qWarning().noquote().nospace() << "orvxDemodFM::process(" << static_cast<void*>(block) << "," << n
                                       << "): " << tqv::statusText(status);
        return false;
    }
    for (unsigned k = 0; k < n; ++k) {
        // A phase step of a quarter turn is 0.5 of full scale and comes out as about 2.0.
        const double v = kOutputGain * (m_out[k] / kFullScale);
        block[k] = { v, v };
    }
    return true;
}
