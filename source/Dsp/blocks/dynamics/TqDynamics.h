#pragma once
// Speech dynamics and phase of the maker's templated blocks: the all-pass phase rotator,
// the speech processor, the noise gate and the compressor. The gate and the compressor
// use the single-precision bit-pattern approximations below on purpose: their settled
// gains depend on them (a gate above its threshold settles at 0.971, not 1).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "Dsp/blocks/filters/TqBiquad.h"
#include "buffers/TamrelComplex.h"

namespace Tamrel::CppDsp
{

// Amplitude sqrt(q) from the halved exponent of q's single-precision pattern.
inline float fastAmplitude(double re, double im)
{
    const float q = static_cast<float>(re * re + im * im);
    std::int32_t b;
    std::memcpy(&b, &q, sizeof b);
    const std::int32_t r = ((b - (1 << 23)) >> 1) + (1 << 29);
    float a;
    std::memcpy(&a, &r, sizeof a);
    return a;
}

// 10^(g/20) by writing the scaled exponent into the upper word of a double.
inline double fastDbToGain(double g)
{
    const float u = static_cast<float>(g * 0.05);
    const float v = u * 3468673.0f + 1072632448.0f;
    const std::int32_t k = static_cast<std::int32_t>(v);
    const std::uint64_t bits = static_cast<std::uint64_t>(static_cast<std::uint32_t>(k)) << 32;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return static_cast<double>(static_cast<float>(d));
}

// One-pole step of a dynamics gain: the attack pair while the target lies below the gain,
// the release pair while above. Pairs hold (1 - a, a).
template <typename T>
inline T glideGain(T gain, T target, const T* attackPair, const T* releasePair)
{
    if (target < gain)
        return attackPair[1] * gain + attackPair[0] * target;
    if (target > gain)
        return releasePair[1] * gain + releasePair[0] * target;
    return gain;
}

template <typename T>
inline void setPair(T* pair, T ms, T rate)
{
    pair[1] = std::exp(T(-1000) / (ms * rate));
    pair[0] = 1 - pair[1];
}

// Cascade of first-order all-pass sections, (c + z^-1) / (1 + c z^-1), that turns the phase
// of speech without touching its spectrum.
template <typename T>
struct Tq_PhaseRotator {
    static constexpr unsigned kMaxStages = 30;

    bool enable = false;
    unsigned long stages = 1;
    T b0 = 0, b1 = 1, a1 = 0;
    Tamrel::complex<T> x[kMaxStages] {};
    Tamrel::complex<T> x1[kMaxStages] {};
    Tamrel::complex<T> y[kMaxStages] {};
    Tamrel::complex<T> y1[kMaxStages] {};

    Tq_PhaseRotator() { setParam(1, T(0.007083333333333333)); }

    // f is the corner frequency over the rate.
    void setParam(unsigned long n, T f)
    {
        stages = std::clamp<unsigned long>(n, 1, kMaxStages);
        const T k = std::tan(T(M_PI) * f);
        const T c = (k - 1) / (k + 1);
        b0 = c;
        b1 = 1;
        a1 = c;
        clear();
    }

    void clear()
    {
        for (unsigned j = 0; j < kMaxStages; ++j)
            x[j] = x1[j] = y[j] = y1[j] = Tamrel::complex<T>{ 0, 0 };
    }

    void process(Tamrel::complex<T>* block, unsigned long n)
    {
        if (!enable || n == 0)
            return;
        if constexpr (std::is_same_v<T, double>) {
            // Four sections at a time on a skewed grid (detail::runSkewed): the same arithmetic
            // in the same order as one section after another over the whole block.
            unsigned long j = 0;
            for (; j + 4 <= stages; j += 4)
                runGroup(j, block, static_cast<unsigned>(n), std::make_index_sequence<4> {});
            switch (stages - j) {
            case 3:
                runGroup(j, block, static_cast<unsigned>(n), std::make_index_sequence<3> {});
                break;
            case 2:
                runGroup(j, block, static_cast<unsigned>(n), std::make_index_sequence<2> {});
                break;
            case 1:
                runGroup(j, block, static_cast<unsigned>(n), std::make_index_sequence<1> {});
                break;
            default:
                break;
            }
            return;
        }
        // Section by section over the whole block: each section's memories stay in
        // registers, with the same arithmetic in the same order as sample by sample.
        for (unsigned long j = 0; j < stages; ++j) {
            T xr = x1[j].re, xi = x1[j].im, yr = y1[j].re, yi = y1[j].im;
            for (unsigned long i = 0; i < n; ++i) {
                const T inRe = block[i].re, inIm = block[i].im;
                const T outRe = b0 * inRe + b1 * xr - a1 * yr;
                const T outIm = b0 * inIm + b1 * xi - a1 * yi;
                xr = inRe;
                xi = inIm;
                yr = outRe;
                yi = outIm;
                block[i].re = outRe;
                block[i].im = outIm;
            }
            x[j] = x1[j] = Tamrel::complex<T> { xr, xi };
            y[j] = y1[j] = Tamrel::complex<T> { yr, yi };
        }
    }

private:
    // One all-pass section with its memories in locals.
    struct Run {
        detail::Pair b0, b1, a1, x, y;
        detail::Pair step(detail::Pair in)
        {
            const detail::Pair out = b0 * in + b1 * x - a1 * y;
            x = in;
            y = out;
            return out;
        }
    };

    template <std::size_t... g>
    void runGroup(unsigned long first, Tamrel::complex<double>* block, unsigned n, std::index_sequence<g...> seq)
    {
        const detail::Pair pb0 { b0, b0 }, pb1 { b1, b1 }, pa1 { a1, a1 };
        Run r[] = { Run { pb0, pb1, pa1, detail::pairOf(x1[first + g]), detail::pairOf(y1[first + g]) }... };
        detail::Pair last[sizeof...(g)];
        detail::runSkewed(r, last, block, n, seq);
        ((x[first + g] = x1[first + g] = detail::complexOf(r[g].x)), ...);
        ((y[first + g] = y1[first + g] = detail::complexOf(r[g].y)), ...);
    }
};

// Speech processor: one of six saturation curves of the real part becomes a smoothed gain
// for the whole sample.
template <typename T>
struct Tq_Proccessor {
    using Curve = float (*)(float);

    static float curveTanh2(float x) { return 2.0f * (1.0f / (1.0f + std::exp(-4.0f * x)) - 0.5f); }
    static float curveRoot(float x) { return 1.4f * x / std::sqrt(x * x + 1.0f); }
    static float curveRational(float x) { return 3.0f * x / (std::fabs(x) + 2.0f); }
    static float curveTanh1(float x) { return 2.3f * (1.0f / (1.0f + std::exp(-2.0f * x)) - 0.5f); }
    static float curveGauss(float x)
    {
        const float g = 1.0f - std::exp(-(2.0f * x) * (2.0f * x));
        return x < 0.0f ? -g : g;
    }
    static float curveAtan(float x) { return 0.9f * std::atan(2.0f * x); }

    bool enable = false;
    T rate = 48000;
    T attack = 10;  // ms
    T release = 10; // ms
    T gain = 1;
    T inputGain = 20; // linear
    std::int32_t curve = 1;
    T attackPair[2] { T(0.002081164700700744), T(0.9979188352992993) };
    T releasePair[2] { T(0.002081164700700744), T(0.9979188352992993) };
    Curve curves[6] { curveTanh2, curveRoot, curveRational, curveTanh1, curveGauss, curveAtan };
    // Target of the last sample with a non-zero real part; the gain holds on a zero one.
    T target = 1;
    bool haveTarget = false;

    void setAttack(T ms)
    {
        attack = ms;
        setPair(attackPair, ms, rate);
    }
    void setRelease(T ms)
    {
        release = ms;
        setPair(releasePair, ms, rate);
    }

    void process(Tamrel::complex<T>* block, unsigned n)
    {
        if (!enable || n == 0)
            return;
        const Curve f = curves[std::clamp<std::int32_t>(curve, 0, 5)];
        for (unsigned i = 0; i < n; ++i) {
            Tamrel::complex<T>& s = block[i];
            s.re *= inputGain;
            s.im *= inputGain;
            const T r = s.re;
            if (r != 0) {
                target = T(f(static_cast<float>(r))) / r;
                haveTarget = true;
            }
            if (haveTarget)
                gain = glideGain(gain, target, attackPair, releasePair);
            s.re *= gain;
            s.im *= gain;
        }
    }
};

// Downward expander below the threshold.
template <typename T>
struct Tq_NoiseGate {
    bool enable = false;
    T rate = 48000;
    T attack = 1;   // ms
    T release = 20; // ms
    T gain = 1;
    T ratio = 1;
    T threshold = -60; // dB
    T attackPair[2] { 0, 1 };
    T releasePair[2] { 0, 1 };

    void setAttack(T ms)
    {
        attack = ms;
        setPair(attackPair, ms, rate);
    }
    void setRelease(T ms)
    {
        release = ms;
        setPair(releasePair, ms, rate);
    }

    void process(Tamrel::complex<T>* block, unsigned n)
    {
        if (!enable || n == 0)
            return;
        for (unsigned i = 0; i < n; ++i) {
            Tamrel::complex<T>& s = block[i];
            const T level = T(20) * std::log10(T(fastAmplitude(s.re, s.im)));
            const T out = level < threshold ? threshold + (level - threshold) * ratio : level;
            gain = glideGain(gain, T(fastDbToGain(out - level)), attackPair, releasePair);
            s.re *= gain;
            s.im *= gain;
        }
    }
};

// Feed-forward compressor with a hard or a quadratic soft knee and the make-up gain that
// brings a 0 dB input back to 0 dB.
template <typename T>
struct Tq_Compressor {
    bool enable = false;
    T rate = 48000;
    T attack = 1;   // ms
    T release = 20; // ms
    T gain = 1;
    T ratio = 1;
    T threshold = 0;        // dB
    std::int32_t knee = 0;  // 0 hard, 1 soft
    T kneeHalfWidth = 1;    // dB
    T attackPair[2] { 0, 1 };
    T releasePair[2] { 0, 1 };
    T slope = 1;
    T makeUp = 0; // dB
    T kneeStart = -1;
    T kneeThreshold = 0;
    T kneeEnd = 1;
    T y0 = -1, y1 = 0, y2 = 1;

    void setAttack(T ms)
    {
        attack = ms;
        setPair(attackPair, ms, rate);
    }
    void setRelease(T ms)
    {
        release = ms;
        setPair(releasePair, ms, rate);
    }
    void setRatio(T r)
    {
        ratio = std::clamp(r, T(1), T(15));
        slope = 1 / ratio;
        updateKnee();
    }
    void setThreshold(T db)
    {
        threshold = std::clamp(db, T(-80), T(0));
        updateKnee();
    }
    void setKneeSize(T db)
    {
        kneeHalfWidth = std::clamp(db, T(1), T(40));
        updateKnee();
    }

    // Output level in dB for an input level L.
    T curveDb(T level) const
    {
        if (knee == 0)
            return level > threshold ? threshold + (level - threshold) * slope : level;
        if (level < kneeStart)
            return level;
        if (level > kneeEnd)
            return threshold + (level - threshold) * slope;
        const T t = (level - kneeStart) / (kneeEnd - kneeStart);
        return (1 - t) * (1 - t) * y0 + 2 * t * (1 - t) * y1 + t * t * y2;
    }

    void process(Tamrel::complex<T>* block, unsigned n)
    {
        if (!enable || n == 0)
            return;
        for (unsigned i = 0; i < n; ++i) {
            Tamrel::complex<T>& s = block[i];
            const T m = std::max(std::fabs(s.re), std::fabs(s.im));
            const T level = T(20) * std::log10(std::max(m, T(1e-10)));
            const T target = T(fastDbToGain(curveDb(level) - level + makeUp));
            gain = glideGain(gain, target, attackPair, releasePair);
            s.re *= gain;
            s.im *= gain;
        }
    }

private:
    void updateKnee()
    {
        kneeStart = threshold - kneeHalfWidth;
        kneeThreshold = threshold;
        kneeEnd = threshold + kneeHalfWidth;
        y0 = kneeStart;
        y1 = threshold;
        y2 = threshold + kneeHalfWidth * slope;
        makeUp = threshold < 0 ? -threshold * (1 - slope) : T(0);
    }
};

} // namespace Tamrel::CppDsp
