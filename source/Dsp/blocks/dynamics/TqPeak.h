#pragma once
// Peak control of the maker's templated blocks: a peak limiter with hold and a hard or
// soft-knee clipper, both in place over complex samples.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "buffers/TamrelComplex.h"

namespace Tamrel::CppDsp
{

// Peak limiter: the gain falls with the attack pair towards ceiling / peak, stays down for
// the hold time after the last sample that asked for less, then recovers with the release
// pair. It never amplifies.
template <typename T>
struct Tq_Limiter {
    bool enable = false;
    T rate = 48000;
    T attack = 1;   // ms
    T release = 20; // ms
    T gain = 1;
    T inputGainDb = 0;
    T ceilingDb = 0;
    std::uint32_t hold = 20;       // ms
    std::uint32_t holdCounter = 0; // samples
    T attackPair[2] { T(0.02061781866875989), T(0.9793821813312401) };     // 1 - aA, aA
    T releasePair[2] { T(0.0010411243202754772), T(0.9989588756797245) };  // 1 - aR, aR
    T holdTime = T(0.02); // s
    T inputGain = 1;
    T ceiling = 1;

    void setAttack(T ms)
    {
        attack = ms;
        attackPair[1] = std::exp(T(-1000) / (ms * rate));
        attackPair[0] = 1 - attackPair[1];
        holdCounter = 0;
    }
    void setRelease(T ms)
    {
        release = ms;
        releasePair[1] = std::exp(T(-1000) / (ms * rate));
        releasePair[0] = 1 - releasePair[1];
    }
    void setHold(std::uint32_t ms)
    {
        hold = ms;
        holdTime = T(ms) / T(1000);
    }
    void setInputGain(T db)
    {
        inputGainDb = db;
        inputGain = std::pow(T(10), db / T(20));
    }
    // linear is the level held under; owners that want headroom pass less than 10^(dB/20).
    void setCeiling(T db, T linear)
    {
        ceilingDb = db;
        ceiling = linear;
    }
    void setCeiling(T db) { setCeiling(db, std::pow(T(10), db / T(20))); }

    void process(Tamrel::complex<T>* block, unsigned n)
    {
        if (!enable || n == 0)
            return;
        const std::uint32_t h = static_cast<std::uint32_t>(holdTime * rate);
        for (unsigned i = 0; i < n; ++i) {
            Tamrel::complex<T>& s = block[i];
            s.re *= inputGain;
            s.im *= inputGain;
            const T peak = std::max(std::fabs(s.re), std::fabs(s.im));
            const T target = peak > 0 ? std::min(T(1), ceiling / peak) : T(1);
            if (target > gain) {
                if (holdCounter++ > h)
                    gain = releasePair[1] * gain + releasePair[0] * target;
            } else if (target < gain) {
                holdCounter = 0;
                gain = attackPair[1] * gain + attackPair[0] * target;
            }
            s.re *= gain;
            s.im *= gain;
        }
    }
};

// Clips each part on its own: kind 0 to -1..+1, any other kind along an infinite-ratio soft
// knee of full width 2w centred on 0 dB.
template <typename T>
struct Tq_Clipper {
    bool enable = true;
    std::int32_t kind = 0;
    T kneeHalfWidth = 2; // dB
    T threshold = 0;     // dB
    T outputGain = 0;    // dB
    T kneeStart = -2;
    T kneeEnd = 2;
    T curveFactor = -2;
    T curveSlope = T(0.25);

    void setKneeHalfWidth(T w)
    {
        kneeHalfWidth = w;
        kneeStart = -w;
        kneeEnd = w;
        curveFactor = -w;
        curveSlope = T(1) / (2 * w);
    }

    T softClip(T v) const
    {
        const T level = T(20) * std::log10(std::max(std::fabs(v), T(1e-10)));
        T y;
        if (level < kneeStart) {
            y = level;
        } else if (level > kneeEnd) {
            y = std::min(level, T(0));
        } else {
            const T u = 1 - (level - kneeStart) * curveSlope;
            y = curveFactor * u * u;
        }
        return v * std::pow(T(10), (y - level) / T(20));
    }

    void process(Tamrel::complex<T>* block, unsigned n)
    {
        if (!enable)
            return;
        const T gi = std::pow(T(10), -threshold / T(20));
        const T go = std::pow(T(10), outputGain / T(20));
        for (unsigned i = 0; i < n; ++i) {
            Tamrel::complex<T>& s = block[i];
            T re = s.re * gi;
            T im = s.im * gi;
            if (kind == 0) {
                re = std::clamp(re, T(-1), T(1));
                im = std::clamp(im, T(-1), T(1));
            } else {
                re = softClip(re);
                im = softClip(im);
            }
            s.re = re * go;
            s.im = im * go;
        }
    }
};

} // namespace Tamrel::CppDsp
