#pragma once
#include "vector/Status.h"
#include "vector/Types.h"

namespace tqv {

// IIR low-pass and high-pass design (bilinear transform with pre-warping) and filtering.
//
// freq is the cut-off normalised to the sample rate, strictly inside (0, 0.5); for
// Chebyshev-I it is the edge of the ripple band and ripple (dB, > 0) the pass-band ripple,
// so the pass band lies between -ripple and 0 dB. Butterworth ignores ripple and has unit
// gain at DC (low-pass) or at Nyquist (high-pass).
//
// taps holds iirTapsLen(order) doubles (for the generators and for iirInit_64f): first
// b0..bN and a0..aN (a0 = 1), then the same design as second-order sections. iirInit_64f runs the sections when they match the
// direct form, and the direct form (fine for low orders only) when taps were made by hand.
enum IirType : int { IirButterworth = 0, IirChebyshev1 = 1 };

constexpr int kIirMaxOrder = 12;
constexpr int kIirMaxSections = (kIirMaxOrder + 1) / 2;

constexpr int iirTapsLen(int order) { return 2 * (order + 1) + 1 + 5 * ((order + 1) / 2); }

Status iirGenLowpass_64f(double freq, double ripple, int order, double* taps, IirType type);
Status iirGenHighpass_64f(double freq, double ripple, int order, double* taps, IirType type);

// One filter with its own delay line; plain data, so it needs no allocation.
struct IirState_64f
{
    int order = 0;    // 0: not initialised
    int sections = 0; // > 0: runs as a cascade, else as the direct form
    double sos[kIirMaxSections][5] = {}; // b0 b1 b2 a1 a2
    double sosDelay[kIirMaxSections][2] = {};
    double b[kIirMaxOrder + 1] = {};
    double a[kIirMaxOrder + 1] = {};
    double delay[kIirMaxOrder + 1] = {};
};

// Starts from rest (zero delay line).
Status iirInit_64f(IirState_64f* state, const double* taps, int order);
Status iirClear_64f(IirState_64f* state);
Status iir_64f_I(double* srcDst, int len, IirState_64f* state);
// Two filters of one design run as sections, re through re and im through im of the same
// samples: the same values as iir_64f_I on each part, in one pass. ContextErr, nothing
// changed, when either runs the direct form or their sections differ.
Status iirPair_64fc_I(c64* srcDst, int len, IirState_64f* re, IirState_64f* im);

} // namespace tqv
