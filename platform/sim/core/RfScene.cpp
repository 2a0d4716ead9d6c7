#include "RfScene.h"

#include <cmath>

namespace zvsim {

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kCarrierHz = 3000.0;
constexpr double kAmHz = -6000.0;
constexpr double kSsbHz = 9000.0;
constexpr double kVoiceHz[] = {350.0, 900.0, 1700.0, 2600.0};
constexpr double kNoise = 0.001;
// A real front end delivers the band some 40 dB below full scale, which the plug-in's IQ
// recordings expect (their plain layouts lift the samples by 40 dB).
constexpr double kLevel = 0.01;
}

void RfScene::Rotator::set(double hz, double rate)
{
    const double w = 2.0 * kPi * hz / rate;
    step = {std::cos(w), std::sin(w)};
}

RfScene::RfScene(double sampleRate, int receiver) : m_rate(sampleRate), m_noise(0x9E3779B97F4A7C15ull + std::uint64_t(receiver))
{
    const double shift = receiver * 1500.0;
    m_carrier.set(kCarrierHz + shift, m_rate);
    m_am.set(kAmHz + shift, m_rate);
    m_amTone.set(800.0, m_rate);
    for (double f : kVoiceHz) {
        Rotator r;
        r.set(kSsbHz + shift + f, m_rate);
        m_voice.push_back(r);
    }
    m_syllable.set(3.0, m_rate);
}

double RfScene::gaussian()
{
    // Sum of four uniforms: close enough to a normal distribution for a noise floor.
    double sum = 0.0;
    for (int i = 0; i < 4; ++i) {
        m_noise ^= m_noise << 13;
        m_noise ^= m_noise >> 7;
        m_noise ^= m_noise << 17;
        sum += double(m_noise >> 11) / double(1ull << 53) - 0.5;
    }
    return sum * std::sqrt(3.0);
}

void RfScene::fill(double* iq, int pairs)
{
    for (int i = 0; i < pairs; ++i) {
        std::complex<double> v = 0.05 * m_carrier.next();
        v += 0.1 * (1.0 + 0.6 * m_amTone.next().real()) * m_am.next();
        const double envelope = 0.5 + 0.5 * m_syllable.next().real();
        for (Rotator& r : m_voice)
            v += 0.015 * envelope * r.next();
        v += std::complex<double>(kNoise * gaussian(), kNoise * gaussian());
        iq[2 * i] = kLevel * v.real();
        iq[2 * i + 1] = kLevel * v.imag();
    }
    // Keeps the rotators on the unit circle over hours of samples.
    if (++m_count % 64 == 0) {
        for (Rotator* r : {&m_carrier, &m_am, &m_amTone, &m_syllable})
            r->phase /= std::abs(r->phase);
        for (Rotator& r : m_voice)
            r.phase /= std::abs(r.phase);
    }
}

} // namespace zvsim
