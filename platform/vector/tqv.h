#pragma once
// The vector layer: the array primitives, tone generator, IIR and FFT that every
// signal-processing block calls. Include this header, or the one of the family you need.
//
// Conventions (keep them when adding calls):
// - Namespace tqv; names are <operation>_<type>[_I]: 64fc = c64 (Tamrel::complex<double>),
//   32fc = c32, 16sc = c16, 64f = double, 32f = float, 16s = int16_t, 8u = uint8_t.
//   A complex array of n elements may be passed as 2n reals.
// - Arguments: sources first, then the destination, then the length; constants and
//   values come first (mulC_64f_I(value, srcDst, len), set_32f(value, dst, len));
//   results of reductions come last through pointers (sum_64f(src, len, &sum)).
//   _I forms work in place on srcDst. Two-operand forms compute src1 op src2.
// - Every call returns tqv::Status (0 success, negative errors, see Status.h) and checks
//   its pointers (NullPtrErr) before its length (SizeErr for len <= 0) before anything
//   else; a refused call writes nothing. statusText(s) gives the text to log.
// - Primitives and transforms never allocate, lock, plan or log, and never touch the FPU
//   state (threads use FlushDenormalsGuard). Allocation and planning happen in malloc_*,
//   fftInit_* and the IIR designers only.
// - Implementation: one .cpp per family; a new family goes in a new header/source pair and
//   is listed below; argument checks use detail::check.

#include "vector/Arith.h"
#include "vector/ComplexOps.h"
#include "vector/Copy.h"
#include "vector/DemodFM.h"
#include "vector/Fft.h"
#include "vector/FpuGuard.h"
#include "vector/Iir.h"
#include "vector/Init.h"
#include "vector/MathFn.h"
#include "vector/Memory.h"
#include "vector/Stats.h"
#include "vector/Status.h"
#include "vector/Tone.h"
#include "vector/Types.h"
