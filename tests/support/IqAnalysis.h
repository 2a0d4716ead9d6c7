#pragma once
// Textbook receivers for complex baseband (std::complex<double>, as the simulator's stream
// carries it), written from the definitions of the modulations and nothing else, to check
// what a scene generator puts on the air. Frequencies are in cycles per sample unless a name
// says Hz.
//
// - toneFit: least-squares complex amplitude c of c e^{j 2 pi f n} (the block's mean of
//   x e^{-j 2 pi f n}; exact over whole periods, close over many).
// - realToneFit: c with x[n] ~ Re(c e^{j 2 pi f n}) for a real signal.
// - powerDb: mean |x|^2 in dB; residualDb: what is left after removing the fitted tone.
// - envelope: |x|; discriminator: the instantaneous frequency arg(x[n] x*[n-1]) in Hz, with
//   the first sample repeated so the output keeps the input's length.
// - decodeStereo: a broadcast multiplex (in Hz of deviation) into left and right: the 38 kHz
//   subcarrier is rebuilt from the fitted 19 kHz pilot (its second harmonic), L = S + D and
//   R = S - D with S = multiplex and D = 2 multiplex sin(2 theta); both still carry the
//   components above 15 kHz, which a tone fit leaves aside.
// - crossing: the first index from `from` at which a trace passes `level` going up (rising)
//   or down, interpolated between samples; -1 when it never does.
// - bursts: runs of samples at or above the threshold: first index and length of each.
#include <complex>
#include <utility>
#include <vector>

namespace zvtest
{

using Iq = std::vector<std::complex<double>>;

std::complex<double> toneFit(const Iq& x, double f);
std::complex<double> realToneFit(const std::vector<double>& x, double f);
double toneDb(const Iq& x, double f);
double realToneDb(const std::vector<double>& x, double f);
double powerDb(const Iq& x);
double residualDb(const Iq& x, double f);
std::vector<double> envelope(const Iq& x);
std::vector<double> discriminator(const Iq& x, double rate);

struct StereoAudio {
    std::vector<double> left;
    std::vector<double> right;
};
StereoAudio decodeStereo(const std::vector<double>& multiplex, double rate);

double crossing(const std::vector<double>& trace, std::size_t from, double level, bool rising);
std::vector<std::pair<std::size_t, std::size_t>> bursts(const std::vector<double>& trace, double threshold);

} // namespace zvtest
