#pragma once
#include <memory>

#include "Dsp/blocks/DspTypes.h"

// Rational polyphase resampler for stereo audio held as complex samples (re left, im right).
// The rate ratio is reduced to L/M; each part runs through its own single-precision state,
// and both states stay in step because they start alike and see the same block lengths.
class orvxResampler
{
public:
    static constexpr int kInputCapacity = 4096;
    static constexpr int kOutputCapacity = 262144;
    static constexpr int kHistoryMinimum = 65536;
    // Highest output/input ratio: one 512-sample chunk of the thread then yields at most
    // 4092 outputs, which its 4096-sample scratch block holds.
    static constexpr double kMaxRatio = 7.99;
    // Above this a cable rate with an odd value would ask for hundreds of megabytes.
    static constexpr int kMaxTaps = 1 << 22;

    // Low-pass coefficients. `phases` holds the same taps regrouped per filter phase and
    // reversed, so one output is a contiguous dot product with the history.
    struct FIR_REAL {
        float* coefs = nullptr;
        int length = 0;
        float cutoff = 0.0f;
        float rate = 0.0f;
        float* phases = nullptr;
        int phaseLength = 0; // taps per phase
    };

    struct resampleF_state {
        float* input;
        float* output;
        // historyLength values, followed by a copy of the first phaseLength ones so that the
        // window behind any write position is contiguous; room for historyCapacity.
        float* history;
        int historyCapacity;
        // With its phase rows; never written once made, so the states of one L and M share it.
        const FIR_REAL* coefficients;
        std::shared_ptr<const FIR_REAL> design;
        int historyLength;
        int inputCount;
        int tapCount;
        int writeIndex;
        int interpolation;
        int phase;
        int decimation;
        int outputCount;
        int mask;
    };

    orvxResampler();
    ~orvxResampler();
    orvxResampler(const orvxResampler&) = delete;
    orvxResampler& operator=(const orvxResampler&) = delete;

    // Rates are used to 0.1 Hz. Refused with a warning, the previous ratio kept, for rates
    // below 0.1 Hz, an output above kMaxRatio times the input, or a filter above kMaxTaps.
    bool init(double in, double out);
    // Whether init would take these rates.
    static bool supports(double in, double out);
    // n at most kInputCapacity; outCount is 0 before init and for an n outside 1..4096.
    void process(COMPLEX* in, COMPLEX* out, int n, int& outCount);
    void Clear();
    void freeMem();

    // designed: the low-pass of the same L and M with its phase rows (sharedLowpass), shared
    // with the state; null designs one for the state alone. previous: a state let go of, whose
    // history is taken when it has room, and which is deleted either way. The history holds
    // at least historyMinimum values (a power of two), and the filter's window.
    resampleF_state* newPolyPhaseFIRF(int historyMinimum, int writeIndex, int L, int phase, int M,
        std::shared_ptr<const FIR_REAL> designed = {}, resampleF_state* previous = nullptr);
    static void PolyPhaseFIRF(resampleF_state* state);
    static FIR_REAL* newFIR_Lowpass_REAL(float cutoff, float rate, int taps);
    static FIR_REAL* newFIR_REAL(int n);
    // Frees a state from newPolyPhaseFIRF with its history; its low-pass goes with the last
    // state that shares it.
    static void deleteState(resampleF_state* state);
    static void gdc(double in, double out, int& L, int& M);

    float inputRateHz() const { return inputRate; }
    float outputRateHz() const { return outputRate; }
    // Null before the first init.
    const resampleF_state* realState() const { return stateRe; }
    const resampleF_state* imagState() const { return stateIm; }

    // Taps of the low-pass for L and M.
    static int tapsFor(int L, int M) { return L > M ? 64 * L : 8 * L; }

private:
    // The low-pass for L and M with its phase rows, made once per process: every receiver's
    // outputs and the hub's sound paths ask for the same few, a window and a sine per tap for
    // up to hundreds of thousands of taps (a cable at 44100 Hz), and each state read them
    // from a copy of its own.
    static std::shared_ptr<const FIR_REAL> sharedLowpass(int L, int M);
    // The design of taps for L with its phase rows; null when memory runs out.
    static std::shared_ptr<const FIR_REAL> lowpassWithPhases(int L, int taps);
    static void deleteFIR(FIR_REAL* fir);
    // The two parts in one pass, one tap row for both, when their states are in step.
    static bool inStep(const resampleF_state& a, const resampleF_state& b);
    static void filterBoth(resampleF_state* re, resampleF_state* im);

    float inputRate = 0.0f;
    float outputRate = 0.0f;
    resampleF_state* stateRe = nullptr;
    resampleF_state* stateIm = nullptr;
    float* inRe = nullptr;
    float* inIm = nullptr;
    float* outRe = nullptr;
    float* outIm = nullptr;
};
