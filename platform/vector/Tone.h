#pragma once
#include "vector/Status.h"
#include "vector/Types.h"

namespace tqv {

// dst[k] = magnitude * e^{j(2 pi freq k + phase)}, k = 0..len-1, freq in cycles per sample.
// freq must lie in [0, 1), *phase in [0, 2 pi), magnitude >= 0 (0 gives zeros). On return
// *phase is the phase of the sample after the block, reduced into [0, 2 pi), so consecutive
// calls continue one tone. HintAccurate computes every sample from its own phase; other
// hints use a rotating phasor that is re-anchored every few samples.
Status tone_64fc(c64* dst, int len, double magnitude, double freq, double* phase, Hint hint = HintAccurate);

// The phase tone_64fc leaves in *phase after len samples from phase, in [0, 2 pi); for
// callers that build the same tone another way.
double tonePhaseAfter(double phase, double freq, int len);

} // namespace tqv
