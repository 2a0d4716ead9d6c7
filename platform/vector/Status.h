#pragma once

namespace tqv {

// Result of every call of the layer. 0 is success, errors are negative; the values are
// stable because owners keep them in their "last status" members and logs.
enum Status : int {
    NoErr = 0,
    NullPtrErr = -1,    // a required pointer is null
    SizeErr = -2,       // a length <= 0 (or too large for the engine)
    BadArgErr = -3,     // an argument that makes no sense (e.g. lower clip level above upper)
    RangeErr = -4,      // an argument outside its allowed range
    FftOrderErr = -5,   // FFT order outside 4..14
    FftFlagErr = -6,    // unknown FFT scaling flag
    ContextErr = -7,    // engine or state not set up
    IirOrderErr = -8,   // IIR order outside 1..IirMaxOrder
    IirFreqErr = -9,    // IIR cut-off not strictly inside (0, 0.5)
    IirRippleErr = -10, // Chebyshev ripple not > 0
    ToneFreqErr = -11,  // tone frequency outside [0, 1)
    TonePhaseErr = -12, // tone phase outside [0, 2 pi)
    ToneMagnErr = -13,  // tone magnitude negative or not finite
    MemAllocErr = -14,  // allocation failed (set-up calls only)
};

// A fixed text for every status code; unknown codes get a text of their own.
const char* statusText(int status);

} // namespace tqv
