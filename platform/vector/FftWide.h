#pragma once
#include "vector/Fft.h"
#include "vector/Status.h"
#include "vector/Types.h"

namespace tqv {

// Complex single-precision FFT of every power-of-two size 2^order, order 1..20, for
// callers whose sizes fall outside the engines of Fft.h (the library's spectrum analyser
// runs 32768 points by default). Scaling flags as in Fft.h.
//
// A transform copies src into the setup's aligned input, runs the planned out-of-place
// transform and writes the scaled result to dst, so src and dst may be the same array and
// need no particular alignment; one thread at a time may transform with a setup.

constexpr int kFftWideMinOrder = 1;
constexpr int kFftWideMaxOrder = 20;

struct FftWideSetup_C_32fc;

// The engine needs no work buffer: *workSize is 0.
Status fftWideGetSize_C_32fc(int order, int flag, Hint hint, int* setupSize, int* workSize);
// Allocates and plans (FFTW_ESTIMATE); *setup is null on failure. Release with fftWideFree_C_32fc.
Status fftWideInit_C_32fc(FftWideSetup_C_32fc** setup, int order, int flag = FftDivFwdByN,
                          Hint hint = HintAccurate);
void fftWideFree_C_32fc(FftWideSetup_C_32fc* setup);

Status fftWideFwd_CToC_32fc(const c32* src, c32* dst, FftWideSetup_C_32fc* setup);
Status fftWideInv_CToC_32fc(const c32* src, c32* dst, FftWideSetup_C_32fc* setup);

} // namespace tqv
