#pragma once
// The benchmarks' seeded speech-like audio at 39062.5 Hz: syllables of 120-300 ms, each a
// few random tones under a raised-cosine envelope, with short pauses, the same in both parts
// as a microphone gives. Seeded, so every case and every benchmark sees the same audio.
#include <cmath>
#include <random>
#include <vector>

#include "Dsp/blocks/DspTypes.h"

namespace benchaudio
{

inline std::vector<COMPLEX> makeSpeech(unsigned samples, double rate = 39062.5)
{
    std::mt19937 gen(2024);
    std::uniform_real_distribution<double> uni(0.0, 1.0);
    std::vector<COMPLEX> x(samples, COMPLEX { 0, 0 });
    unsigned pos = 0;
    while (pos < samples) {
        const unsigned length = static_cast<unsigned>((0.12 + 0.18 * uni(gen)) * rate);
        const double pitch = 90 + 150 * uni(gen);
        const double formant = 400 + 2000 * uni(gen);
        const double level = 0.05 + 0.3 * uni(gen);
        for (unsigned i = 0; i < length && pos + i < samples; ++i) {
            const double t = i / rate;
            const double envelope = 0.5 * (1 - std::cos(2 * M_PI * i / length));
            double v = 0;
            for (int h = 1; h <= 4; ++h)
                v += std::sin(2 * M_PI * pitch * h * t) / h;
            v = 0.6 * v + 0.4 * std::sin(2 * M_PI * formant * t);
            x[pos + i] = { level * envelope * v, level * envelope * v };
        }
        pos += length + static_cast<unsigned>(0.05 * rate * uni(gen));
    }
    return x;
}

} // namespace benchaudio
