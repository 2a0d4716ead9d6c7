/*
 * Fills a block with a complex tone and carries its phase over to the next block. tone_64fc()
 * checks its arguments before it writes, fills dst by one of two methods, and lets
 * tonePhaseAfter() compute the phase to store back, so that the result passes the next call's
 * range check.
 */
#include "vector/Tone.h"

#include <cmath>

#include "vector/detail/Check.h"

namespace tqv {
namespace {

constexpr double kTwoPi = 2.0 * M_PI;
// The fast form recomputes the phasor exactly this often, so its error never accumulates.
constexpr int kAnchorEvery = 64;

} // namespace

Status tone_64fc(c64* dst, int len, double magnitude, double freq, double* phase, Hint hint)
{
    if (const Status s = detail::check(len, dst, phase))
        return s;
    // Written as a negated test so that NaN is refused too.
    if (!(freq >= 0.0 && freq < 1.0))
        return ToneFreqErr;
    const double phi = *phase;
    if (!(phi >= 0.0 && phi < kTwoPi))
        return TonePhaseErr;
    if (!(magnitude >= 0.0) || !std::isfinite(magnitude))
        return ToneMagnErr;

    const double step = kTwoPi * freq;
    if (hint == HintAccurate) {
        for (int k = 0; k < len; ++k) {
            const double a = step * k + phi;
            dst[k] = c64{magnitude * std::cos(a), magnitude * std::sin(a)};
        }
    } else {
        const double cr = std::cos(step);
        const double ci = std::sin(step);
        for (int k = 0; k < len; k += kAnchorEvery) {
            const double a = step * k + phi;
            double re = magnitude * std::cos(a);
            double im = magnitude * std::sin(a);
            const int end = k + kAnchorEvery < len ? k + kAnchorEvery : len;
            for (int i = k; i < end; ++i) {
                dst[i] = c64{re, im};
                // The line for im still needs the old re, hence the temporary.
                const double nre = re * cr - im * ci;
                im = re * ci + im * cr;
                re = nre;
            }
        }
    }
    *phase = tonePhaseAfter(phi, freq, len);
    return NoErr;
}

double tonePhaseAfter(double phase, double freq, int len)
{
    // freq * len first keeps the whole-cycle part exact before scaling by 2 pi.
    const double cycles = freq * len;
    // With freq 0.25 and len 10 there are 2.5 cycles, so half a turn is added.
    double next = phase + kTwoPi * (cycles - std::floor(cycles));
    next = std::fmod(next, kTwoPi);
    // Catches NaN and a negative remainder.
    if (!(next >= 0.0 && next < kTwoPi))
        next = 0.0;
    return next;
}

} // namespace tqv
