/*
 * Recovers the phase step between neighbouring complex samples, carrying the last sample over in
 * the state so that blocks join seamlessly.
 */
#include "vector/DemodFM.h"

#include <cmath>

#include "vector/detail/Check.h"

namespace tqv {

Status demodulateFM_16sc(const std::int16_t* re, const std::int16_t* im, std::int16_t* dst, int len, c16* state)
{
    if (const Status s = detail::check(len, re, im, dst, state))
        return s;
    double pr = state->re;
    double pi = state->im;
    for (int k = 0; k < len; ++k) {
        const double xr = re[k];
        const double xi = im[k];
        // x * conj(prev)
        const double dr = xr * pr + xi * pi;
        const double di = xi * pr - xr * pi;
        // Negative parts times a zero previous sample give dr = -0.0, for which atan2 would return
        // pi, a full-scale click.
        const double a = (dr == 0.0 && di == 0.0) ? 0.0 : std::atan2(di, dr);
        dst[k] = static_cast<std::int16_t>(std::lround(a / M_PI * 32767.0));
        pr = xr;
        pi = xi;
    }
    *state = c16{re[len - 1], im[len - 1]};
    return NoErr;
}

} // namespace tqv
