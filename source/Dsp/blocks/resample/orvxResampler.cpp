#include "orvxResampler.h"

#include <QDebug>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "Dsp/blocks/spectrum/Window.h"
#include "vector/tqv.h"

namespace
{

// The smallest power of two at or above n (n >= 1).
int powerOfTwoAtLeast(int n)
{
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// One output of each part: the reversed phase taps against both history windows, four
// lanes at a time, so each tap row is loaded once for the two parts.
inline void dotProduct2(const float* taps, const float* re, const float* im, int n, float& yRe, float& yIm)
{
    int i = 0;
    float sRe = 0.0f;
    float sIm = 0.0f;
#if defined(__GNUC__)
    typedef float v4 __attribute__((vector_size(16)));
    v4 r0 = { 0.0f, 0.0f, 0.0f, 0.0f }, r1 = r0, i0 = r0, i1 = r0;
    v4 t, a;
    for (; i + 8 <= n; i += 8) {
        std::memcpy(&t, taps + i, 16);
        std::memcpy(&a, re + i, 16);
        r0 += t * a;
        std::memcpy(&a, im + i, 16);
        i0 += t * a;
        std::memcpy(&t, taps + i + 4, 16);
        std::memcpy(&a, re + i + 4, 16);
        r1 += t * a;
        std::memcpy(&a, im + i + 4, 16);
        i1 += t * a;
    }
    const v4 r = r0 + r1;
    const v4 q = i0 + i1;
    sRe = (r[0] + r[1]) + (r[2] + r[3]);
    sIm = (q[0] + q[1]) + (q[2] + q[3]);
#endif
    for (; i < n; ++i) {
        sRe += taps[i] * re[i];
        sIm += taps[i] * im[i];
    }
    yRe = sRe;
    yIm = sIm;
}

// Where the window of T samples that ends at write position w starts; the copy behind
// the history keeps it contiguous across the wrap.
inline int windowStart(int w, int T, int historyLength)
{
    const int start = w - T + 1;
    return start < 0 ? start + historyLength : start;
}

inline void store(orvxResampler::resampleF_state* s, int w, float x, int T)
{
    s->history[w] = x;
    if (w < T)
        s->history[w + s->historyLength] = x;
}

} // namespace

orvxResampler::orvxResampler()
    : inRe(tqv::malloc_32f(kInputCapacity))
    , inIm(tqv::malloc_32f(kInputCapacity))
    , outRe(tqv::malloc_32f(kOutputCapacity))
    , outIm(tqv::malloc_32f(kOutputCapacity))
{
}

orvxResampler::~orvxResampler()
{
    freeMem();
    tqv::free(inRe);
    tqv::free(inIm);
    tqv::free(outRe);
    tqv::free(outIm);
}

void orvxResampler::gdc(double in, double out, int& L, int& M)
{
    const double m = in * 10.0;
    const double l = out * 10.0;
    M = (m >= 1.0 && m <= double(INT_MAX)) ? int(m) : 0;
    L = (l >= 1.0 && l <= double(INT_MAX)) ? int(l) : 0;
    if (L < 1 || M < 1)
        return;
    for (;;) {
        int f = 2;
        while (f <= 10 && (L % f != 0 || M % f != 0))
            ++f;
        if (f > 10)
            break;
        L /= f;
        M /= f;
    }
}

bool orvxResampler::supports(double in, double out)
{
    int L = 0;
    int M = 0;
    gdc(in, out, L, M);
    return L >= 1 && M >= 1 && double(L) <= kMaxRatio * M && (L > M ? 64LL : 8LL) * L <= kMaxTaps;
}

bool orvxResampler::init(double in, double out)
{
    if (!supports(in, out)) {
        qWarning() << __PRETTY_FUNCTION__ << "Unsupported rates" << in << "->" << out << ", ratio kept";
        return false;
    }
    int L = 0;
    int M = 0;
    gdc(in, out, L, M);
    inputRate = float(in);
    outputRate = float(out);
    // Both parts run the process's low-pass for L and M, in the histories they had: a cable
    // opened at a new rate touches no fresh memory for them on the thread that opens it.
    const std::shared_ptr<const FIR_REAL> design = sharedLowpass(L, M);
    resampleF_state* previousRe = std::exchange(stateRe, nullptr);
    resampleF_state* previousIm = std::exchange(stateIm, nullptr);
    stateRe = newPolyPhaseFIRF(kHistoryMinimum, 0, L, 0, M, design, previousRe);
    stateIm = newPolyPhaseFIRF(kHistoryMinimum, 0, L, 0, M, design, previousIm);
    return true;
}

std::shared_ptr<const orvxResampler::FIR_REAL> orvxResampler::sharedLowpass(int L, int M)
{
    // A handful of rate pairs are in use at a time; the oldest design goes first.
    constexpr std::size_t kKept = 8;
    static std::mutex lock;
    static std::vector<std::shared_ptr<const FIR_REAL>> kept;
    const int taps = tapsFor(L, M);
    const auto same = [&](const std::shared_ptr<const FIR_REAL>& d) {
        return d->length == taps && d->rate == float(L);
    };
    {
        std::lock_guard<std::mutex> hold(lock);
        const auto found = std::find_if(kept.begin(), kept.end(), same);
        if (found != kept.end())
            return *found;
    }
    // Designed outside the lock: another thread's init need not wait for it.
    std::shared_ptr<const FIR_REAL> design = lowpassWithPhases(L, taps);
    if (!design)
        return design;
    std::lock_guard<std::mutex> hold(lock);
    const auto found = std::find_if(kept.begin(), kept.end(), same);
    if (found != kept.end())
        return *found;
    if (kept.size() == kKept)
        kept.erase(kept.begin());
    kept.push_back(design);
    return design;
}

std::shared_ptr<const orvxResampler::FIR_REAL> orvxResampler::lowpassWithPhases(int L, int taps)
{
    FIR_REAL* fir = newFIR_Lowpass_REAL(0.49f, float(L), taps);
    if (fir == nullptr || L < 1)
        return std::shared_ptr<const FIR_REAL>(fir, deleteFIR);
    const int perPhase = (taps + L - 1) / L;
    fir->phaseLength = perPhase;
    fir->phases = tqv::malloc_32f(L * perPhase);
    for (int p = 0; p < L; ++p)
        for (int i = 0; i < perPhase; ++i) {
            const int k = p + i * L;
            fir->phases[p * perPhase + perPhase - 1 - i] = k < taps ? fir->coefs[k] : 0.0f;
        }
    return std::shared_ptr<const FIR_REAL>(fir, deleteFIR);
}

orvxResampler::FIR_REAL* orvxResampler::newFIR_REAL(int n)
{
    if (n < 1)
        return nullptr;
    auto* fir = new FIR_REAL;
    fir->coefs = tqv::malloc_32f(n);
    fir->length = n;
    std::memset(fir->coefs, 0, sizeof(float) * std::size_t(n));
    return fir;
}

orvxResampler::FIR_REAL* orvxResampler::newFIR_Lowpass_REAL(float cutoff, float rate, int taps)
{
    if (taps < 1)
        return nullptr;
    const float fc = std::max(0.0f, std::min(cutoff, (rate - 0.03f) * 0.5f));
    const float f = fc / rate;
    FIR_REAL* fir = newFIR_REAL(taps);
    fir->cutoff = fc;
    fir->rate = rate;
    float* c = fir->coefs;
    const float mid = float(taps - 1) * 0.5f;
    for (int i = 0; i < taps; ++i) {
        const float d = float(i) - mid;
        if (std::fabs(d) * 100000.0f <= std::min(float(i), std::fabs(mid)))
            c[i] = 2.0f * f;
        else
            c[i] = float(std::sin(2.0 * M_PI * double(f) * double(d)) / (M_PI * double(d)));
    }
    // Each tap's window value rounded to single precision, as a window's float table holds
    // it: the four tables of a kept window were megabytes, written once and let go, on the
    // thread that opens a cable.
    for (int i = 0; i < taps; ++i)
        c[i] *= static_cast<float>(Window::cosineSum(Window::BlackmanNuttall, taps, i));
    double sum = 0.0;
    for (int i = 0; i < taps; ++i)
        sum += c[i];
    if (sum != 0.0) {
        const float s = float(sum);
        for (int i = 0; i < taps; ++i)
            c[i] /= s;
    }
    return fir;
}

orvxResampler::resampleF_state* orvxResampler::newPolyPhaseFIRF(int historyMinimum, int writeIndex, int L,
    int phase, int M, std::shared_ptr<const FIR_REAL> designed, resampleF_state* previous)
{
    auto* s = new resampleF_state {};
    s->writeIndex = writeIndex;
    s->phase = phase;
    s->interpolation = L;
    s->decimation = M;
    s->tapCount = tapsFor(L, M);
    const bool fits = designed && designed->length == s->tapCount && designed->phases != nullptr
        && designed->phaseLength == (s->tapCount + L - 1) / std::max(L, 1);
    s->design = fits ? std::move(designed) : lowpassWithPhases(L, s->tapCount);
    s->coefficients = s->design.get();
    int perPhase = 0;
    if (s->coefficients == nullptr)
        qDebug() << "Resampler::init(): error - filter coeff: " << static_cast<const void*>(s->coefficients);
    else
        perPhase = s->coefficients->phaseLength;
    // Only the filter's window behind the write position is ever read: a history as long as
    // all the taps (a megabyte for a cable at 44100 Hz) held nothing more.
    s->historyLength = powerOfTwoAtLeast(std::max({ historyMinimum, perPhase, 1 }));
    s->mask = s->historyLength - 1;
    const int stored = s->historyLength + perPhase;
    if (previous != nullptr && previous->history != nullptr && previous->historyCapacity >= stored) {
        s->history = std::exchange(previous->history, nullptr);
        s->historyCapacity = previous->historyCapacity;
    } else {
        s->history = tqv::malloc_32f(stored);
        s->historyCapacity = stored;
    }
    deleteState(previous);
    // One pass of memset: a filling loop, instrumented store by store in the sanitized
    // build, took longer than the design for the megabyte of a long filter's history.
    std::memset(s->history, 0, sizeof(float) * std::size_t(stored));
    return s;
}

void orvxResampler::PolyPhaseFIRF(resampleF_state* s)
{
    const FIR_REAL* fir = s->coefficients;
    const int L = s->interpolation;
    const int M = s->decimation;
    const int T = fir ? fir->phaseLength : 0;
    const float gain = float(L);
    float* history = s->history;
    int w = s->writeIndex;
    int phase = s->phase;
    int produced = 0;
    for (int n = 0; n < s->inputCount; ++n) {
        store(s, w, s->input[n], T);
        const float* window = history + windowStart(w, T, s->historyLength);
        while (phase < L) {
            float y = 0.0f;
            for (int t = 0; t < T; ++t)
                y += fir->phases[phase * T + t] * window[t];
            s->output[produced++] = y * gain;
            phase += M;
        }
        phase -= L;
        w = (w + 1) & s->mask;
    }
    s->writeIndex = w;
    s->phase = phase;
    s->outputCount = produced;
}

bool orvxResampler::inStep(const resampleF_state& a, const resampleF_state& b)
{
    return a.coefficients != nullptr && b.coefficients != nullptr && a.interpolation == b.interpolation
        && a.decimation == b.decimation && a.phase == b.phase && a.writeIndex == b.writeIndex
        && a.historyLength == b.historyLength && a.inputCount == b.inputCount
        && a.coefficients->phaseLength == b.coefficients->phaseLength;
}

void orvxResampler::filterBoth(resampleF_state* re, resampleF_state* im)
{
    const FIR_REAL* fir = re->coefficients;
    const int L = re->interpolation;
    const int M = re->decimation;
    const int T = fir->phaseLength;
    const float gain = float(L);
    int w = re->writeIndex;
    int phase = re->phase;
    int produced = 0;
    for (int n = 0; n < re->inputCount; ++n) {
        store(re, w, re->input[n], T);
        store(im, w, im->input[n], T);
        const int start = windowStart(w, T, re->historyLength);
        while (phase < L) {
            float yRe, yIm;
            dotProduct2(fir->phases + phase * T, re->history + start, im->history + start, T, yRe, yIm);
            re->output[produced] = yRe * gain;
            im->output[produced] = yIm * gain;
            ++produced;
            phase += M;
        }
        phase -= L;
        w = (w + 1) & re->mask;
    }
    for (resampleF_state* s : { re, im }) {
        s->writeIndex = w;
        s->phase = phase;
        s->outputCount = produced;
    }
}

void orvxResampler::process(COMPLEX* in, COMPLEX* out, int n, int& outCount)
{
    outCount = 0;
    if (stateRe == nullptr || stateIm == nullptr || in == nullptr || out == nullptr || n < 1
        || n > kInputCapacity)
        return;
    for (int i = 0; i < n; ++i) {
        inRe[i] = float(in[i].re);
        inIm[i] = float(in[i].im);
    }
    stateRe->input = inRe;
    stateRe->output = outRe;
    stateRe->inputCount = n;
    stateIm->input = inIm;
    stateIm->output = outIm;
    stateIm->inputCount = n;
    if (inStep(*stateRe, *stateIm)) {
        filterBoth(stateRe, stateIm);
    } else {
        PolyPhaseFIRF(stateRe);
        PolyPhaseFIRF(stateIm);
    }
    outCount = stateRe->outputCount;
    for (int j = 0; j < outCount; ++j)
        out[j] = COMPLEX { double(outRe[j]), double(outIm[j]) };
}

void orvxResampler::Clear()
{
    if (stateRe == nullptr || stateIm == nullptr)
        return;
    // Only the window behind the write position is ever read again before it is overwritten:
    // zeroing that much gives the outputs of a zeroed history. The whole history (megabytes
    // over a receiver's converters) took the GUI thread tens of milliseconds at every return
    // to receive.
    for (resampleF_state* s : { stateRe, stateIm }) {
        const int T = s->coefficients ? s->coefficients->phaseLength : 0;
        for (int k = 1; k < T; ++k) {
            const int p = (s->writeIndex - k) & s->mask;
            s->history[p] = 0.0f;
            if (p < T)
                s->history[p + s->historyLength] = 0.0f;
        }
    }
}

void orvxResampler::deleteFIR(FIR_REAL* fir)
{
    if (fir == nullptr)
        return;
    tqv::free(fir->coefs);
    tqv::free(fir->phases);
    delete fir;
}

void orvxResampler::deleteState(resampleF_state* s)
{
    if (s == nullptr)
        return;
    tqv::free(s->history);
    delete s;
}

void orvxResampler::freeMem()
{
    deleteState(stateRe);
    deleteState(stateIm);
    stateRe = nullptr;
    stateIm = nullptr;
}
