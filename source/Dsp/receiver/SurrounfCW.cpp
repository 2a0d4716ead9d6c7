/*
 * Splits CW audio into two neighbouring bands with a pair of filters and writes one to each ear,
 * in place. Each block is copied into two work buffers, filtered there and merged back; pitch,
 * rate and tap setters all go through one shared design step.
 */
#include "SurrounfCW.h"

#include <QDebug>

#include <algorithm>

#include "Dsp/blocks/filters/orvxFastFir.h"
#include "vector/tqv.h"

namespace
{
// The tag this warning has always carried; log readers search for it.
constexpr int kBadInputTag = 86;
} // namespace

SurrounfCW::SurrounfCW()
    : m_low(std::make_unique<FastFirWFM>())
    , m_high(std::make_unique<FastFirWFM>())
    , m_lowBuffer(tqv::malloc_64fc(kBufferSize))
    , m_highBuffer(tqv::malloc_64fc(kBufferSize))
{
    tqv::zero_64fc(m_lowBuffer, kBufferSize);
    tqv::zero_64fc(m_highBuffer, kBufferSize);
    design();
}

SurrounfCW::~SurrounfCW()
{
    tqv::free(m_lowBuffer);
    tqv::free(m_highBuffer);
}

void SurrounfCW::design()
{
    // As a fraction of the rate: 700 Hz at 39062.5 gives 0.01792, so the bands are 0 to 0.01792
    // and 0.01792 to 0.03584.
    const double edge = m_pitch / m_sampleRate;
    const unsigned taps = unsigned(std::max(m_taps, 1));
    m_low->init(0.0, edge, taps);
    m_high->init(edge, 2.0 * edge, taps);
}

void SurrounfCW::clear()
{
    m_low->clear();
    m_high->clear();
}

void SurrounfCW::setTaps(int taps)
{
    m_taps = taps;
    design();
}

void SurrounfCW::setPitch(double hz)
{
    m_pitch = hz;
    design();
}

void SurrounfCW::setSampleRate(double rate)
{
    m_sampleRate = rate;
    design();
    clear();
}

void SurrounfCW::process(COMPLEX* data, int n)
{
    if (data == nullptr || n <= 0) {
        qWarning() << __PRETTY_FUNCTION__ << kBadInputTag << "(" << static_cast<void*>(data) << "," << n
                   << "): Incorrect input parameters!";
        return;
    }
    if (!m_enable)
        return;
    // Swapping changes only which buffer is read for which ear; each filter keeps its band and its
    // state.
    const COMPLEX* left = m_swap ? m_highBuffer : m_lowBuffer;
    const COMPLEX* right = m_swap ? m_lowBuffer : m_highBuffer;
    for (int done = 0; done < n; done += kBufferSize) {
        const int len = std::min(kBufferSize, n - done);
        COMPLEX* block = data + done;
        // Both copies come first, because the merge below overwrites the block.
        tqv::copy_64fc(block, m_lowBuffer, len);
        tqv::copy_64fc(block, m_highBuffer, len);
        m_low->process(m_lowBuffer, unsigned(len));
        m_high->process(m_highBuffer, unsigned(len));
        for (int k = 0; k < len; ++k)
            block[k] = COMPLEX { left[k].re, right[k].re };
    }
}
