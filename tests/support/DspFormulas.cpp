/*
 * Builds reference FIR taps and compares a measured kernel with them by shape. fastFirTaps
 * evaluates the ideal response for the chosen kind and weights it with blackmanNuttall; such taps
 * can go as h into fitScale, which takes out one common complex factor before it measures the
 * deviation, so the gain need not be known. Nothing is kept between calls.
 */
#include "support/DspFormulas.h"

#include <cmath>
#include <complex>

namespace zvtest
{

double blackmanNuttall(int n, int N)
{
    // N must be at least 2, as N = 1 divides by zero. At the middle of an odd N, x is pi and raw
    // is 1, so the result there is about 2.754, not 1.
    const double M = N - 1;
    const double x = 2.0 * M_PI * n / M;
    const double raw = 0.3635819 - 0.4891775 * std::cos(x) + 0.1365995 * std::cos(2 * x) - 0.0106411 * std::cos(3 * x);
    return raw / 0.3630780547701013;
}

std::vector<Cplx> fastFirTaps(FirKind kind, double f1, double f2, int taps, bool windowed)
{
    std::vector<Cplx> h(static_cast<std::size_t>(taps));
    const int half = taps / 2;
    for (int k = 0; k < taps; ++k) {
        Cplx t { 0, 0 };
        switch (kind) {
        case FirKind::BandPass: {
            // The centre n = 0 falls on k = half - 1 (k = 3 of 8), where the quotient would be 0/0
            // and its limit stands in.
            const double n = k + 1 - half;
            const double v = n == 0 ? 2 * (f1 - f2) : 2 * std::sin(M_PI * n * (f1 - f2)) / (M_PI * n);
            const double phi = M_PI * (f1 + f2) * n;
            t = { v * std::cos(phi), v * std::sin(phi) };
            break;
        }
        case FirKind::LowPass: {
            const double n = k + 1 - half;
            const double v = n == 0 ? 2 * f1 : std::sin(2 * M_PI * n * f1) / (M_PI * n);
            t = { v, v };
            break;
        }
        case FirKind::HighPass: {
            // Centred one tap later than the other kinds: k = 4 of 8.
            const double n = k - half;
            const double v = n == 0 ? 1 - 2 * f1 : -std::sin(2 * M_PI * n * f1) / (M_PI * n);
            t = { v, v };
            break;
        }
        case FirKind::BandStop: {
            const double n = k + 1 - half;
            if (n == 0) {
                t = { 1, 0 };
            } else {
                // Rounded to single precision before use; without the casts the reference taps
                // would shift slightly.
                const double s = static_cast<float>(std::sin(M_PI * n * (f2 - f1)) / (M_PI * n));
                const double psi = static_cast<float>(-M_PI * (f1 + f2) * n);
                t = { -2 * s * std::cos(psi), -2 * s * std::sin(psi) };
            }
            break;
        }
        }
        const double w = windowed ? blackmanNuttall(k, taps) : 1.0;
        h[static_cast<std::size_t>(k)] = { t.re * w, t.im * w };
    }
    return h;
}

ScaleFit fitScale(const Cplx* y, const Cplx* h, int n)
{
    std::complex<double> num = 0;
    double den = 0;
    double peak = 0;
    for (int k = 0; k < n; ++k) {
        const std::complex<double> hk(h[k].re, h[k].im);
        num += std::conj(hk) * std::complex<double>(y[k].re, y[k].im);
        den += std::norm(hk);
        peak = std::max(peak, std::abs(hk));
    }
    const std::complex<double> c = den > 0 ? num / den : 0.0;
    double worst = 0;
    for (int k = 0; k < n; ++k) {
        const std::complex<double> d = std::complex<double>(y[k].re, y[k].im) - c * std::complex<double>(h[k].re, h[k].im);
        worst = std::max(worst, std::abs(d));
    }
    const double scale = std::abs(c) * peak;
    // For h = {1, 2} and y = {2, 5}, c is 12/5 = 2.4, the worst deviation 0.4 and the result
    // 0.4/4.8 = 0.083. With a zero scale the deviation stays absolute.
    return { { c.real(), c.imag() }, scale > 0 ? worst / scale : worst };
}

} // namespace zvtest
