/*
 * Holds the compressor's settings beside the values derived from them, so that the sample loop
 * computes no coefficients. The setters for times, knee size, ratio and threshold clamp their
 * input and refresh the derived values at once.
 */
#pragma once
#include "Dsp/blocks/DspTypes.h"

// Feed-forward peak compressor with a hard or quadratic-Bezier soft knee and make-up gain
// taken from the hard curve; both channels share one gain.
class CompressorFm
{
public:
    enum Knee : int { Hard = 0, Soft = 1 };

    CompressorFm();

    void setEnable(bool on) { m_enable = on; }
    void setSampleRate(double rate);
    void setAttack(double ms);        // 0.1 .. 5
    void setDecay(double ms);         // 10 .. 3000
    void setKnee(Knee kind);          // Hard or Soft
    void setKneeSize(double db);      // 1 .. 40
    void setCompress(double ratio);   // 1 .. 15
    void setThreshold(double db);     // -80 .. 0
    // Returns to unity gain without touching settings or curve.
    void reset() { m_gain = 1.0; }
    void process(COMPLEX* block, unsigned int n);

    bool enable() const { return m_enable; }
    double gain() const { return m_gain; }
    double attack() const { return m_attack; }
    double decay() const { return m_decay; }
    Knee knee() const { return m_knee; }
    double kneeSize() const { return m_kneeSize; }
    double ratio() const { return m_ratio; }
    double threshold() const { return m_threshold; }
    double makeUp() const { return m_makeUp; }

    // Both curves map an input level in dB to an output level before make-up.
    double hardCurve(double level) const;
    double softCurve(double level) const;

private:
    void updateAttack();
    void updateDecay();
    void updateCurve();

    bool m_enable = false;
    double m_sampleRate = 48000.0;
    double m_attack = 10.0;
    double m_decay = 20.0;
    // Current linear gain, the only state that process changes.
    double m_gain = 1.0;
    double m_ratio = 3.0;
    double m_threshold = -60.0;
    Knee m_knee = Hard;
    double m_kneeSize = 10.0;
    // Each weight and its keep value add up to 1, so a constant target is reached without offset.
    double m_attackWeight = 0.0;
    double m_attackKeep = 1.0;
    double m_decayWeight = 0.0;
    double m_decayKeep = 1.0;
    double m_inverseRatio = 1.0 / 3.0;
    double m_makeUp = 40.0;
    double m_kneeStart = -70.0;
    double m_kneeMiddle = -60.0;
    double m_kneeEnd = -50.0;
    // Output levels at the knee's start, middle and end; -56.67 is -50 / 3 - 60 + 20.
    double m_p0 = -70.0;
    double m_p1 = -60.0;
    double m_p2 = -56.666666666666664;
};
