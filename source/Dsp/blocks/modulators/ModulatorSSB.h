#pragma once
#include <memory>

#include "Dsp/blocks/DspTypes.h"

class orvxFastFir;

// Sideband modulator: a complex band-pass whose pass band lies on one side of zero (one
// sideband) or on both (DSB). Edges are normalised to the rate. Not designed until a setter
// runs.
class ModulatorSSB
{
public:
    ModulatorSSB();
    ~ModulatorSSB();
    ModulatorSSB(const ModulatorSSB&) = delete;
    ModulatorSSB& operator=(const ModulatorSSB&) = delete;

    void setTaps(int n);
    void setBandwidth(double low, double high);
    void setBandwidth(double low, double high, unsigned n);
    void clear();
    bool process(COMPLEX* block, unsigned n);

    // The current design, for a filter designed beside this one.
    int taps() const { return m_taps; }
    double lowEdge() const { return m_low; }
    double highEdge() const { return m_high; }
    // Takes filter, designed elsewhere for these edges and taps, in place of the current
    // one, which comes back in filter (orvxFastFir::exchange).
    void adopt(std::unique_ptr<orvxFastFir>& filter, double low, double high, int taps);

private:
    void design();

    int m_taps = 1537;
    std::unique_ptr<orvxFastFir> m_filter;
    double m_low = 0.000256;
    double m_high = 0.0768;
};

// Kept for the DSB mode's name; DSB is a ModulatorSSB with a symmetric band.
class ModulatorDSB
{
public:
    ModulatorDSB() {}
    ModulatorDSB(const ModulatorDSB&) {}
};
