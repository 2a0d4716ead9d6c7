/*
 * Makes the sum of tones by turning one unit phasor per tone by a fixed angle each sample, and
 * keeps the phasors between calls, so successive blocks join without a jump; no tones give
 * silence.
 */
#include "MicSource.h"

#include <cmath>

namespace zvsim
{

namespace
{
constexpr double kPi = 3.14159265358979323846;
}

// A level of -20 dB gives an amplitude of 0.1.
MicSource::MicSource(double sampleRate, const std::vector<double>& tonesHz, double levelDbfs)
    : m_amplitude(std::pow(10.0, levelDbfs / 20.0))
{
    for (double hz : tonesHz) {
        const double w = 2.0 * kPi * hz / sampleRate;
        m_phase.emplace_back(1.0, 0.0);
        m_step.emplace_back(std::cos(w), std::sin(w));
    }
}

void MicSource::fill(double* iq, int pairs)
{
    for (int i = 0; i < pairs; ++i) {
        double v = 0.0;
        for (std::size_t t = 0; t < m_phase.size(); ++t) {
            v += m_amplitude * m_phase[t].real();
            m_phase[t] *= m_step[t];
        }
        iq[2 * i] = v;
        iq[2 * i + 1] = v;
    }
    // Keeps the rotators on the unit circle over hours of samples.
    if (++m_count % 64 == 0)
        for (std::complex<double>& p : m_phase)
            p /= std::abs(p);
}

} // namespace zvsim
