#pragma once
#include <complex>
#include <cstdint>
#include <vector>

namespace zvsim {

// What a receiver's packets are filled from: pairs samples, interleaved I then Q.
class IqSource
{
public:
    virtual ~IqSource() = default;
    virtual void fill(double* iq, int pairs) = 0;
};

// A synthetic band as complex baseband at one sample rate: an AM broadcast station, a
// single-sideband voice-band signal and a plain carrier over a low noise floor. Each
// receiver gets the scene at its own offsets, so two receivers are told apart.
class RfScene : public IqSource
{
public:
    RfScene(double sampleRate, int receiver);
    // pairs samples, interleaved I then Q, each within [-1, 1].
    void fill(double* iq, int pairs) override;

private:
    struct Rotator
    {
        std::complex<double> phase{1.0, 0.0};
        std::complex<double> step{1.0, 0.0};
        void set(double hz, double rate);
        std::complex<double> next()
        {
            const std::complex<double> v = phase;
            phase *= step;
            return v;
        }
    };

    double gaussian();

    double m_rate;
    Rotator m_carrier;
    Rotator m_am;
    Rotator m_amTone;
    std::vector<Rotator> m_voice;
    Rotator m_syllable;
    std::uint64_t m_noise;
    std::uint64_t m_count = 0;
};

} // namespace zvsim
