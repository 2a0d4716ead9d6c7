#pragma once
#include <memory>

#include "Dsp/blocks/DspTypes.h"
#include "Dsp/blocks/noise/LmsBlock.h"

class Kalman1D;

// LMS noise reduction: each sample is replaced by its prediction from older samples, which
// keeps what is correlated (tones, voice) and drops uncorrelated noise; the output is then
// brought to half the input's level with a gain smoothed from block to block.
class Nr : public LmsBlock
{
public:
    Nr();

    void process(COMPLEX* block, int n);
    // Switching also restarts from zero weights and a level factor of 1.
    void setEnable(bool on);
    double calcRms(COMPLEX* block, int n);

    double level() const { return m_level; }

private:
    double m_level = 1.0;
};

// Kalman noise reduction: each channel smoothed by its own scalar Kalman filter, then
// lowered by 15 dB.
class Nr2
{
public:
    static constexpr double kOutputGain = 0.1778279410038923; // -15 dB

    Nr2();
    ~Nr2();
    Nr2(const Nr2&) = delete;
    Nr2& operator=(const Nr2&) = delete;

    void process(COMPLEX* block, int n);
    void setEnable(bool on) { m_enable = on; }
    bool enable() const { return m_enable; }
    // The filters keep their state.
    void clear() {}

private:
    bool m_enable = false;
    std::unique_ptr<Kalman1D> m_left;
    std::unique_ptr<Kalman1D> m_right;
};
