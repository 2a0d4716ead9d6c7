#pragma once
// The documented design formulas of the DSP blocks, written out plainly so that tests can
// compare a block's impulse response or coefficients with them (never with the block's own
// tables).
//
// - blackmanNuttall: the Blackman-Nuttall window value at n of N points, divided by its
//   gain constant as the window table holds it.
// - fastFirTaps: the kernel taps of the fast-convolution filters before normalisation,
//   multiplied by the Blackman-Nuttall window: the complex band-pass between a and b (also
//   the band kernel of the FFT equaliser, unwindowed, with windowed = false), the low-pass,
//   high-pass and band-stop kinds at f1 (f2).
// - fitScale: the least-squares factor c of y ~ c h, and the largest deviation of y from c h
//   relative to the largest |c h|.
#include <vector>

#include "support/DspMeasure.h"

namespace zvtest
{

enum class FirKind { LowPass, HighPass, BandPass, BandStop };

double blackmanNuttall(int n, int N);
std::vector<Cplx> fastFirTaps(FirKind kind, double f1, double f2, int taps, bool windowed = true);

struct ScaleFit {
    Cplx scale;
    double worst; // relative to the largest |c h|
};
ScaleFit fitScale(const Cplx* y, const Cplx* h, int n);

} // namespace zvtest
