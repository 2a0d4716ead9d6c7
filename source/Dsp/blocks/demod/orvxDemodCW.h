#pragma once
#include "Dsp/blocks/DspTypes.h"

// Moves a CW signal tuned to 0 Hz up to the operator's pitch by multiplying with a unit
// complex tone whose phase carries over from block to block.
class orvxDemodCW
{
public:
    static constexpr unsigned kCapacity = 4096;

    orvxDemodCW();
    ~orvxDemodCW();
    orvxDemodCW(const orvxDemodCW&) = delete;
    orvxDemodCW& operator=(const orvxDemodCW&) = delete;

    // Normalised to the sample rate; any value is wrapped into [0, 1) (-0.25 is 0.75).
    void setToneFreq(double f);
    // In place; a block longer than kCapacity is shifted in pieces.
    void process(COMPLEX* block, unsigned n);

    double toneFreq() const { return m_freq; }
    double phase() const { return m_phase; }

private:
    double m_freq = 0.0;
    double m_phase = 0.0;
    COMPLEX* m_tone = nullptr;
};
