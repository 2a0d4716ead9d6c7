#pragma once
#include <memory>

#include "Dsp/blocks/DspTypes.h"

class DcBlock;
class FastFirWFM;

// Synchronous AM: a second-order phase-locked loop follows the carrier; the in-phase part of
// the derotated signal is the audio. The loop runs on through clear() and init(), so the lock
// survives mode changes and retuning.
class DemodSAM
{
public:
    DemodSAM();
    ~DemodSAM();
    DemodSAM(const DemodSAM&) = delete;
    DemodSAM& operator=(const DemodSAM&) = delete;

    // False, changing nothing, for a rate that is not positive.
    bool init(double rate);
    void setFc(double hz);
    void clear();
    bool process(COMPLEX* block, int n);

    double alpha() const { return m_alpha; }
    double beta() const { return m_beta; }
    double omega() const { return m_omega; }
    double theta() const { return m_theta; }

private:
    void designLowPass();

    double m_sampleRate = 39062.5;
    double m_theta = 0.0;
    double m_omega = 0.0;
    double m_omegaMin = 0.0;
    double m_omegaMax = 0.0;
    double m_alpha = 0.0;
    double m_beta = 0.0;
    double m_fc = 3000.0;
    std::unique_ptr<DcBlock> m_dc;
    std::unique_ptr<FastFirWFM> m_lowPass;
};
