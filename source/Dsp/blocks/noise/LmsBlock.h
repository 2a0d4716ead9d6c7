#pragma once
#include <memory>

#include "Dsp/blocks/DspTypes.h"
#include "Dsp/blocks/noise/LmsPredictor.h"

// The settings the noise reduction and the automatic notch share, forwarded to their
// predictor. Setting delay or taps restarts from zero weights and position 0.
class LmsBlock
{
public:
    void clear() { m_lms.clear(); }
    void setDelay(int delay) { m_lms.setDelay(delay); }
    // Clamped to 0..2048.
    void setTaps(int taps) { m_lms.setTaps(taps); }
    void setRate(double rate) { m_lms.setRate(rate); }
    void setLeak(double leak) { m_lms.setLeak(leak); }
    bool enable() const { return m_enable; }
    int taps() const { return m_lms.taps(); }
    int delay() const { return m_lms.delay(); }
    double rate() const { return m_lms.rate(); }
    double leak() const { return m_lms.leak(); }
    COMPLEX Cmul(COMPLEX& a, COMPLEX& b) { return complexProduct(a, b); }

protected:
    explicit LmsBlock(LmsPredictor::Guard guard)
        : m_lms(guard)
    {
    }

    LmsPredictor m_lms;
    bool m_enable = false;
};
