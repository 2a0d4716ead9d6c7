/*
 * Runs the shared predictor in error-output mode while enabled and leaves blocks untouched
 * otherwise.
 */
#include "Dsp/blocks/noise/Anf.h"

Anf::Anf()
    : LmsBlock(LmsPredictor::Guard::MaxFloor)
{
}

void Anf::setEnable(bool on)
{
    m_enable = on;
    m_lms.clear();
}

void Anf::process(COMPLEX* block, int n)
{
    if (!m_enable || !block || n <= 0)
        return;
    m_lms.run(block, n, true);
}
