#pragma once
#include <memory>

#include "Dsp/blocks/DspTypes.h"

class FastFirWFM;

// Binaural CW: the audio below the pitch goes to one ear, the band from the pitch to twice
// the pitch to the other, so stations either side of the pitch are heard apart. Setters
// come from the GUI thread under the owning receiver's lock; the object holds none itself.
class SurrounfCW
{
public:
    static constexpr int kBufferSize = 4096;

    SurrounfCW();
    ~SurrounfCW();
    SurrounfCW(const SurrounfCW&) = delete;
    SurrounfCW& operator=(const SurrounfCW&) = delete;

    void setEnable(bool on) { m_enable = on; }
    bool enable() const { return m_enable; }
    void clear();
    // A new tap count or pitch takes effect with the next block; the overlap state stays.
    void setTaps(int taps);
    void setPitch(double hz);
    void setSwap(bool on) { m_swap = on; }
    // The old overlap state belongs to the old rate, so it is dropped.
    void setSampleRate(double rate);
    double sampleRate() const { return m_sampleRate; }
    double pitch() const { return m_pitch; }
    int taps() const { return m_taps; }
    bool swap() const { return m_swap; }

    // In place: re left, im right. Blocks longer than the work buffers are taken piece by piece.
    void process(COMPLEX* data, int n);

private:
    void design();

    bool m_enable = false;
    double m_sampleRate = 39062.5;
    double m_pitch = 700.0;
    int m_taps = 140;
    bool m_swap = false;
    std::unique_ptr<FastFirWFM> m_low;
    std::unique_ptr<FastFirWFM> m_high;
    COMPLEX* m_lowBuffer = nullptr;
    COMPLEX* m_highBuffer = nullptr;
};

// Holds no state and offers nothing; the audio peak filters live in the receiver channel.
class Apf
{
public:
    Apf() { }
};
