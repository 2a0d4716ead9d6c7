#pragma once
#include <memory>

#include "Dsp/blocks/DspTypes.h"

class orvxFastFir;

// AM: the audio band-limited symmetrically about zero, then a carrier of 0.5 in each part
// modulated by m: every part becomes (1 + m a) / 2.
class ModulatorAM
{
public:
    ModulatorAM();
    ~ModulatorAM();
    ModulatorAM(const ModulatorAM&) = delete;
    ModulatorAM& operator=(const ModulatorAM&) = delete;

    void setTaps(int n);
    void setBandwidth(double low, double high);
    void setModulateIndex(double m) { m_index = m; }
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

    double m_index = 0.9;
    int m_taps = 1537;
    double m_low = -0.0768;
    double m_high = 0.0768;
    std::unique_ptr<orvxFastFir> m_filter;
};
