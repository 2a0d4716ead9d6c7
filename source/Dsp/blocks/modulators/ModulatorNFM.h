#pragma once
#include <memory>
#include <vector>

#include "Dsp/blocks/DspTypes.h"

class FastFirWFM;
class orvxEqualizer10;
class orvxFastFir;
class orvxIirFilter;

// Narrow-band FM for the transmitter: a rising speech equaliser, an optional CTCSS tone
// (audio below 300 Hz removed first), an optional tone burst that replaces the audio and
// fades it back afterwards, then the phase integration and a band limit to the deviation.
class ModulatorNFM
{
public:
    static constexpr unsigned kToneBuffer = 4096;

    ModulatorNFM();
    ~ModulatorNFM();
    ModulatorNFM(const ModulatorNFM&) = delete;
    ModulatorNFM& operator=(const ModulatorNFM&) = delete;

    void setSampleRate(double hz);
    void setDiviation(double hz);
    void setBandwidth(double low, double high);
    void setTaps(int n);
    // Takes band, designed elsewhere for these edges and taps, in place of the current band
    // limit, which comes back in band (orvxFastFir::exchange).
    void adoptBand(std::unique_ptr<orvxFastFir>& band, double low, double high, int taps);
    void setEnableCTCSS(bool on) { m_ctcssEnable = on; }
    void setToneCTCSS(int tone);
    void setLevelCTCSS(int percent) { m_ctcssLevel = percent * 0.01; }
    void setBurstToneEnable(bool on);
    void setBurstToneFreq(double hz);
    void clear();
    // Blocks longer than the tone buffers are modulated piece by piece.
    bool process(COMPLEX* block, unsigned n);

    // First-order pre-emphasis over a block or one sample.
    void preemphasis(COMPLEX* block, int n);
    void filtering(COMPLEX& sample);

    double deviation() const { return m_deviation; }
    double phaseStep() const { return m_phaseStep; }
    double ctcssLevel() const { return m_ctcssLevel; }
    bool ctcssEnabled() const { return m_ctcssEnable; }
    bool burstEnabled() const { return m_burstEnable; }
    double burstFrequency() const { return m_burstFreq; }
    double ctcssFrequency() const;
    double burstLevel() const { return m_burstLevel; }
    int bandTaps() const { return m_bandTaps; }
    double bandLow() const { return m_bandLow; }
    double bandHigh() const { return m_bandHigh; }

private:
    void processChunk(COMPLEX* block, unsigned n);
    void designBand();

    double m_rate = 39062.5;
    double m_deviation = 6250.0;
    double m_phaseStep = 0.0;
    double m_phase = 0.0;
    int m_bandTaps = 500;
    double m_bandLow = -0.2176;
    double m_bandHigh = 0.2176;
    std::unique_ptr<orvxFastFir> m_band;
    std::unique_ptr<orvxIirFilter> m_highPass;
    std::unique_ptr<orvxEqualizer10> m_equalizer;
    std::unique_ptr<FastFirWFM> m_deviationFilter;
    std::vector<COMPLEX> m_ctcssBuffer;
    bool m_ctcssEnable = false;
    int m_ctcssTone = 0;
    double m_ctcssPhase = 0.0;
    bool m_burstEnable = false;
    double m_burstFreq = 1750.0;
    double m_burstPhase = 0.0;
    std::vector<COMPLEX> m_burstBuffer;
    double m_burstLevel = 0.0;
    double m_ctcssLevel = 0.15;
    COMPLEX m_emphasis { 0.0, 0.0 };
};
