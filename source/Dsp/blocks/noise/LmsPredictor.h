#pragma once
#include <utility>

#include "Dsp/blocks/DspTypes.h"

// Normalised complex LMS linear predictor shared by the noise reduction and the automatic
// notch: each sample is predicted from the taps samples that lie delay samples behind it.
//
// The delay line is a 1024-sample ring indexed modulo 1024 (so delays act modulo 1024). It
// is kept three times over, in separate re and im arrays, so that every reference window of
// up to 2048 taps is one contiguous run that the compiler can vectorise; the reference
// energy is carried from sample to sample instead of being summed again.
inline COMPLEX complexProduct(const COMPLEX& a, const COMPLEX& b)
{
    return { a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re };
}

// The tap loops, compiled for the processor the predictor runs on.
struct LmsKernels {
    std::pair<double, double> (*predict)(const double* wRe, const double* wIm, const double* rRe, const double* rIm,
        int L);
    void (*update)(double* wRe, double* wIm, const double* rRe, const double* rIm, int L, double keep, double gr,
        double gi);
    std::pair<double, double> (*updatePredict)(double* wRe, double* wIm, const double* rRe, const double* rIm,
        const double* nRe, const double* nIm, int L, double keep, double gr, double gi);
};

class LmsPredictor
{
public:
    static constexpr int kLineSize = 1024;
    static constexpr int kMask = kLineSize - 1;
    static constexpr int kMaxTaps = 2048;
    static constexpr int kResumInterval = 1024;

    // How the normaliser guards against a silent reference.
    enum class Guard { AddFloor, MaxFloor };

    explicit LmsPredictor(Guard guard);

    // Zeroes weights and line; the position stays.
    void clear();
    // Both return the position to 0 and clear. Taps are clamped to 0..kMaxTaps.
    void setDelay(int delay);
    void setTaps(int taps);
    void setRate(double rate) { m_rate = rate; }
    void setLeak(double leak) { m_leak = leak; }

    int delay() const { return m_delay; }
    int taps() const { return m_taps; }
    double rate() const { return m_rate; }
    double leak() const { return m_leak; }
    int position() const { return m_position; }

    // Runs the predictor over the block; writes the prediction (errorOut false) or the
    // prediction error (errorOut true) in place of each sample.
    void run(COMPLEX* block, int n, bool errorOut);

private:
    double lineEnergy(int start) const;
    void store(int index, double re, double im);

    const Guard m_guard;
    const LmsKernels* m_kernels;
    int m_position = 0;
    int m_delay = 64;
    double m_rate = 0.0007;
    double m_leak = 1e-5;
    int m_taps = 60;
    // How many reference taps fall on the slot the newest sample is written to (0 unless
    // delay + taps reaches around the ring).
    int m_selfOverlap = 0;
    // Energy of the reference window the next sample meets, before that sample is stored.
    double m_energy = 0.0;
    int m_sinceResum = 0;
    alignas(64) double m_lineRe[3 * kLineSize];
    alignas(64) double m_lineIm[3 * kLineSize];
    alignas(64) double m_wRe[kMaxTaps];
    alignas(64) double m_wIm[kMaxTaps];
};
