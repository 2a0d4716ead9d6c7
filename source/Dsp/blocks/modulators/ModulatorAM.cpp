/*
 * Band-limits the audio with a filter, then turns each part into a carrier with modulation; the
 * setters redesign that filter at once.
 */
#include "Dsp/blocks/modulators/ModulatorAM.h"

#include "Dsp/blocks/filters/orvxFastFir.h"

ModulatorAM::ModulatorAM()
    : m_filter(std::make_unique<orvxFastFir>())
{
}

ModulatorAM::~ModulatorAM() = default;

void ModulatorAM::design()
{
    m_filter->init(orvxFastFir::FiterType::BandPass, m_low, m_high, static_cast<unsigned>(m_taps));
}

void ModulatorAM::setTaps(int n)
{
    m_taps = n;
    design();
}

void ModulatorAM::setBandwidth(double low, double high)
{
    m_low = low;
    m_high = high;
    design();
}

void ModulatorAM::adopt(std::unique_ptr<orvxFastFir>& filter, double low, double high, int taps)
{
    // After a failed exchange the old edges and taps stay, so they still describe the filter in
    // use.
    if (!orvxFastFir::exchange(m_filter, filter))
        return;
    m_low = low;
    m_high = high;
    m_taps = taps;
}

void ModulatorAM::clear()
{
    m_filter->clear();
}

bool ModulatorAM::process(COMPLEX* block, unsigned n)
{
    if (block == nullptr || n == 0)
        return true;
    m_filter->process(block, static_cast<int>(n));
    for (unsigned i = 0; i < n; ++i) {
        // With index 0.9, an input of 1 gives 0.95, 0 gives 0.5 and -1 gives 0.05.
        block[i].re = (m_index * block[i].re + 1.0) * 0.5;
        block[i].im = (m_index * block[i].im + 1.0) * 0.5;
    }
    return true;
}
