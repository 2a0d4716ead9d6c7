#pragma once
#include <memory>

#include "Dsp/DspTypes.h"

class LmsPredictor;

// LMS automatic notch: each sample is replaced by its prediction error, which removes steady
// carriers and whistles and keeps what cannot be predicted.
class Anf
{
public:
    Anf();
    ~Anf();
    Anf(const Anf&) = delete;
    Anf& operator=(const Anf&) = delete;

    void process(COMPLEX* block, int n);
    // Switching also restarts from zero weights.
    void setEnable(bool on);
    bool enable() const { return m_enable; }
    void clear();
    void setDelay(int delay);
    // Clamped to 0..2048.
    void setTaps(int taps);
    void setRate(double rate);
    void setLeak(double leak);
    COMPLEX Cmul(COMPLEX& a, COMPLEX& b);

    int taps() const;
    int delay() const;

private:
    std::unique_ptr<LmsPredictor> m_lms;
    bool m_enable = false;
};
