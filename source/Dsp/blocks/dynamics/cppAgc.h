#pragma once
#include "Dsp/blocks/DspTypes.h"

// AGC with preset modes: the signal is delayed by ten attack times while a fast and a slow
// gain follow the per-sample target; each output takes the smaller. Mode 0 applies a fixed
// gain instead.
class cppAgc
{
public:
    enum AGCMODE { Off = 0, Long = 1, Slow = 2, Medium = 3, Fast = 4, User = 5 };

    cppAgc();
    ~cppAgc();
    cppAgc(const cppAgc&) = delete;
    cppAgc& operator=(const cppAgc&) = delete;

    void setMode(AGCMODE mode);
    void setSampleRate(double rate);
    void setAttack(double ms);
    void setDecay(double ms);
    void setHangTime(double ms);
    void setHangTreshold(double value);
    void setMaxGain(double dB);
    void setMinGain(double dB);
    void setFixedGain(double dB);
    void setAttackUser(double ms);
    void setDecayUser(double ms);
    void setHangTimeUser(double ms);
    void setHangTresholdUser(double value) { m_userHangThreshold = value; }
    void setTreshold(double dB);
    void setSlope(double slope);
    void resetNowGain();
    void clear();
    void reset();

    double Attack() const { return m_attack; }
    double Decay() const { return m_decay; }
    AGCMODE Mode() const { return m_mode; }
    double hangTime() const { return m_hang * 1000.0; }
    double hangTreshold() const { return m_hangThreshold * 1000.0; }
    double maxGain() const { return toDb(m_maxGain); }
    double minGain() const { return toDb(m_minGain); }
    double fixedGain() const { return toDb(m_fixedGain); }
    double AttackUser() const { return m_userAttack; }
    double DecayUser() const { return m_userDecay; }
    double hangTimeUser() const { return m_userHangTime; }
    double hangTresholdUser() const { return m_userHangThreshold; }
    double treshold() const { return m_threshold; }
    double slope() const { return m_slope; }
    int delayLength() const { return m_delayLength; }
    double sampleRate() const { return m_sampleRate; }

    double getOutGain(double level) const;
    static double toDb(double x);
    static double fromDb(double x);

    bool process(COMPLEX* block, unsigned int n);

    static constexpr int kBufferSize = 16384;
    // Keeps room for a block behind the delay line in the fixed buffers.
    static constexpr int kMaxDelay = 8192;

private:
    void updateDelayAndAttack();
    void updateDecay();
    void processPiece(COMPLEX* x, unsigned int n);
    double reference() const;

    // The spare values are part of the block's state since it was written, though no
    // operation reads them.
    [[maybe_unused]] double m_spare0 = -0.0, m_spare1 = -0.0;
    AGCMODE m_mode = Off;
    double m_sampleRate = 39062.5;
    double m_attack = 2.5;
    double m_decay = 750.0;
    double m_attackWeight = 0, m_attackKeep = 1;
    double m_decayWeight = 0, m_decayKeep = 1;
    double m_slowAttackWeight = 0, m_slowAttackKeep = 1;
    double m_slowDecayWeight = 0, m_slowDecayKeep = 1;
    double m_hangThreshold = 0.1;
    double m_hang = 0.75, m_slowHang = 0.075;
    int m_fastCounter = 0, m_slowCounter = 0;
    double m_maxGain = 1e6, m_minGain = 0.1, m_fixedGain = 1.0;
    double m_fastGain = 1.0;
    double m_slowGain = 1.0;
    double m_fixedPathGain = 1.0;
    [[maybe_unused]] double m_spare2 = 1.0;
    int m_spareCounts[4] = {127, 0, 0, 0};
    int m_delayLength = 0;
    COMPLEX* m_delay = nullptr;
    double* m_magnitude = nullptr;
    double* m_target = nullptr;
    double m_userAttack = 1.0, m_userDecay = 500.0;
    [[maybe_unused]] double m_spare3 = 1.0;
    double m_userHangTime = 500.0;
    double m_userHangThreshold = 0.0;
    double m_threshold = -120.0;
    double m_slope = 0.1;
    bool m_capLogged = false;
};
