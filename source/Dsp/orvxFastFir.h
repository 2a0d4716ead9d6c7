#pragma once
#include <memory>

#include "Dsp/DspTypes.h"

class OverlapAdd;
class Spectrum;
class Window;

// The smallest power of two not below taps + piece - 1: a piece convolved with the kernel
// fits the transform without wrapping.
unsigned fastFirFftSize(unsigned taps, unsigned piece);

// Complex band-pass between two normalised edges, run by FFT overlap-add on blocks cut into
// pieces of at most the signal length. Output lags the input by taps/2 - 1 samples.
class FastFirWFM
{
public:
    static constexpr unsigned kCapacity = 16384;

    FastFirWFM();
    ~FastFirWFM();
    FastFirWFM(const FastFirWFM&) = delete;
    FastFirWFM& operator=(const FastFirWFM&) = delete;

    // Edges are clamped to -0.5..0.5. False, with the previous design kept, when the
    // transform the design needs is larger than the buffers or refused by the FFT engine.
    bool init(double low, double high, unsigned taps);
    // Redesigns for a new piece length; a length the buffers cannot take is refused.
    void setSignalLength(unsigned length);
    void clear();
    // In place; false for an empty or null block, a block longer than the buffers, or
    // before the first design.
    bool process(COMPLEX* block, unsigned n);

    unsigned signalLength() const { return m_length; }
    unsigned fftSize() const { return m_fftSize; }
    unsigned taps() const { return m_taps; }
    double lowEdge() const { return m_low; }
    double highEdge() const { return m_high; }

private:
    bool design(double low, double high, unsigned taps, unsigned length);

    unsigned m_length = 200;
    std::unique_ptr<Spectrum> m_fft;
    std::unique_ptr<Window> m_window;
    double m_low = -0.01;
    double m_high = 0.01;
    unsigned m_fftSize = 0;
    unsigned m_taps = 0;
    std::unique_ptr<OverlapAdd> m_ola;
};

// FIR filter of one of four kinds on blocks cut into pieces of 200 samples; passes blocks
// unchanged until it is designed.
class orvxFastFir
{
public:
    enum class FiterType : int { LowPass = 0, HighPass = 1, BandPass = 2, BandStop = 3 };

    static constexpr unsigned kCapacity = 16384;
    static constexpr unsigned kPiece = 200;

    orvxFastFir();
    ~orvxFastFir();
    orvxFastFir(const orvxFastFir&) = delete;
    orvxFastFir& operator=(const orvxFastFir&) = delete;

    // False, leaving the filter inactive, for an unknown kind or a kernel too long for the
    // buffers.
    bool init(FiterType kind, double f1, double f2, unsigned taps);
    void clear();
    void process(COMPLEX* block, int n);
    // Largest |re| or |im| of the block; 0 for an empty one.
    double absMax(COMPLEX* block, unsigned n);

    bool isActive() const { return m_active; }
    unsigned fftSize() const { return m_fftSize; }

private:
    void designKernel(COMPLEX* taps);

    bool m_active = false;
    unsigned m_fftSize = 0;
    int m_taps = 2;
    int m_status = 0;
    FiterType m_kind = FiterType::LowPass;
    double m_f1 = 0.0;
    double m_f2 = 0.0;
    std::unique_ptr<Window> m_window;
    std::unique_ptr<Spectrum> m_fft;
    std::unique_ptr<OverlapAdd> m_ola;
};
