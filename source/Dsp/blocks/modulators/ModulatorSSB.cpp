/*
 * Selects the sideband purely by filtering in place; the setters store the edges or taps and
 * redesign the filter from all three values.
 */
#include "Dsp/blocks/modulators/ModulatorSSB.h"

#include "Dsp/blocks/filters/orvxFastFir.h"

ModulatorSSB::ModulatorSSB()
    : m_filter(std::make_unique<orvxFastFir>())
{
}

ModulatorSSB::~ModulatorSSB() = default;

void ModulatorSSB::design()
{
    m_filter->init(orvxFastFir::FiterType::BandPass, m_low, m_high, static_cast<unsigned>(m_taps));
}

void ModulatorSSB::setTaps(int n)
{
    m_taps = n;
    design();
}

void ModulatorSSB::setBandwidth(double low, double high)
{
    m_low = low;
    m_high = high;
    design();
}

// Changes edges and taps with a single design, where the two separate setters would run two.
void ModulatorSSB::setBandwidth(double low, double high, unsigned n)
{
    m_low = low;
    m_high = high;
    m_taps = static_cast<int>(n);
    design();
}

void ModulatorSSB::adopt(std::unique_ptr<orvxFastFir>& filter, double low, double high, int taps)
{
    // If the exchange is refused, the stored values must go on describing the current filter.
    if (!orvxFastFir::exchange(m_filter, filter))
        return;
    m_low = low;
    m_high = high;
    m_taps = taps;
}

void ModulatorSSB::clear()
{
    m_filter->clear();
}

bool ModulatorSSB::process(COMPLEX* block, unsigned n)
{
    if (block == nullptr || n == 0)
        return true;
    m_filter->process(block, static_cast<int>(n));
    return true;
}
