#pragma once
#include <vector>

namespace zvbench {

// Level and SINAD of a test tone in demodulated audio, as a person listening would judge it:
// the second half, where the AGC has settled, in pieces of 1024 samples; a packet that a link
// lost breaks the tone's phase, which would spoil one fit over the whole stretch, so the
// median piece shows the chain itself.
struct ToneReading {
    double levelDbfs = -300.0; // RMS of the measured pieces
    double sinadDb = 0.0;      // median over the pieces
    bool valid = false;        // false when the audio holds no whole piece past its middle
};

ToneReading measureTone(const std::vector<double>& audio, double toneHz, double rate);

} // namespace zvbench
