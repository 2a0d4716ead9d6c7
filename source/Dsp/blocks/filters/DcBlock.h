#pragma once
#include "Dsp/blocks/DspTypes.h"

// One-pole, one-zero high-pass that removes DC from both parts of complex samples.
class DcBlock
{
public:
    explicit DcBlock(double R);

    // Clears the memories; the pole does not depend on the rate.
    bool init(double sampleRate);
    void clear();
    void process(COMPLEX* block, int n);

    double pole() const { return m_R; }

private:
    const double m_R;
    COMPLEX m_x1 { 0, 0 };
    COMPLEX m_y1 { 0, 0 };
};
