/*
 * Measures a test tone by correlating the audio with a rotating phasor. The amplitude and
 * frequency functions both rest on that one correlation, the second by searching for the frequency
 * where it peaks. The full reading cuts the audio into pieces, finds each piece's frequency, takes
 * the median, and only then fits the SINAD of each piece at that shared frequency. Nothing is kept
 * between calls.
 */
#include "support/ToneMeasure.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "support/RxScene.h"
#include "support/GuiWatch.h"

namespace zvtest
{

namespace
{
constexpr std::size_t kPiece = 1024;

// |sum x[k] e^{-j w k}| * 2 / n: the amplitude of a sinusoid at w that spans many periods.
// The phasor turns by multiplication, renormalised now and then so its length stays 1.
double correlation(const double* x, std::size_t n, double w)
{
    const std::complex<double> step = std::polar(1.0, -w);
    std::complex<double> phasor = 1.0;
    std::complex<double> sum = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        sum += x[k] * phasor;
        phasor *= step;
        // Rounding makes the phasor's length drift, so it is reset after each 1024 samples. The
        // final divisor becomes 1 for empty input, which gives 0 instead of 0/0.
        if ((k & 1023) == 1023)
            phasor /= std::abs(phasor);
    }
    return 2.0 * std::abs(sum) / double(n ? n : 1);
}
} // namespace

double toneAmplitudeDb(const double* audio, std::size_t n, double hz, double rate)
{
    const GuiWatch::OwnWork own;
    // The tiny offset keeps the logarithm finite: silence reads -600 dB.
    return 20.0 * std::log10(correlation(audio, n, 2.0 * M_PI * hz / rate) + 1e-30);
}

double toneFrequencyHz(const double* audio, std::size_t n, double guessHz, double rate, double spanHz)
{
    const GuiWatch::OwnWork own;
    // A zero or negative rate would give a step that never carries the grid loop to its end.
    if (n < 2 || rate <= 0)
        return guessHz;
    const auto at = [&](double hz) { return correlation(audio, n, 2.0 * M_PI * hz / rate); };
    // A quarter of the stretch's resolution: the main lobe is 2 rate / n wide.
    const double step = rate / double(n) / 4.0;
    double best = guessHz;
    double bestValue = -1.0;
    // For 1024 samples at 48000 Hz the step is about 11.7 Hz, so a span of 25 Hz is tried at five
    // points. Equal values keep the lower frequency.
    for (double hz = guessHz - spanHz; hz <= guessHz + spanHz; hz += step) {
        const double v = at(hz);
        if (v > bestValue) {
            bestValue = v;
            best = hz;
        }
    }
    // Golden section between the grid's neighbours.
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    double a = best - step;
    double b = best + step;
    double c = b - g * (b - a);
    double d = a + g * (b - a);
    double fc = at(c);
    double fd = at(d);
    // Each pass keeps about 0.618 of the bracket and reuses one inner point, so it costs only one
    // new correlation.
    while (b - a > 1e-4) {
        if (fc > fd) {
            b = d;
            d = c;
            fd = fc;
            c = b - g * (b - a);
            fc = at(c);
        } else {
            a = c;
            c = d;
            fc = fd;
            d = a + g * (b - a);
            fd = at(d);
        }
    }
    return (a + b) / 2.0;
}

ToneReading measureTone(const std::vector<double>& audio, double toneHz, double rate, double skip, double spanHz,
    double keyDownDb)
{
    const GuiWatch::OwnWork own;
    ToneReading r;
    const std::size_t from = std::min(audio.size(), std::size_t(double(audio.size()) * std::clamp(skip, 0.0, 1.0)));
    // Past this check at least one piece exists, which the maximum and the medians below rely on.
    if (audio.size() < from + kPiece)
        return r;
    struct Piece {
        std::size_t at;
        double power;
    };
    std::vector<Piece> pieces;
    for (std::size_t at = from; at + kPiece <= audio.size(); at += kPiece) {
        double power = 0;
        for (std::size_t k = 0; k < kPiece; ++k)
            power += audio[at + k] * audio[at + k];
        pieces.push_back({ at, power });
    }
    if (keyDownDb > 0) {
        const double loudest = std::max_element(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
            return a.power < b.power;
        })->power;
        // These are powers, hence the division by 10: 20 dB keeps pieces down to a hundredth of
        // the loudest, which itself stays in.
        const double floor = loudest * std::pow(10.0, -keyDownDb / 10.0);
        pieces.erase(std::remove_if(pieces.begin(), pieces.end(), [floor](const Piece& p) { return p.power < floor; }),
            pieces.end());
    }
    // Each piece's own frequency, then the median: a piece that a lost packet or an underrun
    // broke gives a wrong one, which the median leaves out.
    std::vector<double> frequencies;
    for (const Piece& p : pieces)
        frequencies.push_back(toneFrequencyHz(audio.data() + p.at, kPiece, toneHz, rate, spanHz));
    // With an even count this takes the upper middle value: the third smallest of four.
    std::nth_element(frequencies.begin(), frequencies.begin() + long(frequencies.size() / 2), frequencies.end());
    r.frequencyHz = frequencies[frequencies.size() / 2];
    std::vector<Cplx> window(kPiece);
    std::vector<double> sinads;
    double power = 0;
    for (const Piece& p : pieces) {
        for (std::size_t k = 0; k < kPiece; ++k)
            window[k] = { audio[p.at + k], 0.0 };
        power += p.power;
        sinads.push_back(toneSinadDb(window.data(), int(kPiece), r.frequencyHz, rate));
    }
    std::nth_element(sinads.begin(), sinads.begin() + long(sinads.size() / 2), sinads.end());
    r.sinadDb = sinads[sinads.size() / 2];
    // Mean square over the kept pieces, so a sine of amplitude 1 reads about -3 dB.
    r.levelDbfs = 10 * std::log10(power / double(sinads.size() * kPiece) + 1e-30);
    r.pieces = int(sinads.size());
    r.valid = true;
    return r;
}

} // namespace zvtest
