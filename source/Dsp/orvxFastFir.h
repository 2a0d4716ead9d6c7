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

    // For a filter in front of a decimator: keeps every factor-th output only, and then needs
    // a transform factor times shorter on the way back. The factor is a power of two; it is
    // planned here and with every later design (set-up time, not in processDecimated). False,
    // leaving factor 1, when the transform would become shorter than 16 points.
    bool setDecimation(unsigned factor);
    unsigned decimation() const { return m_decimation; }
    // In place: the n samples filtered and every factor-th output (from the first) kept, n /
    // factor of them at the start of the block; the same samples as process followed by
    // keeping every factor-th, to rounding. n and the signal length must be multiples of the
    // factor; false, changing nothing, otherwise and where process refuses.
    bool processDecimated(COMPLEX* block, unsigned n);

    unsigned signalLength() const { return m_length; }
    unsigned fftSize() const { return m_fftSize; }
    unsigned taps() const { return m_taps; }
    double lowEdge() const { return m_low; }
    double highEdge() const { return m_high; }

private:
    bool design(double low, double high, unsigned taps, unsigned length);
    bool planShortInverse();

    unsigned m_length = 200;
    std::unique_ptr<Spectrum> m_fft;
    std::unique_ptr<Window> m_window;
    double m_low = -0.01;
    double m_high = 0.01;
    unsigned m_fftSize = 0;
    unsigned m_taps = 0;
    std::unique_ptr<OverlapAdd> m_ola;
    unsigned m_decimation = 1;
    std::unique_ptr<Spectrum> m_shortFft;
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

    // Puts incoming, designed beside the running filter, in running's place; the old filter
    // comes back in incoming. The convolution tail carries over, as it does when a filter is
    // designed again in place. False, changing nothing, when either is missing.
    static bool exchange(std::unique_ptr<orvxFastFir>& running, std::unique_ptr<orvxFastFir>& incoming);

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
