/*
 * Turns a status number into a fixed English text for logs; the texts are string literals, so the
 * caller must not free them.
 */
#include "vector/Status.h"

namespace tqv {

const char* statusText(int status)
{
    switch (status) {
    case NoErr: return "No errors";
    case NullPtrErr: return "Null pointer error";
    case SizeErr: return "Wrong value of data size";
    case BadArgErr: return "Bad argument";
    case RangeErr: return "Argument out of range";
    case FftOrderErr: return "Wrong FFT order";
    case FftFlagErr: return "Wrong FFT flag";
    case ContextErr: return "Engine or state not initialised";
    case IirOrderErr: return "Wrong IIR filter order";
    case IirFreqErr: return "IIR cut-off frequency out of range";
    case IirRippleErr: return "Wrong IIR pass-band ripple";
    case ToneFreqErr: return "Tone frequency out of range";
    case TonePhaseErr: return "Tone phase out of range";
    case ToneMagnErr: return "Wrong tone magnitude";
    case MemAllocErr: return "Not enough memory";
    // The parameter is a plain int, so any number can arrive here. A new Status value needs its
    // own case above, or it is reported as unknown.
    default: return "Unknown status code";
    }
}

} // namespace tqv
