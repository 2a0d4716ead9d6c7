#pragma once
// The maker's templated blocks (Tamrel::CppDsp::Tq_*): plain structures of settings and state
// with an enable flag and an in-place process(block, n) over complex samples (re left, im
// right). They never log and allocate only in their set-up calls.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "buffers/TamrelComplex.h"

namespace Tamrel::CppDsp
{

template <typename T>
inline T dbToGain(T db)
{
    return std::pow(T(10), db / T(20));
}

// Coefficient of a one-pole smoother with the given time constant.
template <typename T>
inline T onePoleKeep(T ms, T rate)
{
    return std::exp(T(-1000) / (ms * rate));
}

// The largest |re| or |im| of n samples, at least 0; NaNs never win. Eight independent
// running maxima, so the comparisons do not wait on one another (the result is the same in
// any order: a maximum is exact).
template <typename T>
inline T peakOfParts(const Tamrel::complex<T>* v, std::size_t n)
{
    T m[8] = { 0, 0, 0, 0, 0, 0, 0, 0 };
    auto keep = [](T& acc, T x) { acc = acc < x ? x : acc; };
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
        for (std::size_t j = 0; j < 4; ++j) {
            keep(m[j], std::fabs(v[i + j].re));
            keep(m[4 + j], std::fabs(v[i + j].im));
        }
    for (; i < n; ++i) {
        keep(m[0], std::fabs(v[i].re));
        keep(m[4], std::fabs(v[i].im));
    }
    for (std::size_t j = 1; j < 8; ++j)
        keep(m[0], m[j]);
    return m[0];
}

// Look-ahead peak AGC: the signal is delayed by a short line so the gain can fall before a
// peak reaches the output; the gain rises again only after a hang period. Disabled, a fixed
// gain is applied instead, glided with a 50 ms time constant.
template <typename T>
struct Tq_Agc {
    bool enable = true;
    T rate = 48000;
    T attack = 1;     // ms
    T decay = 400;    // ms
    T maxGainDb = 0;
    T minGainDb = -20;
    T fixedGainDb = 0;
    T targetDb = 0;
    std::uint32_t hang = 400; // ms
    std::int32_t delayLength = 0;
    T attackPair[2] { 0, 0 }; // 1 - aA, aA
    T decayPair[2] { 0, 0 };  // 1 - aD, aD
    T hangTime = 0;           // s
    T minGain = dbToGain(T(-20));
    T maxGain = 1;
    T fixedGain = 1;
    T target = 1;
    T gain = 1;
    T glide = 1;
    T glidePair[2] { 0, 0 }; // k, 1 - k
    std::uint32_t writePosition = 0;
    std::uint32_t hangCounter = 0;
    std::vector<Tamrel::complex<T>> line;

    Tq_Agc() { init(); }

    // Recomputes the time constants and empties the line; gains and hang counter stay.
    void init()
    {
        const T aA = onePoleKeep(attack, rate);
        const T aD = onePoleKeep(decay, rate);
        attackPair[0] = 1 - aA;
        attackPair[1] = aA;
        decayPair[0] = 1 - aD;
        decayPair[1] = aD;
        hangTime = T(hang) / 1000;
        const T k = 1 - onePoleKeep(T(50), rate);
        glidePair[0] = k;
        glidePair[1] = 1 - k;
        delayLength = static_cast<std::int32_t>(std::round(attack * rate * T(0.03)));
        line.assign(static_cast<std::size_t>(std::max<std::int32_t>(delayLength, 0)), { 0, 0 });
        writePosition = 0;
    }

    void setEnable(bool on) { enable = on; }
    void setRate(T v)
    {
        rate = v;
        init();
    }
    void setAttack(T ms)
    {
        attack = ms;
        hangCounter = 0;
        init();
    }
    void setDecay(T ms)
    {
        decay = ms;
        init();
    }
    void setHang(std::uint32_t ms)
    {
        hang = ms;
        init();
    }
    void setMinGain(T db)
    {
        minGainDb = std::min(db, maxGainDb - 1);
        minGain = dbToGain(minGainDb);
    }
    void setMaxGain(T db)
    {
        maxGainDb = std::max(db, minGainDb + 1);
        maxGain = dbToGain(maxGainDb);
    }
    void setFixedGain(T db)
    {
        fixedGainDb = db;
        fixedGain = dbToGain(db);
    }
    void setTarget(T db)
    {
        targetDb = db;
        target = dbToGain(db);
    }

    void clear()
    {
        std::fill(line.begin(), line.end(), Tamrel::complex<T> { 0, 0 });
        writePosition = 0;
    }

    void process(Tamrel::complex<T>* block, unsigned n)
    {
        if (!block || n == 0)
            return;
        if (!enable) {
            T f = glide;
            for (unsigned i = 0; i < n; ++i) {
                f = glidePair[1] * f + glidePair[0] * fixedGain;
                block[i].re *= f;
                block[i].im *= f;
            }
            glide = f;
            return;
        }
        if (line.empty())
            return;
        const T blockPeak = peakOfParts(line.data(), line.size());
        const auto hangSamples = static_cast<std::uint32_t>(hangTime * rate + T(delayLength));
        const auto length = static_cast<std::uint32_t>(line.size());
        const T aA = attackPair[1];
        const T aD = decayPair[1];
        for (unsigned i = 0; i < n; ++i) {
            line[writePosition] = block[i];
            if (++writePosition == length)
                writePosition = 0;
            const Tamrel::complex<T> delayed = line[writePosition];
            const T peak = std::max({ std::fabs(block[i].re), std::fabs(block[i].im), blockPeak });
            const T t = target / peak;
            if (t != 0) {
                if (t > gain) {
                    // The counter stops once past the hang, so it cannot wrap on long silences.
                    const std::uint32_t before = hangCounter;
                    if (before <= hangSamples)
                        ++hangCounter;
                    if (before > hangSamples)
                        gain = aD * gain + (1 - aD) * std::min(maxGain, t);
                } else if (t < gain) {
                    hangCounter = 0;
                    gain = aA * gain + (1 - aA) * std::max(minGain, t);
                }
            }
            if (gain > maxGain)
                gain = maxGain;
            else if (gain < minGain)
                gain = minGain;
            block[i] = { delayed.re * gain, delayed.im * gain };
        }
    }
};

// Pseudo-stereo: the right channel is delayed by a few milliseconds against the left.
template <typename T>
struct Tq_Binaural {
    static constexpr T kMaxDelayMs = 20;

    bool enable = false;
    T rate = 48000;
    T delay = 16; // ms
    std::uint64_t delayLength = 768;
    std::vector<T> right = std::vector<T>(768, T(0)); // ring of the last delayLength right samples
    std::size_t head = 0;

    // Stores the rate, limits the delay to 0..20 ms and empties the right channel's line.
    void setup(T sampleRate, T delayMs)
    {
        rate = sampleRate;
        delay = std::clamp(delayMs, T(0), kMaxDelayMs);
        delayLength = static_cast<std::uint64_t>(delay / 1000 * rate);
        right.assign(static_cast<std::size_t>(delayLength), T(0));
        head = 0;
    }

    void process(Tamrel::complex<T>* block, unsigned long n)
    {
        if (!enable || !block || n == 0 || right.empty())
            return;
        const std::size_t length = right.size();
        for (unsigned long i = 0; i < n; ++i) {
            const T out = right[head];
            right[head] = block[i].im;
            if (++head == length)
                head = 0;
            block[i].im = out;
        }
    }
};

} // namespace Tamrel::CppDsp

// The transmit families live in headers of their own; this header is the one entry point.
#include "Dsp/blocks/dynamics/TqDynamics.h"
#include "Dsp/blocks/dynamics/TqPeak.h"
#include "Dsp/blocks/filters/TqBiquad.h"
