#pragma once
// Biquad section and parametric equaliser of the maker's templated blocks. The designs are
// those of designBiQuad, without the receive sections' compensation gain.
#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>
#include <vector>

#include "Dsp/blocks/filters/orvxIirFilter.h"
#include "buffers/TamrelComplex.h"

namespace Tamrel::CppDsp
{

// One transposed-direct-form-II section, both parts alike with separate memories. New, it
// is a 0 dB peak: the identity.
template <typename T>
struct Tq_Biquad {
    bool enable = true;
    T b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    Tamrel::complex<T> z1 { 0, 0 };
    Tamrel::complex<T> z2 { 0, 0 };
    Tamrel::complex<T> y { 0, 0 };

    Tq_Biquad() { setParam(Tamrel::FilterType::Peak, T(0.1), T(1), T(0)); }

    // f is the frequency over the rate. An unknown type keeps the design; memories stay.
    void setParam(Tamrel::FilterType type, T f, T q, T gainDb)
    {
        BiQuadCoefficients c;
        if (!designBiQuad(static_cast<int>(type), f, q, gainDb, c))
            return;
        b0 = c.b0, b1 = c.b1, b2 = c.b2, a1 = c.a1, a2 = c.a2;
    }

    void clear()
    {
        z1 = { 0, 0 };
        z2 = { 0, 0 };
    }

    void process(Tamrel::complex<T>* block, unsigned n);
};

namespace detail
{

// A pair of doubles worked on as one (re and im of a sample: each lane does what the scalar
// code does on its part, so the results are the same to the bit).
using Pair = double __attribute__((vector_size(16)));

// One section's coefficients and memories held in locals: a member written per sample
// could alias the block, and would go through memory on every step.
struct BiquadRun {
    Pair b0, b1, b2, a1, a2;
    Pair z1, z2;

    explicit BiquadRun(const Tq_Biquad<double>& s)
        : b0(Pair { s.b0, s.b0 })
        , b1(Pair { s.b1, s.b1 })
        , b2(Pair { s.b2, s.b2 })
        , a1(Pair { s.a1, s.a1 })
        , a2(Pair { s.a2, s.a2 })
        , z1(Pair { s.z1.re, s.z1.im })
        , z2(Pair { s.z2.re, s.z2.im })
    {
    }

    Pair step(Pair x)
    {
        const Pair out = b0 * x + z1;
        z1 = b1 * x + z2 - a1 * out;
        z2 = b2 * x - a2 * out;
        return out;
    }
};

inline Pair pairOf(const Tamrel::complex<double>& c) { return Pair { c.re, c.im }; }
inline Tamrel::complex<double> complexOf(Pair p) { return { p[0], p[1] }; }

// Sections r[0..G) in series over the block, skewed: at step i section j takes sample
// i - j, so the G recursions, each waiting on its own last output, overlap instead of
// queueing, while every section still sees its samples in order with the arithmetic of a
// section run alone. The sections are unrolled at compile time and the whole inlined into
// its caller, so that their memories stay in registers. last[j] is section j's last output.
// A section is anything with Pair step(Pair).
template <typename Run, std::size_t... g>
inline __attribute__((always_inline)) void runSkewed(
    Run* r, Pair* last, Tamrel::complex<double>* block, unsigned n, std::index_sequence<g...>)
{
    constexpr unsigned G = sizeof...(g);
    Pair carry[G + 1] {}; // carry[j]: what section j takes next; carry[G] the finished sample
    const unsigned steps = n + G - 1;
    for (unsigned i = 0; i < steps; ++i) {
        if (i < n)
            carry[0] = pairOf(block[i]);
        // Last section first: it takes its carry before the one ahead refills it.
        auto at = [&](auto k) {
            constexpr unsigned j = G - 1 - decltype(k)::value;
            if (i >= j && i - j < n)
                carry[j + 1] = r[j].step(carry[j]);
        };
        (at(std::integral_constant<unsigned, g> {}), ...);
        if (i + 1 >= G)
            block[i + 1 - G] = complexOf(carry[G]);
    }
    ((last[g] = carry[g + 1]), ...);
}

template <std::size_t... g>
void runBiquads(Tq_Biquad<double>* const* s, Tamrel::complex<double>* block, unsigned n, std::index_sequence<g...> seq)
{
    if (n == 0)
        return;
    BiquadRun r[] = { BiquadRun(*s[g])... };
    Pair last[sizeof...(g)];
    runSkewed(r, last, block, n, seq);
    auto store = [&](auto k) {
        constexpr unsigned j = decltype(k)::value;
        s[j]->z1 = complexOf(r[j].z1);
        s[j]->z2 = complexOf(r[j].z2);
        s[j]->y = complexOf(last[j]);
    };
    (store(std::integral_constant<unsigned, g> {}), ...);
}

} // namespace detail

// The enabled sections of a range, in its order, over the block: the same samples as each
// one's process in turn, four at a time.
template <typename Range>
void processEnabled(Range& sections, Tamrel::complex<double>* block, unsigned n)
{
    constexpr unsigned kGroup = 4;
    Tq_Biquad<double>* group[kGroup];
    unsigned g = 0;
    for (Tq_Biquad<double>& s : sections) {
        if (!s.enable)
            continue;
        group[g++] = &s;
        if (g == kGroup) {
            detail::runBiquads(group, block, n, std::make_index_sequence<kGroup> {});
            g = 0;
        }
    }
    switch (g) {
    case 3:
        detail::runBiquads(group, block, n, std::make_index_sequence<3> {});
        break;
    case 2:
        detail::runBiquads(group, block, n, std::make_index_sequence<2> {});
        break;
    case 1:
        detail::runBiquads(group, block, n, std::make_index_sequence<1> {});
        break;
    default:
        break;
    }
}

template <typename T>
void Tq_Biquad<T>::process(Tamrel::complex<T>* block, unsigned n)
{
    if constexpr (std::is_same_v<T, double>) {
        Tq_Biquad<double>* self = this;
        detail::runBiquads(&self, block, n, std::make_index_sequence<1> {});
    } else {
        Tamrel::complex<T> m1 = z1, m2 = z2;
        for (unsigned i = 0; i < n; ++i) {
            const Tamrel::complex<T> x = block[i];
            const Tamrel::complex<T> out { b0 * x.re + m1.re, b0 * x.im + m1.im };
            m1 = { b1 * x.re + m2.re - a1 * out.re, b1 * x.im + m2.im - a1 * out.im };
            m2 = { b2 * x.re - a2 * out.re, b2 * x.im - a2 * out.im };
            block[i] = out;
            y = out;
        }
        z1 = m1;
        z2 = m2;
    }
}

// Low shelf, peaks and high shelf in series, then an output gain gliding with 50 ms.
template <typename T>
struct Tq_Equalizer {
    struct Band {
        T frequency; // Hz
        T gain;      // dB
        T quality;
    };

    bool enable = false;
    T outputGainDb = 0;
    T rate = 48000;
    T target = 1;
    T gain = 1;
    T glidePair[2] { 0, 1 }; // 1 - a, a
    std::vector<Band> bands = std::vector<Band>(7, Band { T(0.1), T(0), T(0.707) });
    std::vector<Tq_Biquad<T>> sections;

    Tq_Equalizer() { init(); }

    void init()
    {
        sections.resize(bands.size());
        const std::size_t last = bands.size() - 1;
        for (std::size_t i = 0; i < bands.size(); ++i) {
            Tamrel::FilterType type = Tamrel::FilterType::Peak;
            if (i == 0)
                type = Tamrel::FilterType::LowShelf;
            else if (i == last)
                type = Tamrel::FilterType::HighShelf;
            sections[i].setParam(type, bands[i].frequency / rate, bands[i].quality, bands[i].gain);
        }
        glidePair[1] = std::exp(T(-1000) / (T(50) * rate));
        glidePair[0] = 1 - glidePair[1];
    }

    void setParam(unsigned band, T hz, T gainDb, T q)
    {
        if (band >= bands.size())
            return;
        bands[band].frequency = std::clamp(hz, T(20), rate / 2);
        bands[band].gain = std::clamp(gainDb, T(-15), T(15));
        bands[band].quality = std::clamp(q, T(0.1), T(50));
        init();
    }

    void clear()
    {
        for (Tq_Biquad<T>& s : sections)
            s.clear();
    }

    void process(Tamrel::complex<T>* block, unsigned n)
    {
        if (!enable)
            return;
        if constexpr (std::is_same_v<T, double>) {
            processEnabled(sections, block, n);
        } else {
            for (Tq_Biquad<T>& s : sections)
                if (s.enable)
                    s.process(block, n);
        }
        for (unsigned i = 0; i < n; ++i) {
            gain = glidePair[1] * gain + glidePair[0] * target;
            block[i].re *= gain;
            block[i].im *= gain;
        }
    }
};

} // namespace Tamrel::CppDsp
