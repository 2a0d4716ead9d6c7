#pragma once
#include <memory>

#include "Dsp/blocks/DspTypes.h"

class DcBlock;
class FastFirWFM;

// What every audio demodulator ends with: a DC blocker with this pole and a low-pass of
// this many taps.
inline constexpr double kDemodDcPole = 0.995;
inline constexpr unsigned kDemodLowPassTaps = 500;

// Phase of (I, Q) in single precision with the 0.28 rational approximation, within about
// 0.005 rad of atan2(Q, I); the phase detector of the SAM and NFM loops.
float orvxFastAtan2(double Q, double I);

// Envelope detector: |x| into both parts, then DC removal and the audio low-pass.
class orvxDemodAM
{
public:
    static constexpr unsigned kCapacity = 16384;

    orvxDemodAM();
    ~orvxDemodAM();
    orvxDemodAM(const orvxDemodAM&) = delete;
    orvxDemodAM& operator=(const orvxDemodAM&) = delete;

    void setFc(double hz);
    void setSampleRate(double rate);
    void clear();
    // False, silently, for an empty or null block; at most kCapacity samples.
    bool process(COMPLEX* block, unsigned n);

    double fc() const { return m_fc; }

private:
    void designLowPass();

    double* m_magnitude = nullptr;
    double m_sampleRate = 39062.5;
    double m_fc = 3000.0;
    std::unique_ptr<DcBlock> m_dc;
    std::unique_ptr<FastFirWFM> m_lowPass;
};
