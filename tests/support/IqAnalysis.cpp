/*
 * Measures test signals with plain sums over the whole block and keeps no state between calls.
 * Tone fits mix the wanted frequency down to zero and average; tone levels, the residual and the
 * stereo decoder's pilot phase build on them. The trace searches take real series such as an
 * envelope.
 */
#include "support/IqAnalysis.h"

#include <cmath>

#include "support/GuiWatch.h"

namespace zvtest
{

namespace
{
constexpr double kTwoPi = 2.0 * M_PI;
constexpr double kPilotHz = 19000.0;
} // namespace

std::complex<double> toneFit(const Iq& x, double f)
{
    const GuiWatch::OwnWork own;
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n)
        sum += x[n] * std::polar(1.0, -kTwoPi * f * double(n));
    return x.empty() ? sum : sum / double(x.size());
}

std::complex<double> realToneFit(const std::vector<double>& x, double f)
{
    const GuiWatch::OwnWork own;
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n)
        sum += x[n] * std::polar(1.0, -kTwoPi * f * double(n));
    // A real tone splits its amplitude between +f and -f, so the mean finds half: 3 cos(2 pi f n)
    // averages to 1.5, and doubling restores 3. At f = 0 nothing splits, and a constant 1 reads as
    // 2.
    return x.empty() ? sum : 2.0 * sum / double(x.size());
}

double toneDb(const Iq& x, double f)
{
    // The tiny addend keeps silence finite: zero amplitude gives -6000 dB, not minus infinity.
    return 20.0 * std::log10(std::abs(toneFit(x, f)) + 1e-300);
}

double realToneDb(const std::vector<double>& x, double f)
{
    return 20.0 * std::log10(std::abs(realToneFit(x, f)) + 1e-300);
}

double powerDb(const Iq& x)
{
    const GuiWatch::OwnWork own;
    double p = 0.0;
    for (const auto& v : x)
        p += std::norm(v);
    return 10.0 * std::log10(p / double(x.size()) + 1e-300);
}

double residualDb(const Iq& x, double f)
{
    const GuiWatch::OwnWork own;
    const std::complex<double> c = toneFit(x, f);
    double p = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n)
        p += std::norm(x[n] - c * std::polar(1.0, kTwoPi * f * double(n)));
    return 10.0 * std::log10(p / double(x.size()) + 1e-300);
}

std::vector<double> envelope(const Iq& x)
{
    const GuiWatch::OwnWork own;
    std::vector<double> e;
    e.reserve(x.size());
    for (const auto& v : x)
        e.push_back(std::abs(v));
    return e;
}

std::vector<double> discriminator(const Iq& x, double rate)
{
    const GuiWatch::OwnWork own;
    std::vector<double> f(x.size(), 0.0);
    // The phase step is at most half a turn, so frequencies beyond rate / 2 wrap. At a rate of
    // 48000, a step of pi / 2 reads 12000 Hz.
    for (std::size_t n = 1; n < x.size(); ++n)
        f[n] = std::arg(x[n] * std::conj(x[n - 1])) * rate / kTwoPi;
    if (f.size() > 1)
        f[0] = f[1];
    return f;
}

StereoAudio decodeStereo(const std::vector<double>& multiplex, double rate)
{
    const GuiWatch::OwnWork own;
    // The pilot is P sin(w n + phi) = Re(c e^{j w n}) with c = P e^{j (phi - pi/2)}.
    const double w = kTwoPi * kPilotHz / rate;
    const double phi = std::arg(realToneFit(multiplex, kPilotHz / rate)) + M_PI / 2.0;
    StereoAudio out;
    out.left.reserve(multiplex.size());
    out.right.reserve(multiplex.size());
    for (std::size_t n = 0; n < multiplex.size(); ++n) {
        const double s = multiplex[n];
        // Multiplying by 2 sin(2 theta) turns a difference signal 0.5 sin(2 theta) into 0.5 plus a
        // 76 kHz term; with a sum of 0.5 that gives left 1 and right 0.
        const double d = 2.0 * multiplex[n] * std::sin(2.0 * (w * double(n) + phi));
        out.left.push_back(s + d);
        out.right.push_back(s - d);
    }
    return out;
}

double crossing(const std::vector<double>& trace, std::size_t from, double level, bool rising)
{
    const GuiWatch::OwnWork own;
    for (std::size_t n = std::max<std::size_t>(from, 1); n < trace.size(); ++n) {
        const double a = trace[n - 1];
        const double b = trace[n];
        // One side is strict, so b - a is never zero and a sample exactly at the level counts
        // once. From 0 to 4 with level 1, the result is n - 1 + 0.25.
        if (rising ? (a < level && b >= level) : (a > level && b <= level))
            return double(n - 1) + (level - a) / (b - a);
    }
    return -1.0;
}

std::vector<std::pair<std::size_t, std::size_t>> bursts(const std::vector<double>& trace, double threshold)
{
    const GuiWatch::OwnWork own;
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    for (std::size_t n = 0; n < trace.size(); ++n) {
        if (trace[n] < threshold)
            continue;
        // The last run grows only if it ends just before n: {0, 5, 5, 0, 5} at threshold 5 gives
        // (1, 2) and (4, 1).
        if (!runs.empty() && runs.back().first + runs.back().second == n)
            ++runs.back().second;
        else
            runs.emplace_back(n, 1);
    }
    return runs;
}

} // namespace zvtest
