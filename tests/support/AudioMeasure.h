#pragma once
// Measurements of demodulated audio (a real signal in one part of a complex block) and
// generators of modulated test IQ with seeded noise.
//
// - realSinadDb: power of the part (after removing its mean) over the power left after
//   removing the fitted tone a cos + b sin at freq and the mean.
// - amSignal: (1 + depth cos(2 pi fm k)) e^{j(2 pi offset k + phase)} plus complex Gaussian
//   noise of the given rms per part.
// - fmSignal: amplitude e^{j phi}, phi' = 2 pi (offset + deviation cos(2 pi fm k)), plus noise.
// - StereoMultiplex: a broadcast multiplex, sum and difference of a tone at 45 % each and the
//   19 kHz pilot, frequency-modulated at 75 kHz onto IQ at `rate`, the carrier
//   `carrierOffsetHz` off tune; next(n) continues where the last call ended.
#include <vector>

#include "support/DspMeasure.h"

namespace zvtest
{

double realSinadDb(const Cplx* x, int n, double freq, bool imaginaryPart = false);
std::vector<Cplx> amSignal(int n, double fm, double depth, double offset, double noiseRms, unsigned seed,
    double phase = 0.3);
std::vector<Cplx> fmSignal(int n, double fm, double deviation, double offset, double amplitude, double noiseRms,
    unsigned seed);

struct StereoMultiplex {
    double rate = 312500;
    double toneHz = 1000;
    double left = 1.0; // amplitude of the tone on the left
    double right = 0.0; // amplitude of the tone on the right
    double leftDc = 0.0; // a constant added to the left
    double pilot = 0.1; // of the deviation
    double pilotOffsetHz = 0;
    double carrierOffsetHz = 0;
    double phase = 0;
    long k = 0;

    std::vector<Cplx> next(std::size_t n);
};

} // namespace zvtest
