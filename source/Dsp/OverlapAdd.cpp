#include "Dsp/OverlapAdd.h"

#include <cmath>

#include "Dsp/Spectrum.h"
#include "vector/tqv.h"

OverlapAdd::OverlapAdd(int capacity)
    : m_capacity(capacity)
    , m_kernel(tqv::malloc_64fc(capacity))
    , m_accumulator(tqv::malloc_64fc(capacity))
    , m_work(tqv::malloc_64fc(capacity))
    , m_input(tqv::malloc_64fc(capacity))
    , m_output(tqv::malloc_64fc(capacity))
{
    tqv::zero_64fc(m_kernel, capacity);
    tqv::zero_64fc(m_accumulator, capacity);
    tqv::zero_64fc(m_work, capacity);
    tqv::zero_64fc(m_input, capacity);
    tqv::zero_64fc(m_output, capacity);
}

OverlapAdd::~OverlapAdd()
{
    tqv::free(m_kernel);
    tqv::free(m_accumulator);
    tqv::free(m_work);
    tqv::free(m_input);
    tqv::free(m_output);
}

namespace
{
// work *= kernel * scale, bin by bin, as the vector layer's complex product computes it;
// written out here for two arrays that never overlap, so that it vectorises without the
// overlap checks the generic call needs (measured about a third faster at 4096 points). The
// forward transform's 1/N comes in here as scale: a power of two, so scaling the product
// gives the bits scaling the transform would.
void multiplySpectra(const COMPLEX* __restrict kernel, COMPLEX* __restrict work, int n, double scale)
{
    for (int i = 0; i < n; ++i) {
        const COMPLEX a = kernel[i];
        const COMPLEX b = work[i];
        work[i] = { (a.re * b.re - a.im * b.im) * scale, (a.re * b.im + a.im * b.re) * scale };
    }
}
} // namespace

bool OverlapAdd::filteredSpectrum(Spectrum& fft, const COMPLEX* block, int n, int fftSize, Result& r)
{
    // Nothing can be written back: the piece would add zeros to the tail and move nothing.
    if (!block || n <= 0) {
        r.step = Step::Copy;
        r.status = !block ? tqv::NullPtrErr : tqv::SizeErr;
        return false;
    }
    // The input buffer holds the piece followed by zeros; only what an earlier, longer piece
    // left behind it needs clearing. The transforms run between the buffers, not in place,
    // which saves the engine's copies in and out. A refused transform passes its input on,
    // as one done in place would leave it.
    tqv::copy_64fc(block, m_input, n);
    if (m_inputUsed > n)
        tqv::zero_64fc(m_input + n, m_inputUsed - n);
    m_inputUsed = n;
    double scale = fftSize > 0 ? 1.0 / fftSize : 1.0;
    if (!fft.dFftUnscaled(m_input, m_work, fftSize)) {
        tqv::copy_64fc(m_input, m_work, fftSize);
        scale = 1.0;
    }
    if (fftSize <= 0) {
        r.step = Step::Mul;
        r.status = tqv::SizeErr;
        return false;
    }
    multiplySpectra(m_kernel, m_work, fftSize, scale);
    return true;
}

void OverlapAdd::addToTail(const COMPLEX* results, int count, COMPLEX* out, int n, int grid)
{
    if (grid != m_tailGrid) {
        clear();
        m_tailGrid = grid;
    }
    // Add to the tail, hand out the first n samples and move the rest down, in one pass.
    COMPLEX* acc = m_accumulator;
    const COMPLEX* w = results;
    for (int i = 0; i < n; ++i)
        out[i] = { acc[i].re + w[i].re, acc[i].im + w[i].im };
    for (int i = n; i < count; ++i)
        acc[i - n] = { acc[i].re + w[i].re, acc[i].im + w[i].im };
    for (int i = count - n; i < count; ++i)
        acc[i] = { 0.0, 0.0 };
}

OverlapAdd::Result OverlapAdd::piece(Spectrum& fft, COMPLEX* block, int n, int fftSize)
{
    Result r;
    if (!filteredSpectrum(fft, block, n, fftSize, r))
        return r;
    if (!fft.iFft(m_work, m_output, fftSize))
        tqv::copy_64fc(m_work, m_output, fftSize);
    addToTail(m_output, fftSize, block, n, 1);
    return r;
}

OverlapAdd::Result OverlapAdd::pieceDecimated(
    Spectrum& fft, Spectrum& shortInverse, COMPLEX* block, int n, int fftSize, int factor, COMPLEX* out)
{
    Result r;
    if (!filteredSpectrum(fft, block, n, fftSize, r))
        return r;
    const int bins = fftSize / factor;
    // Bin i of the fold collects i, i + bins, i + 2 bins, ... in that order.
    COMPLEX* fold = m_output;
    tqv::copy_64fc(m_work, fold, bins);
    for (int q = 1; q < factor; ++q) {
        const COMPLEX* w = m_work + q * bins;
        for (int i = 0; i < bins; ++i)
            fold[i] = { fold[i].re + w[i].re, fold[i].im + w[i].im };
    }
    if (!shortInverse.iFft(fold, m_work, bins))
        tqv::copy_64fc(fold, m_work, bins);
    addToTail(m_work, bins, out, n / factor, factor);
    return r;
}

void OverlapAdd::clear()
{
    tqv::zero_64fc(m_accumulator, m_capacity);
}

void designComplexBandPass(COMPLEX* taps, int count, double low, double high)
{
    const int h = count / 2;
    for (int k = 0; k < count; ++k) {
        const int n = k + 1 - h;
        const double v = n == 0 ? 2.0 * (low - high) : 2.0 * std::sin(M_PI * n * (low - high)) / (M_PI * n);
        const double phi = M_PI * (low + high) * n;
        taps[k] = { v * std::cos(phi), v * std::sin(phi) };
    }
}
