#pragma once
#include <utility>

#include "Dsp/blocks/DspTypes.h"

// Peak level of a block in dB re full scale, limited to -100..10.
class orvxPeakMeter
{
public:
    static constexpr double kFloor = -100.0;
    static constexpr double kCeiling = 10.0;

    orvxPeakMeter() = default;

    // (dB of the largest |re|, dB of the largest |im|); level becomes the larger. A null
    // block or n below 1 measures nothing: (-100, -100), level unchanged.
    std::pair<double, double> processReal(COMPLEX* data, int n);
    // The same with the magnitude of the complex samples.
    void process(COMPLEX* data, int n);
    double dBm() const { return level; }

private:
    double level = -80.0;
};
