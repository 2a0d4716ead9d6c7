#pragma once
// Biquad section and parametric equaliser of the maker's templated blocks. The designs are
// those of designBiQuad, without the receive sections' compensation gain.
#include <algorithm>
#include <cmath>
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

    void process(Tamrel::complex<T>* block, unsigned n)
    {
        for (unsigned i = 0; i < n; ++i) {
            const Tamrel::complex<T> x = block[i];
            const Tamrel::complex<T> out { b0 * x.re + z1.re, b0 * x.im + z1.im };
            z1 = { b1 * x.re + z2.re - a1 * out.re, b1 * x.im + z2.im - a1 * out.im };
            z2 = { b2 * x.re - a2 * out.re, b2 * x.im - a2 * out.im };
            block[i] = out;
            y = out;
        }
    }
};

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
        for (Tq_Biquad<T>& s : sections)
            if (s.enable)
                s.process(block, n);
        for (unsigned i = 0; i < n; ++i) {
            gain = glidePair[1] * gain + glidePair[0] * target;
            block[i].re *= gain;
            block[i].im *= gain;
        }
    }
};

} // namespace Tamrel::CppDsp
