#pragma once
#include <cstdint>

#include "Dsp/blocks/DspTypes.h"
#include "Dsp/blocks/spectrum/Window.h"
#include "thread/SpinLock.h"

namespace tqv {
struct FftSetup_C_64fc;
struct FftSetup_C_32fc;
}
template <typename Engine>
struct SpectrumCore;

// Complex FFT of one power-of-two size (16..16384) in double precision. The forward
// transform divides by N, the inverse does not; buffers exist from construction, so no
// transform allocates. init and the transforms are serialised by a spin lock.
class Spectrum
{
public:
    static constexpr int kMaxSize = 16384;

    Spectrum();
    ~Spectrum();
    Spectrum(const Spectrum&) = delete;
    Spectrum& operator=(const Spectrum&) = delete;

    bool init(int size, bool applyWindow, Window::WINDOW kind);
    // In place; n must equal the size. dFft applies the window when asked to at init.
    bool dFft(COMPLEX* data, int n);
    bool iFft(COMPLEX* data, int n);
    // The same from in to out (distinct arrays of n samples); in is left as it was.
    bool dFft(const COMPLEX* in, COMPLEX* out, int n);
    bool iFft(const COMPLEX* in, COMPLEX* out, int n);
    // dFft from in to out without its division by n, which the caller does itself.
    bool dFftUnscaled(const COMPLEX* in, COMPLEX* out, int n);
    // Windowed forward transform in dB, DC moved to index n/2.
    bool magnitude(COMPLEX* in, REAL* out, int n);

private:
    friend struct SpectrumCore<Spectrum>;
    using Sample = COMPLEX;
    using Real = REAL;
    using Setup = tqv::FftSetup_C_64fc;

    int m_size = 0;
    bool m_applyWindow = false;
    int m_status = 0;
    const Setup* m_spec = nullptr;
    std::uint8_t* m_work = nullptr;
    int m_workBytes = 0;
    COMPLEX* m_in = nullptr;
    COMPLEX* m_out = nullptr;
    REAL* m_mag = nullptr;
    Window m_window;
    SpinLock m_lock;
};

// The same in single precision, without a lock: its owner serialises the calls.
class Spectrum32f
{
public:
    static constexpr int kMaxSize = 16384;

    Spectrum32f();
    ~Spectrum32f();
    Spectrum32f(const Spectrum32f&) = delete;
    Spectrum32f& operator=(const Spectrum32f&) = delete;

    bool init(int size, bool applyWindow, Window::WINDOW kind);
    bool dFft(COMPLEX32* data, int n);
    // The power line of dFft over n double samples (converted to single precision first),
    // halves swapped so that DC lands at n/2: power[(k + n/2) mod n] = |X[k]|^2, X as dFft
    // gives it. One pass converts and windows, one takes the power with the 1/N and the swap.
    bool powerSpectrum(const COMPLEX* in, REAL32* power, int n);
    // The same over samples that lie in two parts, the oldest headCount at head and the
    // rest at tail (a ring's window read in place); tail may be null when headCount is n.
    bool powerSpectrum(const COMPLEX* head, int headCount, const COMPLEX* tail, REAL32* power, int n);
    bool iFft(COMPLEX32* data, int n);
    bool magnitude(COMPLEX32* in, REAL32* out, int n);

private:
    friend struct SpectrumCore<Spectrum32f>;
    using Sample = COMPLEX32;
    using Real = REAL32;
    using Setup = tqv::FftSetup_C_32fc;

    int m_size = 0;
    bool m_applyWindow = false;
    int m_status = 0;
    const Setup* m_spec = nullptr;
    std::uint8_t* m_work = nullptr;
    int m_workBytes = 0;
    COMPLEX32* m_in = nullptr;
    COMPLEX32* m_out = nullptr;
    REAL32* m_mag = nullptr;
    Window m_window;
};
