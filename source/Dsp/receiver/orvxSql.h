#pragma once
#include "Dsp/blocks/DspTypes.h"

// Level squelch: silences a block whose level lies more than 3 dB below the threshold.
class orvxSql
{
public:
    orvxSql() = default;

    void setEnable(bool on) { enable = on; }
    bool isEnabled() const { return enable; }
    void setTreshold(double dB) { threshold = dB; }
    double treshold() const { return threshold; }

    // Always true; the block is either left alone or zeroed in place.
    bool process(COMPLEX* data, int n, REAL level);

private:
    bool enable = false;
    double threshold = 0.01;
    int status = 0;
};
