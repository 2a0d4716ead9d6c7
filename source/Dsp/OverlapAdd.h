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

    // Zeroes the convolution tail.
    void clear();

private:
    int m_capacity;
    COMPLEX* m_kernel;
    COMPLEX* m_accumulator;
    COMPLEX* m_work;
    COMPLEX* m_input;
    COMPLEX* m_output;
    int m_inputUsed = 0;
};

// Complex band-pass from low to high (normalised), count taps with the centre at
// count/2 - 1, gain -2 in the band before normalisation; not windowed.
void designComplexBandPass(COMPLEX* taps, int count, double low, double high);
