#pragma once
#include <complex>
#include <cstdint>

#include "RfScene.h"

namespace zvsim {

// One complex tone at a chosen offset from the receiver's centre, A e^{j 2 pi f n / fs},
// over optional white complex Gaussian noise. Levels are in dB re full scale (an amplitude
// of 1); the noise level is its total power over the stream band.
class ToneSource : public IqSource
{
public:
    static constexpr double kNoNoise = -400.0;

    ToneSource(double sampleRate, double offsetHz, double levelDbfs, double noiseDbfs, std::uint64_t seed);
    void fill(double* iq, int pairs) override;

private:
    double gaussian();

    std::complex<double> m_phase{1.0, 0.0};
    std::complex<double> m_step{1.0, 0.0};
    double m_amplitude;
    double m_noisePerPart;
    std::uint64_t m_state;
    std::uint64_t m_count = 0;
};

} // namespace zvsim
