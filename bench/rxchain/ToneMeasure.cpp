/*
 * Walks the back half of the audio once, summing power and collecting one SINAD per piece, then
 * reduces them to a mean level and a median SINAD.
 */
#include "ToneMeasure.h"

#include <algorithm>
#include <cmath>

#include "support/RxScene.h"

namespace zvbench {

ToneReading measureTone(const std::vector<double>& audio, double toneHz, double rate)
{
    const std::size_t half = audio.size() / 2;
    const std::size_t piece = 1024;
    std::vector<zvtest::Cplx> window(piece);
    std::vector<double> sinads;
    double power = 0;
    for (std::size_t at = half; at + piece <= audio.size(); at += piece) {
        for (std::size_t k = 0; k < piece; ++k) {
            window[k] = { audio[at + k], 0.0 };
            power += audio[at + k] * audio[at + k];
        }
        sinads.push_back(zvtest::toneSinadDb(window.data(), int(piece), toneHz, rate));
    }
    ToneReading r;
    // The shortest audio that passes has 2047 samples: half is 1023, and 1023 + 1024 just fits.
    if (sinads.empty())
        return r;
    std::nth_element(sinads.begin(), sinads.begin() + long(sinads.size() / 2), sinads.end());
    r.sinadDb = sinads[sinads.size() / 2];
    // The 1e-30 keeps silence finite, at -300 dB.
    r.levelDbfs = 10 * std::log10(power / double(sinads.size() * piece) + 1e-30);
    r.valid = true;
    return r;
}

} // namespace zvbench
