#include "Dsp/LmsPredictor.h"

#include <algorithm>
#include <cstring>
#include <utility>

LmsPredictor::LmsPredictor(Guard guard)
    : m_guard(guard)
{
    clear();
    setTaps(m_taps);
}

void LmsPredictor::clear()
{
    m_energy = 0.0;
    m_sinceResum = 0;
    std::memset(m_lineRe, 0, sizeof m_lineRe);
    std::memset(m_lineIm, 0, sizeof m_lineIm);
    std::memset(m_wRe, 0, sizeof m_wRe);
    std::memset(m_wIm, 0, sizeof m_wIm);
}

void LmsPredictor::setDelay(int delay)
{
    m_position = 0;
    m_delay = delay;
    setTaps(m_taps);
}

void LmsPredictor::setTaps(int taps)
{
    m_position = 0;
    clear();
    // The weights hold kMaxTaps entries: longer predictors would write past them.
    m_taps = std::clamp(taps, 0, kMaxTaps);
    const int first = (-(m_delay & kMask)) & kMask; // first k with (delay + k) % 1024 == 0
    m_selfOverlap = m_taps > first ? (m_taps - first + kLineSize - 1) / kLineSize : 0;
}

namespace
{
// The two passes over the taps are nearly all of the cost of the noise reduction and the
// notch. The default build's -O2 leaves these loops scalar; they are compiled as at -O3,
// which vectorises them (about 1.5 times faster).
#if defined(__GNUC__) && !defined(__clang__)
#define ZV_TAP_LOOP __attribute__((optimize("O3")))
#else
#define ZV_TAP_LOOP
#endif

// Prediction sum of conj(w) * r, in four independent partial sums so the additions
// pipeline (a single running sum would wait on itself every tap).
ZV_TAP_LOOP std::pair<double, double> predict(
    const double* wRe, const double* wIm, const double* rRe, const double* rIm, int L)
{
    double re[4] = { 0, 0, 0, 0 };
    double im[4] = { 0, 0, 0, 0 };
    int k = 0;
    for (; k + 4 <= L; k += 4) {
        for (int j = 0; j < 4; ++j) {
            re[j] += wRe[k + j] * rRe[k + j] + wIm[k + j] * rIm[k + j];
            im[j] += wRe[k + j] * rIm[k + j] - wIm[k + j] * rRe[k + j];
        }
    }
    for (; k < L; ++k) {
        re[0] += wRe[k] * rRe[k] + wIm[k] * rIm[k];
        im[0] += wRe[k] * rIm[k] - wIm[k] * rRe[k];
    }
    return { (re[0] + re[1]) + (re[2] + re[3]), (im[0] + im[1]) + (im[2] + im[3]) };
}

// w = keep * w + r * conj(g e), with (gr, gi) = g e.
ZV_TAP_LOOP void update(double* __restrict wRe, double* __restrict wIm, const double* rRe, const double* rIm, int L,
    double keep, double gr, double gi)
{
    for (int k = 0; k < L; ++k) {
        const double nr = keep * wRe[k] + (rRe[k] * gr + rIm[k] * gi);
        const double ni = keep * wIm[k] + (rIm[k] * gr - rRe[k] * gi);
        wRe[k] = nr;
        wIm[k] = ni;
    }
}
} // namespace

void LmsPredictor::store(int index, double re, double im)
{
    m_lineRe[index] = re;
    m_lineRe[index + kLineSize] = re;
    m_lineRe[index + 2 * kLineSize] = re;
    m_lineIm[index] = im;
    m_lineIm[index + kLineSize] = im;
    m_lineIm[index + 2 * kLineSize] = im;
}

double LmsPredictor::lineEnergy(int start) const
{
    const double* re = m_lineRe + start;
    const double* im = m_lineIm + start;
    double e = 0.0;
    for (int k = 0; k < m_taps; ++k)
        e += re[k] * re[k] + im[k] * im[k];
    return e;
}

void LmsPredictor::run(COMPLEX* block, int n, bool errorOut)
{
    if (!block || n <= 0)
        return;
    const int L = m_taps;
    const int D = m_delay & kMask;
    const double keep = 1.0 - m_rate * m_leak;

    int pos = m_position;
    double energy = m_energy;
    for (int i = 0; i < n; ++i) {
        // The running energy is summed afresh every kResumInterval samples of the stream (not
        // of the block, so that a block split in two gives the same samples) so that rounding
        // cannot build up over hours.
        if (++m_sinceResum >= kResumInterval) {
            m_sinceResum = 0;
            energy = lineEnergy((pos + D) & kMask);
        }
        const double xr = block[i].re;
        const double xi = block[i].im;
        if (m_selfOverlap) {
            const double old = m_lineRe[pos] * m_lineRe[pos] + m_lineIm[pos] * m_lineIm[pos];
            energy += m_selfOverlap * ((xr * xr + xi * xi) - old);
        }
        store(pos, xr, xi);

        const int start = (pos + D) & kMask;
        const double* rRe = m_lineRe + start;
        const double* rIm = m_lineIm + start;
        const auto [yr, yi] = predict(m_wRe, m_wIm, rRe, rIm, L);
        const double er = xr - yr;
        const double ei = xi - yi;
        const int nextPos = (pos + kMask) & kMask;
        if (L > 0) {
            const double guarded = m_guard == Guard::AddFloor ? energy + 1e-10 : std::max(energy, 1e-10);
            const double g = m_rate / guarded;
            update(m_wRe, m_wIm, rRe, rIm, L, keep, g * er, g * ei);
        }
        if (errorOut)
            block[i] = { er, ei };
        else
            block[i] = { yr, yi };

        // Slide the window one sample older: it gains the slot just below its start and loses
        // the one just past its end (indices modulo the ring, with multiplicity).
        const int gain = (nextPos + D) & kMask;
        const int lose = (nextPos + D + L) & kMask;
        energy += (m_lineRe[gain] * m_lineRe[gain] + m_lineIm[gain] * m_lineIm[gain])
            - (m_lineRe[lose] * m_lineRe[lose] + m_lineIm[lose] * m_lineIm[lose]);
        pos = nextPos;
    }
    m_position = pos;
    m_energy = energy;
}
