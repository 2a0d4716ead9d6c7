#pragma once
#include "Dsp/blocks/DspTypes.h"

namespace tq::Zavrin2
{

// Transmit test signal: one complex tone, or two of half amplitude each, written over the
// block. The phases carry over blocks, enables and frequency changes, so the tone is
// continuous; they are kept within one turn so hours of running cost no precision.
class orvxTone
{
public:
    void setEnable(bool on) { m_enable = on; }
    bool enable() const { return m_enable; }
    void setEnableTone2(bool on) { m_twoTone = on; }
    void setFreq1(double hz);
    void setFreq2(double hz);
    void process(COMPLEX* block, unsigned n);

private:
    bool m_enable = false;
    bool m_twoTone = true;
    double m_phase1 = 0.0;
    double m_phase2 = 0.0;
    double m_step1 = 0.1608495438637974;
    double m_step2 = 0.17693449825017715;
    double m_rate = 39062.5;
};

} // namespace tq::Zavrin2
