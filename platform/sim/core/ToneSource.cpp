#include "ToneSource.h"

#include <cmath>

namespace zvsim {

namespace {
constexpr double kPi = 3.14159265358979323846;
}

ToneSource::ToneSource(double sampleRate, double offsetHz, double levelDbfs, double noiseDbfs, std::uint64_t seed)
    : m_amplitude(std::pow(10.0, levelDbfs / 20.0))
    // Complex noise of total power P puts P / 2 into each part.
    , m_noisePerPart(noiseDbfs <= kNoNoise ? 0.0 : std::sqrt(std::pow(10.0, noiseDbfs / 10.0) / 2.0))
    , m_state(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull)
{
    const double w = 2.0 * kPi * offsetHz / sampleRate;
    m_step = {std::cos(w), std::sin(w)};
}

double ToneSource::gaussian()
{
    // Box-Muller on two uniforms from xorshift64*.
    const auto uniform = [this] {
        m_state ^= m_state >> 12;
        m_state ^= m_state << 25;
        m_state ^= m_state >> 27;
        const std::uint64_t r = m_state * 0x2545F4914F6CDD1Dull;
        return (double(r >> 11) + 0.5) / double(1ull << 53);
    };
    const double u1 = uniform();
    const double u2 = uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * kPi * u2);
}

void ToneSource::fill(double* iq, int pairs)
{
    for (int i = 0; i < pairs; ++i) {
        const std::complex<double> v = m_amplitude * m_phase;
        m_phase *= m_step;
        iq[2 * i] = v.real();
        iq[2 * i + 1] = v.imag();
        if (m_noisePerPart > 0.0) {
            iq[2 * i] += m_noisePerPart * gaussian();
            iq[2 * i + 1] += m_noisePerPart * gaussian();
        }
    }
    // Keeps the rotator on the unit circle over hours of samples.
    if (++m_count % 64 == 0)
        m_phase /= std::abs(m_phase);
}

} // namespace zvsim
