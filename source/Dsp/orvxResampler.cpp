/*
 * Changes the rate of a complex stream by a ratio L / M with a polyphase FIR filter. init()
 * reduces the two rates to that ratio and builds one state for the real and one for the imaginary
 * part; process() splits a block into float arrays, runs both states and joins the results. The
 * states start alike and are fed the same counts, so they yield equally many outputs. History,
 * write index and phase last from call to call, so a stream may be cut into blocks of varying
 * length.
 */
#include "orvxResampler.h"

#include <QDebug>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "Dsp/Window.h"
#include "vector/tqv.h"

namespace {

// The smallest power of two at or above n (n >= 1).
int powerOfTwoAtLeast(int n)
{
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// One output: the reversed phase taps against the history window, four lanes at a time.
inline float dotProduct(const float* taps, const float* window, int n)
{
    // A phase has 64 or 8 taps here: 64 take four rounds of 16, and 8 take two rounds of 4. The
    // memcpy loads allow the window to start at any float, aligned or not.
    int i = 0;
    float s = 0.0f;
#if defined(__GNUC__)
    typedef float v4 __attribute__((vector_size(16)));
    v4 acc0 = {0.0f, 0.0f, 0.0f, 0.0f}, acc1 = acc0, acc2 = acc0, acc3 = acc0;
    v4 a, b;
    for (; i + 16 <= n; i += 16) {
        std::memcpy(&a, taps + i, 16);
        std::memcpy(&b, window + i, 16);
        acc0 += a * b;
        std::memcpy(&a, taps + i + 4, 16);
        std::memcpy(&b, window + i + 4, 16);
        acc1 += a * b;
        std::memcpy(&a, taps + i + 8, 16);
        std::memcpy(&b, window + i + 8, 16);
        acc2 += a * b;
        std::memcpy(&a, taps + i + 12, 16);
        std::memcpy(&b, window + i + 12, 16);
        acc3 += a * b;
    }
    for (; i + 4 <= n; i += 4) {
        std::memcpy(&a, taps + i, 16);
        std::memcpy(&b, window + i, 16);
        acc0 += a * b;
    }
    const v4 acc = (acc0 + acc1) + (acc2 + acc3);
    s = (acc[0] + acc[1]) + (acc[2] + acc[3]);
#endif
    for (; i < n; ++i)
        s += taps[i] * window[i];
    return s;
}

} // namespace

orvxResampler::orvxResampler()
    : lowpassWindow(std::make_unique<Window>()),
      inRe(tqv::malloc_32f(kInputCapacity)),
      inIm(tqv::malloc_32f(kInputCapacity)),
      outRe(tqv::malloc_32f(kOutputCapacity)),
      outIm(tqv::malloc_32f(kOutputCapacity))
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
    // Scaling by 10 keeps one decimal of a rate: 39062.5 becomes 390625. Further decimals are cut
    // off by the cast.
    const double m = in * 10.0;
    const double l = out * 10.0;
    // The range is tested before the cast because converting a double that does not fit an int is
    // undefined. NaN fails the test too and becomes 0, which init() refuses.
    M = (m >= 1.0 && m <= double(INT_MAX)) ? int(m) : 0;
    L = (l >= 1.0 && l <= double(INT_MAX)) ? int(l) : 0;
    if (L < 1 || M < 1)
        return;
    for (;;) {
        int f = 2;
        // Divides out common factors from 2 to 10 until none is left. For 39062.5 to 48000 this
        // takes out 5 four times and leaves L = 768, M = 625. A common prime above 10 stays in
        // both, which makes L larger but keeps the ratio.
        while (f <= 10 && (L % f != 0 || M % f != 0))
            ++f;
        if (f > 10)
            break;
        L /= f;
        M /= f;
    }
}

bool orvxResampler::init(double in, double out)
{
    int L = 0;
    int M = 0;
    gdc(in, out, L, M);
    // Computed in 64 bits, since L can be close to INT_MAX. The 768 / 625 case raises the rate and
    // so asks for 64 * 768 = 49152 taps.
    const long long taps = (L > M ? 64LL : 8LL) * L;
    // All checks come before freeMem(), so after a refusal the resampler goes on with its old
    // ratio and history.
    if (L < 1 || M < 1 || double(L) > kMaxRatio * M || taps > kMaxTaps) {
        qWarning() << __PRETTY_FUNCTION__ << "Unsupported rates" << in << "->" << out << ", ratio kept";
        return false;
    }
    inputRate = float(in);
    outputRate = float(out);
    freeMem();
    stateRe = newPolyPhaseFIRF(kHistoryMinimum, 0, L, 0, M);
    stateIm = newPolyPhaseFIRF(kHistoryMinimum, 0, L, 0, M);
    return true;
}

orvxResampler::FIR_REAL* orvxResampler::newFIR_REAL(int n)
{
    if (n < 1)
        return nullptr;
    auto* fir = new FIR_REAL;
    fir->coefs = tqv::malloc_32f(n);
    fir->length = n;
    std::fill(fir->coefs, fir->coefs + n, 0.0f);
    return fir;
}

orvxResampler::FIR_REAL* orvxResampler::newFIR_Lowpass_REAL(float cutoff, float rate, int taps)
{
    if (taps < 1)
        return nullptr;
    // Keeps the cutoff a little below half the rate. For L = 1 the limit is 0.97 * 0.5 = 0.485,
    // which overrides the requested 0.49.
    const float fc = std::max(0.0f, std::min(cutoff, (rate - 0.03f) * 0.5f));
    const float f = fc / rate;
    FIR_REAL* fir = newFIR_REAL(taps);
    fir->cutoff = fc;
    fir->rate = rate;
    float* c = fir->coefs;
    const float mid = float(taps - 1) * 0.5f;
    for (int i = 0; i < taps; ++i) {
        const float d = float(i) - mid;
        // Catches the centre tap, where the sinc would divide by zero. Nine taps have their middle
        // at 4 and hit it; eight have it at 3.5, so the distance never falls below 0.5.
        if (std::fabs(d) * 100000.0f <= std::min(float(i), std::fabs(mid)))
            c[i] = 2.0f * f;
        else
            c[i] = float(std::sin(2.0 * M_PI * double(f) * double(d)) / (M_PI * double(d)));
    }
    if (lowpassWindow->init(Window::BlackmanNuttall, taps))
        lowpassWindow->process(c, taps);
    else
        qWarning() << __PRETTY_FUNCTION__ << "window of" << taps << "taps not available, filter left unwindowed";
    // Dividing by the sum gives the whole filter unit gain at zero frequency, after the window has
    // changed the taps.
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

orvxResampler::resampleF_state* orvxResampler::newPolyPhaseFIRF(int historyMinimum, int writeIndex, int L, int phase,
                                                                int M)
{
    auto* s = new resampleF_state{};
    s->writeIndex = writeIndex;
    s->phase = phase;
    s->interpolation = L;
    s->decimation = M;
    s->tapCount = L > M ? 64 * L : 8 * L;
    // A power of two lets the write index wrap with a bit mask, and the ring is at least as long
    // as the filter.
    s->historyLength = powerOfTwoAtLeast(std::max({historyMinimum, s->tapCount, 1}));
    s->mask = s->historyLength - 1;
    // The prototype runs at L times the input rate, measured in units of that rate, so 0.49 lies
    // just below half the input rate.
    s->coefficients = newFIR_Lowpass_REAL(0.49f, float(L), s->tapCount);
    int perPhase = 0;
    if (s->coefficients == nullptr) {
        qDebug() << "Resampler::init(): error - filter coeff: " << static_cast<void*>(s->coefficients);
    } else {
        FIR_REAL* fir = s->coefficients;
        perPhase = (s->tapCount + L - 1) / L;
        fir->phaseLength = perPhase;
        fir->phases = tqv::malloc_32f(L * perPhase);
        for (int p = 0; p < L; ++p)
            for (int i = 0; i < perPhase; ++i) {
                const int k = p + i * L;
                // Phase p takes every L-th tap from p on, stored backwards to match a window that
                // runs from oldest to newest. With L = 3 and 8 taps per phase, phase 1 starts with
                // tap 22 and ends with tap 1.
                fir->phases[p * perPhase + perPhase - 1 - i] = k < s->tapCount ? fir->coefs[k] : 0.0f;
            }
    }
    const int stored = s->historyLength + perPhase;
    s->history = tqv::malloc_32f(stored);
    std::fill(s->history, s->history + stored, 0.0f);
    return s;
}

void orvxResampler::PolyPhaseFIRF(resampleF_state* s)
{
    const FIR_REAL* fir = s->coefficients;
    const int L = s->interpolation;
    const int M = s->decimation;
    const int T = fir ? fir->phaseLength : 0;
    // An output uses one tap in L, about 1 / L of the filter's total sum; the factor L restores
    // the level.
    const float gain = float(L);
    float* history = s->history;
    int w = s->writeIndex;
    int phase = s->phase;
    int produced = 0;
    for (int n = 0; n < s->inputCount; ++n) {
        const float x = s->input[n];
        history[w] = x;
        // The first T places are mirrored behind the ring so that a window crossing its end can be
        // read in one run. With T = 8 and a ring of 1024, w = 2 starts at 1019 and reads up to
        // 1026, where 1024..1026 repeat places 0..2.
        if (w < T)
            history[w + s->historyLength] = x;
        int start = w - T + 1;
        if (start < 0)
            start += s->historyLength;
        const float* window = history + start;
        // With L = 3 and M = 2, the first input gives outputs at phases 0 and 2 and the second at
        // phase 1: three outputs for two inputs. When M is larger than L, some inputs give none.
        while (phase < L) {
            const float y = T ? dotProduct(fir->phases + phase * T, window, T) : 0.0f;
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

void orvxResampler::process(COMPLEX* in, COMPLEX* out, int n, int& outCount)
{
    outCount = 0;
    // A block over the capacity is dropped whole, with outCount 0 and the history unchanged.
    if (stateRe == nullptr || stateIm == nullptr || in == nullptr || out == nullptr || n < 1 || n > kInputCapacity)
        return;
    // The input is copied out completely before any output is written, so in and out may be the
    // same buffer if it has room for the result.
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
    PolyPhaseFIRF(stateRe);
    PolyPhaseFIRF(stateIm);
    outCount = stateRe->outputCount;
    for (int j = 0; j < outCount; ++j)
        out[j] = COMPLEX{double(outRe[j]), double(outIm[j])};
}

void orvxResampler::Clear()
{
    if (stateRe == nullptr || stateIm == nullptr)
        return;
    // Silences the past signal, mirrored part included, but keeps write index and phase, so the
    // output pattern goes on as before.
    for (resampleF_state* s : {stateRe, stateIm}) {
        const int extra = s->coefficients ? s->coefficients->phaseLength : 0;
        std::fill(s->history, s->history + s->historyLength + extra, 0.0f);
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
    deleteFIR(s->coefficients);
    tqv::free(s->history);
    delete s;
}

void orvxResampler::freeMem()
{
    deleteState(stateRe);
    deleteState(stateIm);
    // Nulled so that a later call frees nothing twice and process() sees that there is no state.
    stateRe = nullptr;
    stateIm = nullptr;
}
