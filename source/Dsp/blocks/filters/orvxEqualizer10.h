#pragma once
#include <QList>
#include <array>
#include <memory>
#include <vector>

#include "Dsp/blocks/DspTypes.h"
#include "Dsp/blocks/filters/TqBiquad.h"
#include "Dsp/blocks/filters/orvxIirFilter.h"

class OverlapAdd;
class Spectrum;
class Window;

namespace eqdetail
{
// Positive band edges in Hz, low to high; the negative bands mirror them.
constexpr int kPositiveEdges[19] = { 0, 47, 75, 106, 150, 212, 300, 425, 600, 850, 1200, 1700, 2400, 3400,
    4800, 6800, 9100, 13600, 20000 };

constexpr std::array<int, 72> makeEqFreq()
{
    std::array<int, 72> t {};
    for (int i = 0; i < 18; ++i) {
        t[18 + i] = kPositiveEdges[i]; // lower edge of positive band 18 + i
        t[36 + 18 + i] = kPositiveEdges[i + 1]; // its upper edge
        t[17 - i] = -kPositiveEdges[i + 1]; // lower edge of the mirror band
        t[36 + 17 - i] = -kPositiveEdges[i]; // its upper edge
    }
    return t;
}
} // namespace eqdetail

// Lower edges of the 36 FFT-equaliser bands (entries 0..35), then their upper edges, in Hz.
constexpr std::array<int, 72> EqFreq = eqdetail::makeEqFreq();

// Receive audio equaliser: a low shelf, sixteen peaking bands and a high shelf in series,
// gains in whole dB. Off, or with all gains 0, it passes audio unchanged.
class ParametricEqualizer
{
public:
    static constexpr int kBands = 18;

    ParametricEqualizer();
    ~ParametricEqualizer();

    void setEnable(bool on);
    bool enable() const { return m_enabled; }
    // Exactly 18 gains; anything else is refused.
    bool init(const std::vector<int>& gains);
    void setSampleRate(double rate);
    void clear();
    bool process(COMPLEX* block, unsigned n);

private:
    void redesign(bool withGains);

    bool m_enabled = false;
    double m_sampleRate = 39062.5;
    std::vector<int> m_gains;
    std::vector<double> m_frequencies;
    std::vector<double> m_qualities;
    std::vector<BiQuadFilter::Type> m_types;
    std::vector<std::unique_ptr<BiQuadFilter>> m_sections;
};

// Graphic equaliser of 18 gains, each for a band of positive frequencies and its mirror,
// run as one 200-tap FIR by FFT overlap-add, followed by a headroom gain of -S/12 dB for S
// the sum of the boosts.
class orvxEqualizer10
{
public:
    static constexpr int kBands = 36;
    static constexpr int kTaps = 200;
    static constexpr int kBuffer = 4096;
    static constexpr int kPiece = 512;

    orvxEqualizer10();
    ~orvxEqualizer10();
    orvxEqualizer10(const orvxEqualizer10&) = delete;
    orvxEqualizer10& operator=(const orvxEqualizer10&) = delete;

    void setsampleRate(double rate);
    // Takes the first 18 gains in dB; a shorter list is refused and nothing changes.
    bool init(const QList<int>& gains);
    void setEnable(bool on) { m_enabled = on; }
    bool enable() const { return m_enabled; }
    void clear();
    // False, block untouched, while disabled.
    bool process(COMPLEX* block, unsigned n);

    double outputGain() const { return m_outputGain; }
    int fftSize() const { return m_fftSize; }

private:
    void rebuildKernel();

    bool m_enabled = false;
    double m_sampleRate = 39062.5;
    std::vector<COMPLEX> m_bandGains;
    std::vector<COMPLEX*> m_bandKernels;
    std::unique_ptr<OverlapAdd> m_ola;
    std::unique_ptr<Window> m_window;
    std::unique_ptr<Spectrum> m_fft;
    int m_fftSize = 1024;
    double m_outputGain = 1.0;
};

// The transmitter's ten-band equaliser: low shelf, eight peaks and high shelf with whole-dB
// band gains and an output gain that glides.
class ParametricEqualizer10
{
public:
    static constexpr unsigned kBands = 10;

    ParametricEqualizer10();

    void setEnable(bool on);
    bool enable() const { return m_enabled; }
    void setGain(double dB);
    void setBandGain(unsigned band, double dB);
    void setBandFreq(unsigned band, double hz);
    void setBandQuality(unsigned band, double q);
    void setSampleRate(double hz);
    bool process(COMPLEX* block, unsigned n);
    void clear();

    int bandGain(unsigned band) const { return m_gains.at(band); }
    const Tamrel::CppDsp::Tq_Equalizer<double>& equalizer() const { return m_eq; }

private:
    void applyBand(unsigned band);

    bool m_enabled = false;
    double m_sampleRate = 39062.5;
    double m_gain = 0.0;
    std::vector<int> m_gains = std::vector<int>(kBands, 0);
    std::vector<double> m_centres { 31, 63, 87, 125, 175, 250, 350, 500, 700, 1000 };
    std::vector<double> m_qualities = std::vector<double>(kBands, 2.0);
    Tamrel::CppDsp::Tq_Equalizer<double> m_eq;
};
