/*
 * Generates modulated IQ and measures how purely a tone comes out of it. The measurement solves a
 * small least-squares fit, subtracts the fitted tone and compares powers. Frequencies are in
 * cycles per sample, except in StereoMultiplex, which works in Hz and carries its sample index and
 * phase from call to call.
 */
#include "support/AudioMeasure.h"

#include <cmath>
#include <random>

namespace zvtest
{

double realSinadDb(const Cplx* x, int n, double freq, bool imaginaryPart)
{
    // Least squares of y = a cos + b sin + c.
    double m[3][4] = {};
    // Sums the normal equations: the basis products on the left, the products with y in the fourth
    // column.
    for (int k = 0; k < n; ++k) {
        const double basis[3] = { std::cos(2.0 * M_PI * freq * k), std::sin(2.0 * M_PI * freq * k), 1.0 };
        const double y = imaginaryPart ? x[k].im : x[k].re;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                m[r][c] += basis[r] * basis[c];
            m[r][3] += basis[r] * y;
        }
    }
    // Elimination without row swaps needs nonzero pivots, so freq must not be 0 or 0.5, where the
    // sine vanishes at every sample.
    for (int p = 0; p < 3; ++p) {
        for (int r = p + 1; r < 3; ++r) {
            const double f = m[r][p] / m[p][p];
            for (int c = p; c < 4; ++c)
                m[r][c] -= f * m[p][c];
        }
    }
    double coef[3];
    for (int r = 2; r >= 0; --r) {
        double s = m[r][3];
        for (int c = r + 1; c < 3; ++c)
            s -= m[r][c] * coef[c];
        coef[r] = s / m[r][r];
    }
    double signal = 0.0;
    double residual = 0.0;
    for (int k = 0; k < n; ++k) {
        const double c = std::cos(2.0 * M_PI * freq * k);
        const double s = std::sin(2.0 * M_PI * freq * k);
        // The mean removed is the fitted constant, so a tone cut off mid-period does not bias it.
        const double y = (imaginaryPart ? x[k].im : x[k].re) - coef[2];
        const double r = y - coef[0] * c - coef[1] * s;
        signal += y * y;
        residual += r * r;
    }
    // signal still contains the residual; a ratio of 1000 gives 30 dB. The floor avoids dividing
    // by zero on a perfect fit.
    return 10.0 * std::log10(signal / (residual > 1e-300 ? residual : 1e-300));
}

std::vector<Cplx> amSignal(int n, double fm, double depth, double offset, double noiseRms, unsigned seed, double phase)
{
    std::mt19937 gen(seed);
    // The distribution requires a positive deviation; the 1.0 is a filler, as no noise is drawn
    // when noiseRms is 0.
    std::normal_distribution<double> noise(0.0, noiseRms > 0.0 ? noiseRms : 1.0);
    std::vector<Cplx> v(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        const double env = 1.0 + depth * std::cos(2.0 * M_PI * fm * k);
        const double ph = 2.0 * M_PI * offset * k + phase;
        v[k] = { env * std::cos(ph), env * std::sin(ph) };
        if (noiseRms > 0.0) {
            v[k].re += noise(gen);
            v[k].im += noise(gen);
        }
    }
    return v;
}

std::vector<Cplx> fmSignal(int n, double fm, double deviation, double offset, double amplitude, double noiseRms,
    unsigned seed)
{
    std::mt19937 gen(seed);
    std::normal_distribution<double> noise(0.0, noiseRms > 0.0 ? noiseRms : 1.0);
    std::vector<Cplx> v(static_cast<std::size_t>(n));
    // With fm at 0 the modulation term is dropped rather than divided by zero, leaving a plain
    // carrier.
    for (int k = 0; k < n; ++k) {
        // Integral of 2 pi (offset + deviation cos(2 pi fm k)).
        const double ph = 2.0 * M_PI * offset * k + (fm > 0.0 ? deviation / fm * std::sin(2.0 * M_PI * fm * k) : 0.0);
        v[k] = { amplitude * std::cos(ph), amplitude * std::sin(ph) };
        if (noiseRms > 0.0) {
            v[k].re += noise(gen);
            v[k].im += noise(gen);
        }
    }
    return v;
}

std::vector<Cplx> StereoMultiplex::next(std::size_t n)
{
    std::vector<Cplx> out(n);
    // i restarts with each block while the member k runs on, so two calls of 100 give the same
    // samples as one of 200.
    for (std::size_t i = 0; i < n; ++i, ++k) {
        const double t = k / rate;
        const double a = std::sin(2 * M_PI * toneHz * t);
        const double L = left * a + leftDc;
        const double R = right * a;
        const double wp = 2 * M_PI * (19000 + pilotOffsetHz) * t;
        // The difference rides on twice the pilot's phase, which keeps it locked to the pilot even
        // when that is off frequency. At the default levels the sum peaks at no more than 0.9 +
        // 0.1 = 1.
        const double m = 0.45 * (L + R) + pilot * std::sin(wp) + 0.45 * (L - R) * std::sin(2 * wp);
        // Adding up the frequency keeps the phase continuous; m = 1 at rate 312500 advances it by
        // 0.24 of a turn.
        phase += 2 * M_PI * (75000 * m + carrierOffsetHz) / rate;
        out[i] = { std::cos(phase), std::sin(phase) };
    }
    return out;
}

} // namespace zvtest
