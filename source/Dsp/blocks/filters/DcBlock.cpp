/*
 * Filters blocks in place, carrying the last input and output across calls until cleared.
 */
#include "Dsp/blocks/filters/DcBlock.h"

DcBlock::DcBlock(double R)
    : m_R(R)
{
}

bool DcBlock::init(double)
{
    clear();
    return true;
}

void DcBlock::clear()
{
    m_x1 = { 0, 0 };
    m_y1 = { 0, 0 };
}

void DcBlock::process(COMPLEX* block, int n)
{
    if (!block)
        return;
    for (int i = 0; i < n; ++i) {
        // Copied first, because block[i] is overwritten while m_x1 needs the input.
        const COMPLEX x = block[i];
        const COMPLEX y { (x.re - m_x1.re) + m_R * m_y1.re, (x.im - m_x1.im) + m_R * m_y1.im };
        m_x1 = x;
        m_y1 = y;
        block[i] = y;
    }
}
