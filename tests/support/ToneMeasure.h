#pragma once
#include <cstddef>
#include <vector>

namespace zvtest
{

// Level, frequency and SINAD of a test tone in demodulated audio, as a person listening would
// judge it.
// - measureTone measures from `skip` (a share of the audio, 0.5: the second half, where the AGC
//   has settled) to the end, in pieces of 1024 samples: a packet that a link lost breaks the
//   tone's phase, which would spoil one fit over the whole stretch, so the median piece shows
//   the chain itself. The frequency is the median of each piece's strongest within spanHz of
//   toneHz; the SINAD, the median of the pieces' fits at that frequency.
// - keyDownDb above 0 measures a keyed carrier (CW) while the key is down: only the pieces whose
//   level lies within keyDownDb of the loudest piece count, so that the key's gaps and edges,
//   which are the sending and not noise of the chain, stay out of the SINAD.
// - toneFrequencyHz: the frequency within spanHz of guessHz at which the audio correlates most
//   with a sinusoid, found on a grid finer than the stretch's resolution and refined between
//   its neighbours to well under a hundredth of a hertz for a clean tone of a second or more.
// - toneAmplitudeDb: the level (dB re amplitude 1) of the sinusoid at hz, fitted over the audio.
// How far from the expected tone a piece's own frequency is looked for.
constexpr double kToneSpanHz = 25.0;

struct ToneReading {
    double levelDbfs = -300.0; // RMS of the measured pieces
    int pieces = 0;            // how many pieces the SINAD is the median of
    double sinadDb = 0.0;      // median over the pieces
    double frequencyHz = 0.0;  // of the strongest tone near the expected one
    bool valid = false;        // false when the audio holds no whole piece past `skip`
};

ToneReading measureTone(const std::vector<double>& audio, double toneHz, double rate, double skip = 0.5,
    double spanHz = kToneSpanHz, double keyDownDb = 0.0);
double toneFrequencyHz(const double* audio, std::size_t n, double guessHz, double rate, double spanHz = kToneSpanHz);
double toneAmplitudeDb(const double* audio, std::size_t n, double hz, double rate);

} // namespace zvtest
