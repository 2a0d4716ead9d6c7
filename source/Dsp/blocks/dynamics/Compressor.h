#pragma once
#include "Dsp/blocks/DspTypes.h"

// Memoryless compressor: each magnitude goes through a static curve with a 6 dB soft knee
// on each side of the threshold; a make-up gain brings full scale back to full scale.
class Compressor
{
public:
    Compressor();
    ~Compressor();
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    void setEnable(bool on) { m_enable = on; }
    bool enable() const { return m_enable; }
    void setSampleRate(double rate) { m_sampleRate = rate; }
    double sampleRate() const { return m_sampleRate; }
    // Stored and reported only: the curve has no time behaviour.
    void setAttack(double ms) { m_attack = ms; }
    double attack() const { return m_attack; }
    void setDecay(double ms) { m_decay = ms; }
    double decay() const { return m_decay; }

    void setCompress(double ratio);
    double compress() const { return m_ratio; }
    void setThreshold(double dB);
    double threshold() const { return m_threshold; }

    void initBezier();
    double out(double level) const;
    double out2(double level) const;
    double posX(double level) const;
    double calcBezier(double level) const;
    double calcGain(double magnitude) const;

    void clear() {}
    void process(COMPLEX* block, unsigned int n);

private:
    static constexpr unsigned kBufferSize = 4096;

    bool m_enable = false;
    double m_attack = 0.01;
    double m_decay = 0.1;
    double m_threshold = -180.0;
    double m_ratio = 1.0;
    double m_sampleRate = 39062.5;
    // Part of the block's state since it was written, though no operation reads it.
    [[maybe_unused]] double m_spare = 1.0;
    double m_inverseRatio = 1.0;
    double m_scaledThreshold = -180.0;
    double m_kneeHalfWidth = 6.0;
    double m_kneeStart = -186.0;
    double m_kneeMiddle = -180.0;
    double m_kneeEnd = -174.0;
    double m_p0 = -186.0;
    double m_p1 = -180.0;
    double m_p2 = -174.0;
    double* m_magnitude = nullptr;
};
