/*
 * Fronts an LmsPredictor that holds the sample line, the weights and the tap settings; the only
 * state kept here is the on/off flag that process checks before running it.
 */
#include "Dsp/Anf.h"

#include "Dsp/LmsPredictor.h"

Anf::Anf()
    : m_lms(std::make_unique<LmsPredictor>(LmsPredictor::Guard::MaxFloor))
{
}

Anf::~Anf() = default;

void Anf::setEnable(bool on)
{
    // The restart happens even when the flag already has this value.
    m_enable = on;
    m_lms->clear();
}

void Anf::clear()
{
    m_lms->clear();
}

void Anf::setDelay(int delay)
{
    // A new delay also zeroes the weights and the line, because the predictor sets its taps again.
    m_lms->setDelay(delay);
}

void Anf::setTaps(int taps)
{
    m_lms->setTaps(taps);
}

void Anf::setRate(double rate)
{
    m_lms->setRate(rate);
}

void Anf::setLeak(double leak)
{
    m_lms->setLeak(leak);
}

int Anf::taps() const
{
    return m_lms->taps();
}

int Anf::delay() const
{
    return m_lms->delay();
}

COMPLEX Anf::Cmul(COMPLEX& a, COMPLEX& b)
{
    return complexProduct(a, b);
}

void Anf::process(COMPLEX* block, int n)
{
    if (!m_enable || !block || n <= 0)
        return;
    m_lms->run(block, n, true);
}
