#pragma once
#include <vector>

#include "Dsp/blocks/DspTypes.h"

// Look-ahead AGC: the signal passes a delay line while the gain follows the larger of the
// incoming and the delayed magnitude, so it can fall before a peak leaves the delay. Level
// arithmetic uses fast approximations. Off, a smoothed fixed gain applies.
class orvxAgc
{
public:
    orvxAgc();
    ~orvxAgc();
    orvxAgc(const orvxAgc&) = delete;
    orvxAgc& operator=(const orvxAgc&) = delete;

    void setEnable(bool on) { m_enable = on; }
    void setAttack(double ms);
    void setDecay(double ms);
    void setHangTime(double ms);
    void setTreshold(double dB);
    void setSlope(double slope) { m_slope = slope; }
    void setMaxGain(double dB);
    void setMinGain(double dB);
    void setFixedGain(double dB);
    void setSampleRate(double rate);
    void clear();

    double sampleRate() const { return m_sampleRate; }
    bool enable() const { return m_enable; }
    double attack() const { return m_attack; }
    double decay() const { return m_decay; }
    double hangTime() const { return m_hangTime; }
    double treshold() const { return m_threshold; }
    double slope() const { return m_slope; }
    double maxGain() const { return m_maxGainDb; }
    double minGain() const { return m_minGainDb; }
    double fixedGain() const { return m_fixedGainDb; }
    int delayLength() const { return m_delayLength; }
    double gain() const { return m_gain; }
    double reference() const { return m_reference; }

    void process(COMPLEX* block, unsigned int n);

    // Level in dB of a magnitude by the exponent/mantissa approximation (-140 for 0).
    static double level(double magnitude);
    // 10^(d/20) from the upper word of a double.
    static double gainOf(double dB);

    // The longest delay line and block the buffers take.
    static constexpr int kMaxDelay = 32768;
    static constexpr unsigned kMaxBlock = 8192;

private:
    void processPiece(COMPLEX* x, unsigned int n);
    void resetDelay();

    bool m_enable = false;
    double m_attack = 1.5;
    double m_decay = 400.0;
    double m_hangTime = 400.0;
    double m_threshold = -120.0;
    double m_slope = 0.0;
    double m_maxGainDb = 0.0;
    double m_minGainDb = -20.0;
    double m_fixedGainDb = 0.0;
    double m_sampleRate = 44100.0;
    int m_delayLength = 1323;
    double m_attackWeight = 0.0, m_attackKeep = 1.0;
    double m_decayWeight = 0.0, m_decayKeep = 1.0;
    double m_hang = 0.4;
    int m_hangCounter = 0;
    double m_maxGain = 1.0, m_minGain = 0.1, m_fixedGain = 1.0;
    double m_gain = 1.0;
    double m_fixedPathGain = 1.0;
    double m_fixedWeight = 0.005, m_fixedKeep = 0.995;
    int m_writePos = 0, m_readPos = 0;
    std::vector<COMPLEX> m_delayLine;
    double* m_magnitude = nullptr;
    double* m_delayedMagnitude = nullptr;
    double m_reference = -120.0;
    double m_inverseThreshold = -1.0 / 120.0;
    int m_fadeCountdown = 1323;
    double m_fadeTime = 15.0;
    double m_fadeKeep = 0.0, m_fadeWeight = 0.0;
    double m_fadeGain = 0.0;
    bool m_capLogged = false;
};
