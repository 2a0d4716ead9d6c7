#pragma once
#include <complex>
#include <cstdint>
#include <vector>

#include "RfScene.h"

namespace zvsim
{

// The microphone of the transmit requests as a test chooses it: silence, or one or two real
// tones A cos(2 pi f n / fs) of the given level each (dB re full scale). A request carries
// the same sample in I and in Q, so fill() writes it to both.
class MicSource : public IqSource
{
public:
    MicSource(double sampleRate, const std::vector<double>& tonesHz, double levelDbfs);
    void fill(double* iq, int pairs) override;

private:
    std::vector<std::complex<double>> m_phase;
    std::vector<std::complex<double>> m_step;
    double m_amplitude;
    std::uint64_t m_count = 0;
};

} // namespace zvsim
