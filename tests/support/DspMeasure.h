#pragma once
// Measurements for DSP tests: tones in, levels out.
//
// Frequencies are normalised to the sample rate (cycles per sample, negative allowed), as
// the blocks take them. Signals are Tamrel::complex<double> arrays; audio blocks keep left
// in re and right in im.
//
// - complexTone: e^{j(2 pi f k + phase)} times an amplitude.
// - toneLevelDb: level (dB re amplitude 1) of the complex exponential at f in a block,
//   by least squares (the correlation with e^{-j 2 pi f k}); use a block that spans many
//   periods of the distance to any other component, or whole periods.
// - realToneLevelDb: the same for a real signal (one part of the block): least-squares fit
//   of a cos + b sin at f, level of its amplitude.
// - responseDb: level of the frequency response at f of an impulse response (its DTFT).
// - sinadDb: power of the whole block over the power left after removing the fitted
//   complex tone at f.
// - randomBlock: seeded uniform noise in -1..1 on both parts, for differential checks.
// - bitIdentical / maxAbsDiff: compare two outputs exactly or by their largest part error.
// - firstMove: the first index from `from` on at which a trace moves against the value before
//   it: up (+1), down (-1) or either way (0); the trace's size when it never does.
// - stepsToTimeConstant: for a trace that moves like a one-pole from start towards end, with
//   g[first] its first moved value, the steps until it is 1 - 1/e of the way, interpolated
//   between samples: its time constant in samples (-1 when it never gets there).
#include <vector>

#include "buffers/TamrelComplex.h"

namespace zvtest
{

using Cplx = Tamrel::complex<double>;

std::vector<Cplx> complexTone(double freq, int n, double amplitude = 1.0, double phase = 0.0);
double toneLevelDb(const Cplx* x, int n, double freq);
double realToneLevelDb(const Cplx* x, int n, double freq, bool imaginaryPart = false);
double responseDb(const Cplx* h, int n, double freq);
double sinadDb(const Cplx* x, int n, double freq);
double toDb(double amplitude);
std::vector<Cplx> randomBlock(int n, unsigned seed);
bool bitIdentical(const std::vector<Cplx>& a, const std::vector<Cplx>& b);
double maxAbsDiff(const std::vector<Cplx>& a, const std::vector<Cplx>& b);
std::size_t firstMove(const std::vector<double>& g, std::size_t from, int direction = 0);
double stepsToTimeConstant(const std::vector<double>& g, std::size_t first, double start, double end);

} // namespace zvtest
