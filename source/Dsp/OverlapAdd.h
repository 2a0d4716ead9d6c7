#pragma once
#include "Dsp/DspTypes.h"

class Spectrum;

// The buffers and the per-piece step of FFT overlap-add filtering, shared by the
// fast-convolution filters and the FFT equaliser. The kernel buffer holds the kernel's
// spectrum (forward transform, which divides by N); the accumulator carries the tail of the
// convolution from piece to piece.
class OverlapAdd
{
public:
    // Which step of a piece failed; Ok when none did.
    enum class Step { Ok, Mul, Copy };
    struct Result {
        Step step = Step::Ok;
        int status = 0;
    };

    explicit OverlapAdd(int capacity);
    ~OverlapAdd();
    OverlapAdd(const OverlapAdd&) = delete;
    OverlapAdd& operator=(const OverlapAdd&) = delete;

    int capacity() const { return m_capacity; }
    COMPLEX* kernel() { return m_kernel; }
    COMPLEX* accumulator() { return m_accumulator; }
    COMPLEX* work() { return m_work; }

    // Filters one piece of n samples (n + taps - 1 <= fftSize) in place with an fftSize-point
    // transform. A null block or n <= 0 fails at the copy-out step and leaves the tail as it
    // is; the FFT steps are not checked (a refused transform leaves its input in place).
    Result piece(Spectrum& fft, COMPLEX* block, int n, int fftSize);
    // The same piece with only every factor-th output kept: n / factor samples to out, which
    // may be block itself or lie before it. The way back is one transform of fftSize / factor
    // points (shortInverse) over the spectrum folded onto that many bins, since those outputs
    // see only the sum of the bins factor apart. n and fftSize are multiples of factor, and
    // the pieces must start on the factor grid of the stream; the tail is then kept on that
    // grid, so changing between the two forms (or factors) starts from an empty tail.
    Result pieceDecimated(
        Spectrum& fft, Spectrum& shortInverse, COMPLEX* block, int n, int fftSize, int factor, COMPLEX* out);

    // Zeroes the convolution tail.
    void clear();

private:
    // Input with zeros behind it, forward transform and kernel product into m_work.
    bool filteredSpectrum(Spectrum& fft, const COMPLEX* block, int n, int fftSize, Result& r);
    // out gets the first n of count results added to the tail; the rest moves down the tail.
    void addToTail(const COMPLEX* results, int count, COMPLEX* out, int n, int grid);

    int m_capacity;
    COMPLEX* m_kernel;
    COMPLEX* m_accumulator;
    COMPLEX* m_work;
    COMPLEX* m_input;
    COMPLEX* m_output;
    int m_inputUsed = 0;
    int m_tailGrid = 1; // every m_tailGrid-th output is what the tail holds
};

// Complex band-pass from low to high (normalised), count taps with the centre at
// count/2 - 1, gain -2 in the band before normalisation; not windowed.
void designComplexBandPass(COMPLEX* taps, int count, double low, double high);
