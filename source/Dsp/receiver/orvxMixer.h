#pragma once
#include <QVector>
#include <vector>

#include "Dsp/blocks/DspTypes.h"
#include "Dsp/blocks/dynamics/TqPeak.h"

// Sums the receivers' stereo audio (re left, im right) for the transceiver's output and
// the host's sound card: main volume with a 50 ms glide, mute, then a peak limiter and a
// hard clip to -1..+1. Takes no lock and allocates nothing while mixing.
class orvxMixerZavrin2
{
public:
    static constexpr unsigned kRampLength = 4096;

    orvxMixerZavrin2();

    // A linear gain; -59.5 or less silences the output like mute.
    void setVolume(double volume);
    void setMute(bool mute);

    // An input shorter than count contributes what it holds; the rest counts as silence.
    void process(QVector<COMPLEX>* inputs, COMPLEX* out, unsigned int count, unsigned int numInputs);
    void process(COMPLEX** inputs, COMPLEX* out, unsigned int count, unsigned int numInputs);

    float currentVolume() const { return m_current; }

private:
    template <typename Source>
    void mix(const Source& source, COMPLEX* out, unsigned count, unsigned numInputs);
    void applyGain(COMPLEX* out, unsigned count, float target);
    void fillRamp(float value);

    bool m_mute = false;
    bool m_silence = false;
    float m_target = 1.0f;
    float m_current = 0.0f;
    float m_oldWeight = 0.999488115310669f;
    float m_newWeight = 0.0005118846893310547f;
    std::vector<COMPLEX> m_ramp;
    Tamrel::CppDsp::Tq_Limiter<double> m_limiter;
    Tamrel::CppDsp::Tq_Clipper<double> m_clipper;
};
