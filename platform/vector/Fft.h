#pragma once
#include <cstdint>

#include "vector/Status.h"
#include "vector/Types.h"

namespace tqv {

// Complex FFT of size 2^order, order 4..14 (16..16384 points), on FFTW3.
// Scaling is chosen at set-up; the engines use FftDivFwdByN: the forward transform is
// multiplied by 1/N and the inverse is not, so forward then inverse returns the input.
enum FftFlag : int { FftDivFwdByN = 8, FftDivInvByN = 4, FftDivBySqrtN = 2, FftNoDiv = 1 };

constexpr int kFftMinOrder = 4;
constexpr int kFftMaxOrder = 14;

// Opaque set-up; all plans are made in fftInit (FFTW_ESTIMATE), none in a transform.
struct FftSetup_C_64fc;
struct FftSetup_C_32fc;

// setupSize is informative; workSize is what an in-place caller should pass as work.
Status fftGetSize_C_64fc(int order, int flag, Hint hint, int* setupSize, int* workSize);
Status fftGetSize_C_32fc(int order, int flag, Hint hint, int* setupSize, int* workSize);

// Allocates and plans; *setup is null on failure. Release with fftFree_*.
Status fftInit_C_64fc(FftSetup_C_64fc** setup, int order, int flag = FftDivFwdByN, Hint hint = HintAccurate);
Status fftInit_C_32fc(FftSetup_C_32fc** setup, int order, int flag = FftDivFwdByN, Hint hint = HintAccurate);
void fftFree_C_64fc(FftSetup_C_64fc* setup);
void fftFree_C_32fc(FftSetup_C_32fc* setup);

// The set-up of an order with FftDivFwdByN, made once for the whole process (planned on the
// first call for that order, under a lock) and never freed: for callers that would plan the
// same sizes again and again. Its out-of-place transforms may run on any number of threads
// at once; an in-place call must pass a work buffer of its own. Null for a refused order.
const FftSetup_C_64fc* fftShared_C_64fc(int order);
const FftSetup_C_32fc* fftShared_C_32fc(int order);

// src and dst are the same array or do not overlap; any alignment works (arrays aligned to
// 16 bytes take FFTW's SIMD code). Out-of-place calls never touch work. An in-place call
// copies the input into work (workSize bytes) and transforms from there; with a null work
// it uses the setup's own scratch, and then only one thread at a time may transform in
// place with that setup. Out-of-place calls may share a setup between threads freely.
Status fftFwd_CToC_64fc(const c64* src, c64* dst, const FftSetup_C_64fc* setup, std::uint8_t* work = nullptr);
Status fftInv_CToC_64fc(const c64* src, c64* dst, const FftSetup_C_64fc* setup, std::uint8_t* work = nullptr);
// The forward transform without the set-up's scaling, for callers that fold the factor into
// a pass of their own.
Status fftFwdUnscaled_CToC_64fc(
    const c64* src, c64* dst, const FftSetup_C_64fc* setup, std::uint8_t* work = nullptr);
Status fftFwdUnscaled_CToC_32fc(
    const c32* src, c32* dst, const FftSetup_C_32fc* setup, std::uint8_t* work = nullptr);
Status fftFwd_CToC_32fc(const c32* src, c32* dst, const FftSetup_C_32fc* setup, std::uint8_t* work = nullptr);
Status fftInv_CToC_32fc(const c32* src, c32* dst, const FftSetup_C_32fc* setup, std::uint8_t* work = nullptr);

} // namespace tqv
