#include "Dsp/blocks/noise/LmsPredictor.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "vector/CpuDispatch.h"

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
// The passes over the taps are nearly all of the cost of the noise reduction and the notch.
// They are written on four-lane vectors (lane j takes the taps k with k % 4 == j, the same
// four partial sums a scalar loop would keep so the additions pipeline) and compiled twice:
// for the baseline and, picked once per predictor, for AVX2. The arithmetic is the same in
// both, operation for operation (no fused multiply-add), so both give the same bits.
using V4 = double __attribute__((vector_size(32)));
// The helpers taking and returning V4 are always inlined, so no call passes one by value.
#pragma GCC diagnostic ignored "-Wpsabi"

inline __attribute__((always_inline)) V4 load(const double* p)
{
    V4 v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

inline __attribute__((always_inline)) void put(double* p, V4 v)
{
    __builtin_memcpy(p, &v, sizeof v);
}

inline __attribute__((always_inline)) std::pair<double, double> finish(V4 re, V4 im)
{
    return { (re[0] + re[1]) + (re[2] + re[3]), (im[0] + im[1]) + (im[2] + im[3]) };
}

// Prediction sum of conj(w) * r.
inline __attribute__((always_inline)) std::pair<double, double> predictBody(
    const double* wRe, const double* wIm, const double* rRe, const double* rIm, int L)
{
    V4 re = { 0, 0, 0, 0 };
    V4 im = { 0, 0, 0, 0 };
    int k = 0;
    for (; k + 4 <= L; k += 4) {
        const V4 wr = load(wRe + k), wi = load(wIm + k), rr = load(rRe + k), ri = load(rIm + k);
        re += wr * rr + wi * ri;
        im += wr * ri - wi * rr;
    }
    for (; k < L; ++k) {
        re[0] += wRe[k] * rRe[k] + wIm[k] * rIm[k];
        im[0] += wRe[k] * rIm[k] - wIm[k] * rRe[k];
    }
    return finish(re, im);
}

// w = keep * w + r * conj(g e), with (gr, gi) = g e.
inline __attribute__((always_inline)) void updateBody(
    double* wRe, double* wIm, const double* rRe, const double* rIm, int L, double keep, double gr, double gi)
{
    int k = 0;
    for (; k + 4 <= L; k += 4) {
        const V4 rr = load(rRe + k), ri = load(rIm + k);
        put(wRe + k, keep * load(wRe + k) + (rr * gr + ri * gi));
        put(wIm + k, keep * load(wIm + k) + (ri * gr - rr * gi));
    }
    for (; k < L; ++k) {
        const double nr = keep * wRe[k] + (rRe[k] * gr + rIm[k] * gi);
        const double ni = keep * wIm[k] + (rIm[k] * gr - rRe[k] * gi);
        wRe[k] = nr;
        wIm[k] = ni;
    }
}

// One sample's update followed by the next sample's prediction from the updated weights, in
// one pass over the taps: the same values as updateBody and then predictBody on the next
// window (rNext), when the newest sample lies in neither window.
inline __attribute__((always_inline)) std::pair<double, double> updatePredictBody(double* wRe, double* wIm,
    const double* rRe, const double* rIm, const double* nRe, const double* nIm, int L, double keep, double gr,
    double gi)
{
    V4 re = { 0, 0, 0, 0 };
    V4 im = { 0, 0, 0, 0 };
    int k = 0;
    for (; k + 4 <= L; k += 4) {
        const V4 rr = load(rRe + k), ri = load(rIm + k);
        const V4 wr = keep * load(wRe + k) + (rr * gr + ri * gi);
        const V4 wi = keep * load(wIm + k) + (ri * gr - rr * gi);
        put(wRe + k, wr);
        put(wIm + k, wi);
        const V4 nr = load(nRe + k), ni = load(nIm + k);
        re += wr * nr + wi * ni;
        im += wr * ni - wi * nr;
    }
    for (; k < L; ++k) {
        const double wr = keep * wRe[k] + (rRe[k] * gr + rIm[k] * gi);
        const double wi = keep * wIm[k] + (rIm[k] * gr - rRe[k] * gi);
        wRe[k] = wr;
        wIm[k] = wi;
        re[0] += wr * nRe[k] + wi * nIm[k];
        im[0] += wr * nIm[k] - wi * nRe[k];
    }
    return finish(re, im);
}

#define ZV_LMS_KERNELS(prefix, attributes)                                                                   \
    attributes std::pair<double, double> prefix##Predict(                                                    \
        const double* wRe, const double* wIm, const double* rRe, const double* rIm, int L)                   \
    {                                                                                                        \
        return predictBody(wRe, wIm, rRe, rIm, L);                                                           \
    }                                                                                                        \
    attributes void prefix##Update(double* wRe, double* wIm, const double* rRe, const double* rIm, int L,    \
        double keep, double gr, double gi)                                                                   \
    {                                                                                                        \
        updateBody(wRe, wIm, rRe, rIm, L, keep, gr, gi);                                                     \
    }                                                                                                        \
    attributes std::pair<double, double> prefix##UpdatePredict(double* wRe, double* wIm, const double* rRe,  \
        const double* rIm, const double* nRe, const double* nIm, int L, double keep, double gr, double gi)   \
    {                                                                                                        \
        return updatePredictBody(wRe, wIm, rRe, rIm, nRe, nIm, L, keep, gr, gi);                             \
    }

ZV_LMS_KERNELS(plain, )
#if defined(__x86_64__)
ZV_LMS_KERNELS(avx2, __attribute__((target("avx2"))))
#endif
#undef ZV_LMS_KERNELS

const LmsKernels kPlainKernels { plainPredict, plainUpdate, plainUpdatePredict };
#if defined(__x86_64__)
const LmsKernels kAvx2Kernels { avx2Predict, avx2Update, avx2UpdatePredict };
#endif

// Picked as the vector layer picks its loops, so that a build forced for the tests
// (ZV_VECTOR_BUILD) holds here too.
const LmsKernels* pickKernels()
{
#if defined(__x86_64__)
    return tqv::widest(&kPlainKernels, &kAvx2Kernels);
#else
    return &kPlainKernels;
#endif
}
} // namespace

LmsPredictor::LmsPredictor(Guard guard)
    : m_guard(guard)
    , m_kernels(pickKernels())
{
    clear();
    setTaps(m_taps);
}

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
    // When neither the current nor the next reference window reaches the slot the next
    // sample is written to, that sample can be stored early and the weight update run in one
    // pass with the next prediction.
    const bool fuse = L > 0 && D >= 1 && D + L < kLineSize;

    int pos = m_position;
    double energy = m_energy;
    // The first sample's intake; later samples are taken in at the end of the one before.
    auto intake = [&](int i) {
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
    };
    intake(0);
    std::pair<double, double> y
        = m_kernels->predict(m_wRe, m_wIm, m_lineRe + ((pos + D) & kMask), m_lineIm + ((pos + D) & kMask), L);
    for (int i = 0; i < n; ++i) {
        const int start = (pos + D) & kMask;
        const double* rRe = m_lineRe + start;
        const double* rIm = m_lineIm + start;
        const double xr = m_lineRe[pos];
        const double xi = m_lineIm[pos];
        const double er = xr - y.first;
        const double ei = xi - y.second;
        const int nextPos = (pos + kMask) & kMask;
        double gr = 0.0;
        double gi = 0.0;
        if (L > 0) {
            const double guarded = m_guard == Guard::AddFloor ? energy + 1e-10 : std::max(energy, 1e-10);
            const double g = m_rate / guarded;
            gr = g * er;
            gi = g * ei;
        }
        if (errorOut)
            block[i] = { er, ei };
        else
            block[i] = { y.first, y.second };

        // Slide the window one sample older: it gains the slot just below its start and loses
        // the one just past its end (indices modulo the ring, with multiplicity).
        const int gain = (nextPos + D) & kMask;
        const int lose = (nextPos + D + L) & kMask;
        energy += (m_lineRe[gain] * m_lineRe[gain] + m_lineIm[gain] * m_lineIm[gain])
            - (m_lineRe[lose] * m_lineRe[lose] + m_lineIm[lose] * m_lineIm[lose]);
        pos = nextPos;

        const bool more = i + 1 < n;
        if (fuse && more) {
            intake(i + 1);
            const int next = (pos + D) & kMask;
            y = m_kernels->updatePredict(
                m_wRe, m_wIm, rRe, rIm, m_lineRe + next, m_lineIm + next, L, keep, gr, gi);
            continue;
        }
        if (L > 0)
            m_kernels->update(m_wRe, m_wIm, rRe, rIm, L, keep, gr, gi);
        if (more) {
            intake(i + 1);
            const int next = (pos + D) & kMask;
            y = m_kernels->predict(m_wRe, m_wIm, m_lineRe + next, m_lineIm + next, L);
        }
    }
    m_position = pos;
    m_energy = energy;
}
