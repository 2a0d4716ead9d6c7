#pragma once
#include <QtGlobal>
#include <memory>
#include <vector>

#include "Dsp/blocks/DspTypes.h"

class BiQuadFilter;
class FastFirWFM;

namespace wfm {
// Phase-locked loop on the pilot that the band filter leaves at positive frequency; it runs
// at negative frequency and cancels it.
struct PilotLoop
{
    double phase = 0.0;
    double frequency = 0.0;
    double minFrequency = 0.0;
    double maxFrequency = 0.0;
    double beta = 0.0;
    double alpha = 0.0;
    double errorPower = 0.0;
    double r = 0.0;

    void init(double rate);
    // Runs over n samples, storing the phase at each; returns whether the loop is locked.
    bool run(const COMPLEX* pilot, double* phases, int n, bool guardNonFinite);
};
} // namespace wfm

// Older wideband FM demodulator working in place: stereo audio in the same block (left in
// re, right in im). Each receiver owns two and re-rates them; nothing feeds them samples.
class DemodulatorWFM
{
public:
    DemodulatorWFM();
    ~DemodulatorWFM();
    DemodulatorWFM(const DemodulatorWFM&) = delete;
    DemodulatorWFM& operator=(const DemodulatorWFM&) = delete;

    void setSampleRate(double rate);
    double sampleRate() const { return m_sampleRate; }
    void clear();
    void initPilotPll();
    void setUsaRegion(bool usa);
    bool usaRegion() const { return m_usaRegion; }
    void setStereo(bool on) { m_stereo = on; }
    bool stereo() const { return m_stereo; }
    bool isStereo() const { return m_stereo && m_pilotLocked; }

    void process(COMPLEX* block, int n);
    void demodulation(COMPLEX* block, int n);
    bool processPilotPll(int n);
    void deemphasis(COMPLEX* block, int n);

    double outputGain() const { return m_outputGain; }
    double deemphasisCoefficient() const { return m_deemphasisCoefficient; }
    const wfm::PilotLoop& loop() const { return m_loop; }

    static constexpr int kMaxBlock = 16384;

private:
    void processPiece(COMPLEX* block, int n);

    bool m_stereo = false;
    double m_sampleRate = 48000.0;
    bool m_usaRegion = false;
    COMPLEX m_deemphasisMemory{0, 0};
    double m_deemphasisCoefficient = 0.0;
    double m_outputGain = 1.0;
    COMPLEX m_previousConj{0, 0};
    std::unique_ptr<BiQuadFilter> m_audioLowPass;
    std::unique_ptr<BiQuadFilter> m_pilotBandPass;
    std::unique_ptr<BiQuadFilter> m_pilotNotch;
    std::unique_ptr<FastFirWFM> m_bandFilter;
    std::vector<COMPLEX> m_pilot;
    double m_lastDifference = 0.0;
    bool m_pilotLocked = false;
    wfm::PilotLoop m_loop;
    std::vector<double> m_phases;
    std::vector<double> m_carrier;
};

// The older of the two, with a start-up mute; nothing in the system constructs it.
class orvxDemodWFM
{
public:
    orvxDemodWFM();
    ~orvxDemodWFM();
    orvxDemodWFM(const orvxDemodWFM&) = delete;
    orvxDemodWFM& operator=(const orvxDemodWFM&) = delete;

    void setSampleRate(double rate);
    void clear();
    void initPilotPll();
    void setUsaRegion(bool usa);
    void setStereo(bool on) { m_stereo = on; }
    bool stereo() const { return m_stereo; }
    bool isStereo() const { return m_stereo && m_pilotLocked; }

    bool process(COMPLEX* block, quint32 n);
    void demodulation(COMPLEX* block, int n);
    bool processPilotPll(int n);
    void deemphasis(COMPLEX* block, int n);

    double deemphasisCoefficient() const { return m_deemphasisCoefficient; }

    static constexpr int kMaxBlock = 16384;
    static constexpr quint32 kMuteSamples = 13000;

private:
    void processPiece(COMPLEX* block, int n);

    bool m_stereo = false;
    double m_sampleRate = 39062.5;
    bool m_usaRegion = false;
    COMPLEX m_deemphasisMemory{0, 0};
    double m_deemphasisCoefficient = 0.0;
    COMPLEX m_previousConj{0, 0};
    std::unique_ptr<BiQuadFilter> m_pilotBandPass;
    std::unique_ptr<FastFirWFM> m_bandFilter;
    std::vector<COMPLEX> m_pilot;
    double m_lastDifference = 0.0;
    bool m_pilotLocked = false;
    wfm::PilotLoop m_loop;
    std::vector<double> m_phases;
    int m_mute = 1;
    quint32 m_muteCount = 0;
};
