/*
 * Generates test signals and reduces blocks or traces to single figures. The complex tone measures
 * share correlate, which sums the block against a counter-rotating exponential; its callers differ
 * in whether they divide by n and in what they do with the fitted tone. Levels pass through toDb,
 * while the trace functions work on plain indices, with firstMove able to supply the start index
 * that stepsToTimeConstant needs. No state outlives a call.
 */
#include "support/DspMeasure.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace zvtest
{

namespace
{

// sum x[k] e^{-j 2 pi f k}
Cplx correlate(const Cplx* x, int n, double freq)
{
    double re = 0.0;
    double im = 0.0;
    for (int k = 0; k < n; ++k) {
        const double ph = -2.0 * M_PI * freq * k;
        const double c = std::cos(ph);
        const double s = std::sin(ph);
        re += x[k].re * c - x[k].im * s;
        im += x[k].re * s + x[k].im * c;
    }
    return { re, im };
}

} // namespace

double toDb(double amplitude)
{
    // The floor turns silence into -6000 dB instead of minus infinity, so levels can still be
    // subtracted.
    return 20.0 * std::log10(amplitude > 1e-300 ? amplitude : 1e-300);
}

std::vector<Cplx> complexTone(double freq, int n, double amplitude, double phase)
{
    std::vector<Cplx> v(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        const double ph = 2.0 * M_PI * freq * k + phase;
        v[k] = { amplitude * std::cos(ph), amplitude * std::sin(ph) };
    }
    return v;
}

double toneLevelDb(const Cplx* x, int n, double freq)
{
    const Cplx c = correlate(x, n, freq);
    // Dividing by n makes a tone of amplitude 1 read 0 dB whatever the block length.
    return toDb(std::hypot(c.re, c.im) / n);
}

double realToneLevelDb(const Cplx* x, int n, double freq, bool imaginaryPart)
{
    // Normal equations of y = a cos + b sin.
    double cc = 0, ss = 0, cs = 0, yc = 0, ys = 0;
    for (int k = 0; k < n; ++k) {
        const double c = std::cos(2.0 * M_PI * freq * k);
        const double s = std::sin(2.0 * M_PI * freq * k);
        const double y = imaginaryPart ? x[k].im : x[k].re;
        cc += c * c;
        ss += s * s;
        cs += c * s;
        yc += y * c;
        ys += y * s;
    }
    const double det = cc * ss - cs * cs;
    // At frequency 0 or 0.5 the sine column vanishes and the system is singular, so only the
    // cosine is fitted: a constant 0.5 gives yc/cc = 0.5, about -6 dB.
    if (std::fabs(det) < 1e-12)
        return toDb(std::fabs(yc) / (cc > 0 ? cc : 1.0));
    const double a = (yc * ss - ys * cs) / det;
    const double b = (ys * cc - yc * cs) / det;
    return toDb(std::hypot(a, b));
}

double responseDb(const Cplx* h, int n, double freq)
{
    const Cplx c = correlate(h, n, freq);
    // Not divided by n: a single tap of 1 has gain 1 and must read 0 dB at any length.
    return toDb(std::hypot(c.re, c.im));
}

double sinadDb(const Cplx* x, int n, double freq)
{
    const Cplx c = correlate(x, n, freq);
    const Cplx a { c.re / n, c.im / n };
    double total = 0.0;
    double residual = 0.0;
    for (int k = 0; k < n; ++k) {
        const double ph = 2.0 * M_PI * freq * k;
        const double tr = a.re * std::cos(ph) - a.im * std::sin(ph);
        const double ti = a.re * std::sin(ph) + a.im * std::cos(ph);
        total += x[k].re * x[k].re + x[k].im * x[k].im;
        residual += (x[k].re - tr) * (x[k].re - tr) + (x[k].im - ti) * (x[k].im - ti);
    }
    // The total includes the tone itself: amplitude 1 with a separate component of 0.01 gives
    // 1.0001/0.0001, about 40 dB. The floor covers an exact fit.
    return 10.0 * std::log10(total / (residual > 1e-300 ? residual : 1e-300));
}

std::vector<Cplx> randomBlock(int n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<Cplx> v(static_cast<std::size_t>(n));
    // The braces draw re before im, so a seed repeats the same block with the same standard
    // library.
    for (auto& s : v)
        s = { d(gen), d(gen) };
    return v;
}

bool bitIdentical(const std::vector<Cplx>& a, const std::vector<Cplx>& b)
{
    // Comparing bytes tells 0.0 from -0.0; the size check comes first to keep memcmp within both
    // arrays.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Cplx)) == 0;
}

double maxAbsDiff(const std::vector<Cplx>& a, const std::vector<Cplx>& b)
{
    if (a.size() != b.size())
        return HUGE_VAL;
    double m = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        m = std::max({ m, std::fabs(a[i].re - b[i].re), std::fabs(a[i].im - b[i].im) });
    return m;
}

std::size_t firstMove(const std::vector<double>& g, std::size_t from, int direction)
{
    // Starts at 1 at the earliest, since each value is compared with its predecessor.
    for (std::size_t k = std::max<std::size_t>(from, 1); k < g.size(); ++k) {
        const bool up = g[k] > g[k - 1];
        const bool down = g[k] < g[k - 1];
        if ((direction >= 0 && up) || (direction <= 0 && down))
            return k;
    }
    return g.size();
}

double stepsToTimeConstant(const std::vector<double>& g, std::size_t first, double start, double end)
{
    const double level = start + (1.0 - std::exp(-1.0)) * (end - start);
    double before = start;
    for (std::size_t k = first; k < g.size(); ++k) {
        // The factor (end - start) lets one test serve rising and falling traces. Time counts from
        // the sample before first, taken as start: from 0 to 1 with g = {0.5, 0.75} and first = 0,
        // the level 0.632 is crossed at k = 1, giving 1 + 0.132/0.25 = 1.53.
        if ((end - start) * (g[k] - level) >= 0.0)
            return static_cast<double>(k - first) + (level - before) / (g[k] - before);
        before = g[k];
    }
    return -1.0;
}

} // namespace zvtest
