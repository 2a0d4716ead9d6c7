#pragma once
#include <vector>

#include "Dsp/blocks/DspTypes.h"

// Controlled-envelope clipper: limits the envelope of an analytic signal to the threshold,
// keeps its phase, and returns the real part in both parts scaled so the threshold is full
// scale. Disabled, it only copies the real part into the imaginary one.
class Cessb
{
public:
    Cessb();

    // Grows its buffers when n differs from the last block length; allocates nothing else.
    bool process(COMPLEX* block, int n);

    double threshold = 1.0;
    bool enable = true;

private:
    std::vector<double> m_magnitudes;
    std::vector<double> m_clipped;
    std::vector<double> m_phases;
};
