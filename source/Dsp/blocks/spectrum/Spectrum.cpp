/*
 * Runs power-of-two complex FFTs on the tqv vector library, in double precision for Spectrum and
 * single for Spectrum32f. Both classes check the size, Spectrum also takes its lock, and then they
 * pass themselves to SpectrumCore, which reaches the library through the VectorOps of their
 * precision. A successful init has to come before any transform: it sets the plan, the work buffer
 * and the size that n is compared with. Transforms use the engine's own buffers as scratch space,
 * so two calls on one engine must not overlap in time. Spectrum32f::powerSpectrum has its own
 * path, from double samples to linear power.
 */
#include "Dsp/blocks/spectrum/Spectrum.h"

#include <QDebug>

#include "vector/CpuDispatch.h"
#include "vector/tqv.h"

namespace {

// The vector calls of each precision under one set of names.
template <typename Real>
struct VectorOps;

// SpectrumCore calls these names without knowing the precision, so a function added or changed
// here needs its twin in VectorOps<float>.
template <>
struct VectorOps<double>
{
    using C = tqv::c64;
    using Setup = tqv::FftSetup_C_64fc;
    static C* allocC(int n) { return tqv::malloc_64fc(n); }
    static double* allocR(int n) { return tqv::malloc_64f(n); }
    static tqv::Status copy(const C* s, C* d, int n) { return tqv::copy_64fc(s, d, n); }
    static tqv::Status copyR(const double* s, double* d, int n) { return tqv::copy_64f(s, d, n); }
    // Scales the complex samples as a flat run of 2 * n reals, which relies on re and im lying
    // next to each other: 16 samples are 32 doubles.
    static tqv::Status scaledCopy(double v, const C* s, C* d, int n) { return tqv::mulC_64f(v, &s->re, &d->re, 2 * n); }
    static tqv::Status fwd(const C* s, C* d, const Setup* setup, std::uint8_t* w) { return tqv::fftFwd_CToC_64fc(s, d, setup, w); }
    static tqv::Status inv(const C* s, C* d, const Setup* setup, std::uint8_t* w) { return tqv::fftInv_CToC_64fc(s, d, setup, w); }
    static tqv::Status fwdUnscaled(const C* s, C* d, const Setup* setup, std::uint8_t* w)
    {
        return tqv::fftFwdUnscaled_CToC_64fc(s, d, setup, w);
    }
    static tqv::Status getSize(int order, int* setup, int* work)
    {
        // FftDivFwdByN puts the whole 1/N on the forward transform, so fwd followed by inv gives
        // the input back without further scaling. fwdUnscaled leaves that factor to its caller.
        return tqv::fftGetSize_C_64fc(order, tqv::FftDivFwdByN, tqv::HintAccurate, setup, work);
    }
    static const Setup* shared(int order) { return tqv::fftShared_C_64fc(order); }
    static tqv::Status magnitude(const C* s, double* d, int n) { return tqv::magnitude_64fc(s, d, n); }
    static tqv::Status addC(double v, double* p, int n) { return tqv::addC_64f_I(v, p, n); }
    static tqv::Status log10(const double* s, double* d, int n) { return tqv::log10_64f(s, d, n); }
    static tqv::Status mulC(double v, double* p, int n) { return tqv::mulC_64f_I(v, p, n); }
};

template <>
struct VectorOps<float>
{
    using C = tqv::c32;
    using Setup = tqv::FftSetup_C_32fc;
    static C* allocC(int n) { return tqv::malloc_32fc(n); }
    static float* allocR(int n) { return tqv::malloc_32f(n); }
    static tqv::Status copy(const C* s, C* d, int n) { return tqv::copy_32fc(s, d, n); }
    static tqv::Status copyR(const float* s, float* d, int n) { return tqv::copy_32f(s, d, n); }
    static tqv::Status scaledCopy(float v, const C* s, C* d, int n) { return tqv::mulC_32f(v, &s->re, &d->re, 2 * n); }
    static tqv::Status fwd(const C* s, C* d, const Setup* setup, std::uint8_t* w) { return tqv::fftFwd_CToC_32fc(s, d, setup, w); }
    static tqv::Status inv(const C* s, C* d, const Setup* setup, std::uint8_t* w) { return tqv::fftInv_CToC_32fc(s, d, setup, w); }
    static tqv::Status fwdUnscaled(const C* s, C* d, const Setup* setup, std::uint8_t* w)
    {
        return tqv::fftFwdUnscaled_CToC_32fc(s, d, setup, w);
    }
    static tqv::Status getSize(int order, int* setup, int* work)
    {
        return tqv::fftGetSize_C_32fc(order, tqv::FftDivFwdByN, tqv::HintAccurate, setup, work);
    }
    static const Setup* shared(int order) { return tqv::fftShared_C_32fc(order); }
    static tqv::Status magnitude(const C* s, float* d, int n) { return tqv::magnitude_32fc(s, d, n); }
    static tqv::Status addC(float v, float* p, int n) { return tqv::addC_32f_I(v, p, n); }
    static tqv::Status log10(const float* s, float* d, int n) { return tqv::log10_32f(s, d, n); }
    static tqv::Status mulC(float v, float* p, int n) { return tqv::mulC_32f_I(v, p, n); }
};

} // namespace

// What both engines do; the engines add their locking and their size checks.
template <typename Engine>
struct SpectrumCore
{
    using Real = typename Engine::Real;
    using Sample = typename Engine::Sample;
    using Ops = VectorOps<Real>;

    // Allocates for the largest size, so that a later init of another size need not touch these
    // buffers. A failed allocation isn't reported here: setUp finds the null pointer and refuses
    // the engine.
    static void construct(Engine& e)
    {
        e.m_in = Ops::allocC(Engine::kMaxSize);
        e.m_out = Ops::allocC(Engine::kMaxSize);
        e.m_mag = Ops::allocR(Engine::kMaxSize);
    }

    // The plans themselves are the vector layer's, one per size for the whole process, so
    // an engine only lets go of them. The work buffer stays for the next size that fits it.
    static void releasePlan(Engine& e)
    {
        e.m_spec = nullptr;
    }

    static void destroy(Engine& e)
    {
        // The plan is shared by the whole process, so it is dropped and not freed; the four
        // buffers belong to this engine.
        releasePlan(e);
        tqv::free(e.m_work);
        tqv::free(e.m_in);
        tqv::free(e.m_out);
        tqv::free(e.m_mag);
    }

    // The part of init after the size checks.
    static bool setUp(Engine& e, int size, bool applyWindow, Window::WINDOW kind, const char* signature)
    {
        e.m_applyWindow = applyWindow;
        // The old plan goes before anything can fail, so a failed init can't leave a plan that
        // belongs to another size.
        releasePlan(e);
        e.m_size = size;
        if (!e.m_window.init(kind, size)) {
            qWarning().noquote() << signature << "(" << size << ") : " << "Window.init() - error!";
            // With a size of 0 the length check refuses later calls with a positive n, until an
            // init succeeds.
            e.m_size = 0;
            return false;
        }
        // Finds the exponent the library wants in place of the size: 1024 gives 10, and the
        // largest size, 16384, gives 14. The callers have already made sure that size is a power
        // of two, so the loop ends on it exactly.
        int order = 0;
        while ((1 << order) < size)
            ++order;
        int setupSize = 0;
        int workSize = 0;
        e.m_status = Ops::getSize(order, &setupSize, &workSize);
        if (e.m_status == tqv::NoErr) {
            e.m_spec = Ops::shared(order);
            e.m_status = e.m_spec ? tqv::NoErr : tqv::MemAllocErr;
        }
        if (e.m_status == tqv::NoErr && workSize > e.m_workBytes) {
            // Grown only: a size going back and forth allocates nothing.
            tqv::free(e.m_work);
            e.m_work = tqv::malloc_8u(workSize);
            // After a failed allocation the recorded capacity is 0, so the next init tries again
            // and doesn't rely on a buffer that is gone.
            e.m_workBytes = e.m_work ? workSize : 0;
            if (!e.m_work)
                e.m_status = tqv::MemAllocErr;
        }
        // Buffers that the constructor couldn't allocate show up here. The status may still be
        // NoErr then, so it is set to MemAllocErr before it is logged.
        if (e.m_status != tqv::NoErr || !e.m_in || !e.m_out || !e.m_mag) {
            if (e.m_status == tqv::NoErr)
                e.m_status = tqv::MemAllocErr;
            qWarning().noquote() << signature << "(" << size << "): " << tqv::statusText(e.m_status);
            releasePlan(e);
            e.m_size = 0;
            return false;
        }
        return true;
    }

    // Records the status of a step; false (after logging) when it failed.
    static bool step(Engine& e, tqv::Status s, const char* signature, int line, const void* data, int n)
    {
        // Stored on success too, so m_status holds the result of the latest step and not the first
        // error.
        e.m_status = s;
        if (s == tqv::NoErr)
            return true;
        qWarning().noquote() << signature << line << "(" << data << "," << n << "): " << tqv::statusText(s);
        return false;
    }

    // Returns false so that callers can log and leave in one statement. It doesn't touch m_status,
    // which keeps the result of the last library step.
    static bool inputError(const char* signature, int line, const void* data, int n)
    {
        qWarning().noquote() << signature << line << "(" << data << "," << n << "): Input parameters - error!";
        return false;
    }

    // In place for the caller, but computed into m_out. Until the copy back data is only read, so
    // a failed window copy or transform leaves it as it was.
    static bool transform(Engine& e, Sample* data, int n, bool forward, const char* signature)
    {
        if (!data || n != e.m_size)
            return inputError(signature, __LINE__, data, n);
        // An engine without a size gets here with n = 0: refused for its length, as the
        // library refuses every step of no samples.
        if (n <= 0)
            return step(e, tqv::SizeErr, signature, __LINE__, data, n);
        // The transform reads data itself unless the window needs a copy to work on, and
        // the forward transform's 1/N rides on the copy back (a power of two: the same bits
        // as scaling the transform's output).
        const Sample* in = data;
        // The window belongs to the forward direction alone: an inverse transform skips it even
        // when init asked for one.
        if (forward && e.m_applyWindow) {
            if (!step(e, Ops::copy(data, e.m_in, n), signature, __LINE__, data, n))
                return false;
            e.m_window.process(e.m_in, n);
            in = e.m_in;
        }
        const tqv::Status s = forward ? Ops::fwdUnscaled(in, e.m_out, e.m_spec, e.m_work)
                                      : Ops::inv(in, e.m_out, e.m_spec, e.m_work);
        if (!step(e, s, signature, __LINE__, data, n))
            return false;
        // Sixteen samples of value 1, without a window, put 16 in m_out[0], and the factor 1/16
        // makes it 1. The inverse result is copied as it is, because the forward side has already
        // divided.
        const tqv::Status back = forward ? Ops::scaledCopy(Real(1) / Real(n), e.m_out, data, n)
                                         : Ops::copy(e.m_out, data, n);
        return step(e, back, signature, __LINE__, data, n);
    }

    // Out of place: the copies in and out of the engine's own buffers are left out unless
    // the window needs one.
    // scaled false leaves out the forward transform's 1/N (double precision only).
    static bool transform(Engine& e, const Sample* in, Sample* out, int n, bool forward,
        const char* signature, bool scaled = true)
    {
        // The transform writes straight into out, hence the refusal of equal pointers. Arrays that
        // overlap only partly aren't detected, so keeping them apart is up to the caller.
        if (!in || !out || in == out || n != e.m_size)
            return inputError(signature, __LINE__, in, n);
        if (forward && e.m_applyWindow) {
            if (!step(e, Ops::copy(in, e.m_in, n), signature, __LINE__, in, n))
                return false;
            e.m_window.process(e.m_in, n);
            in = e.m_in;
        }
        // scaled matters for the forward direction only; the inverse has no 1/N to leave out.
        const tqv::Status s = !forward ? Ops::inv(in, out, e.m_spec, e.m_work)
            : scaled                   ? Ops::fwd(in, out, e.m_spec, e.m_work)
                                       : Ops::fwdUnscaled(in, out, e.m_spec, e.m_work);
        return step(e, s, signature, __LINE__, in, n);
    }

    static bool magnitude(Engine& e, Sample* in, Real* out, int n, const char* signature)
    {
        if (!in || !out || n != e.m_size) {
            qWarning().noquote() << signature << __LINE__ << "(" << in << "," << out << "," << n
                                 << "): Input parameters - error!";
            return false;
        }
        // Does the work of step, but logs both pointers. The chains below stop at the first call
        // that returns false, so m_status keeps the failing step's status.
        auto ok = [&](tqv::Status s, int line) {
            e.m_status = s;
            if (s == tqv::NoErr)
                return true;
            qWarning().noquote() << signature << line << "(" << in << "," << out << "," << n
                                 << "): " << tqv::statusText(s);
            return false;
        };
        if (!ok(Ops::copy(in, e.m_in, n), __LINE__))
            return false;
        // The window is applied here whatever m_applyWindow says. It works on the copy in m_in, so
        // the caller's samples stay unchanged.
        e.m_window.process(e.m_in, n);
        // The small offset keeps log10 away from zero and sets the floor of the line: an empty bin
        // gives 20 * log10(1e-10) = -200 dB, while a magnitude of 0.1 gives -20 dB.
        if (!ok(Ops::fwd(e.m_in, e.m_out, e.m_spec, e.m_work), __LINE__)
            || !ok(Ops::magnitude(e.m_out, e.m_mag, n), __LINE__)
            || !ok(Ops::addC(Real(1e-10), e.m_mag, n), __LINE__)
            || !ok(Ops::log10(e.m_mag, out, n), __LINE__)
            || !ok(Ops::mulC(Real(20), out, n), __LINE__))
            return false;
        // Negative frequencies first, DC at n/2.
        const int half = n / 2;
        // Swaps the halves with m_mag as the spare buffer, its magnitudes being used up by now.
        // For n = 16, out[8..15] is saved, out[0..7] moves up to 8..15, and the saved half goes to
        // 0..7, which takes DC from index 0 to 8. The order matters: the upper half must be saved
        // before it is overwritten.
        return ok(Ops::copyR(out + half, e.m_mag, n - half), __LINE__)
            && ok(Ops::copyR(out, out + (n - half), half), __LINE__)
            && ok(Ops::copyR(e.m_mag, out, n - half), __LINE__);
    }
};

namespace {

bool isPowerOfTwo(int size)
{
    // A power of two shares no bit with the number below it: 16 & 15 is 0, but 24 & 23 is 16. The
    // lower bound is needed because 0 would pass the bit test as well.
    return size >= 2 && (size & (size - 1)) == 0;
}

} // namespace

Spectrum::Spectrum()
{
    SpectrumCore<Spectrum>::construct(*this);
}

// Takes no lock, so the owner must see to it that no other thread is still inside a transform.
Spectrum::~Spectrum()
{
    SpectrumCore<Spectrum>::destroy(*this);
}

// A size refused by the checks leaves the engine as it was, with its earlier size still usable. A
// failure inside setUp leaves it without a size.
bool Spectrum::init(int size, bool applyWindow, Window::WINDOW kind)
{
    if (!isPowerOfTwo(size)) {
        qWarning().noquote() << "Spectrum::init(" << size << ") : " << "Size isn't pow 2!";
        return false;
    }
    // The work buffers hold kMaxSize samples, so larger sizes would overrun them.
    if (size <= 8 || size > kMaxSize) {
        qWarning().noquote() << "Spectrum::init(" << size << ") : " << "Size incorrect!";
        return false;
    }
    // Held for the whole set-up, so a transform on another thread sees either the old size, plan
    // and window or the new ones, not a mixture.
    SpinLocker lock(m_lock);
    return SpectrumCore<Spectrum>::setUp(*this, size, applyWindow, kind, __PRETTY_FUNCTION__);
}

bool Spectrum::dFft(COMPLEX* data, int n)
{
    // The lock comes before the comparison of n with m_size, because an init on another thread may
    // change the size.
    SpinLocker lock(m_lock);
    return SpectrumCore<Spectrum>::transform(*this, data, n, true, __PRETTY_FUNCTION__);
}

bool Spectrum::iFft(COMPLEX* data, int n)
{
    SpinLocker lock(m_lock);
    return SpectrumCore<Spectrum>::transform(*this, data, n, false, __PRETTY_FUNCTION__);
}

bool Spectrum::dFft(const COMPLEX* in, COMPLEX* out, int n)
{
    SpinLocker lock(m_lock);
    return SpectrumCore<Spectrum>::transform(*this, in, out, n, true, __PRETTY_FUNCTION__);
}

// Values are n times those of dFft: with n = 1024, a bin that dFft gives as 0.5 comes out as 512.
// The window still applies if init asked for it.
bool Spectrum::dFftUnscaled(const COMPLEX* in, COMPLEX* out, int n)
{
    SpinLocker lock(m_lock);
    return SpectrumCore<Spectrum>::transform(*this, in, out, n, true, __PRETTY_FUNCTION__, false);
}

bool Spectrum::iFft(const COMPLEX* in, COMPLEX* out, int n)
{
    SpinLocker lock(m_lock);
    return SpectrumCore<Spectrum>::transform(*this, in, out, n, false, __PRETTY_FUNCTION__);
}

bool Spectrum::magnitude(COMPLEX* in, REAL* out, int n)
{
    SpinLocker lock(m_lock);
    return SpectrumCore<Spectrum>::magnitude(*this, in, out, n, __PRETTY_FUNCTION__);
}

Spectrum32f::Spectrum32f()
{
    SpectrumCore<Spectrum32f>::construct(*this);
}

Spectrum32f::~Spectrum32f()
{
    SpectrumCore<Spectrum32f>::destroy(*this);
}

bool Spectrum32f::init(int size, bool applyWindow, Window::WINDOW kind)
{
    // These sizes are refused without a log line, unlike one above kMaxSize. Either refusal keeps
    // the earlier set-up. No lock is taken, so init must not run during a transform.
    if (size < 9 || !isPowerOfTwo(size))
        return false;
    // The work buffers hold kMaxSize samples, so larger sizes would overrun them.
    if (size > kMaxSize) {
        qWarning().noquote() << "Spectrum32f::init(" << size << ") : " << "Size incorrect!";
        return false;
    }
    return SpectrumCore<Spectrum32f>::setUp(*this, size, applyWindow, kind, __PRETTY_FUNCTION__);
}

bool Spectrum32f::dFft(COMPLEX32* data, int n)
{
    return SpectrumCore<Spectrum32f>::transform(*this, data, n, true, __PRETTY_FUNCTION__);
}

namespace {

// power[(k + n/2) mod n] = |X[k] / n|^2: 1/n is a power of two, so these are the bits of the
// scaled transform's power.
TQV_INLINE void powerLoop(const COMPLEX32* __restrict X, float scale, REAL32* __restrict power, int n)
{
    // Bins from 0 up go to the upper half and the negative frequencies to the lower: for n = 16, k
    // = 0 lands at 8, k = 7 at 15, k = 8 at 0 and k = 15 at 7. X and power must not overlap, as
    // __restrict promises.
    const int half = n / 2;
    for (int k = 0; k < n; ++k) {
        const float re = X[k].re * scale;
        const float im = X[k].im * scale;
        power[k < n - half ? half + k : k - (n - half)] = re * re + im * im;
    }
}

using PowerFn = void (*)(const COMPLEX32*, float, REAL32*, int);
void powerPlain(const COMPLEX32* X, float scale, REAL32* power, int n)
{
    powerLoop(X, scale, power, n);
}
// The same loop as powerPlain in a second function, so both must keep giving the same line;
// powerSpectrum picks one of them through tqv::widest.
TQV_WIDEST void powerWide(const COMPLEX32* X, float scale, REAL32* power, int n)
{
    powerLoop(X, scale, power, n);
}

} // namespace

bool Spectrum32f::powerSpectrum(const COMPLEX* in, REAL32* power, int n)
{
    // The whole line counts as the head, so no tail is needed; a null in is refused by the head
    // check of the other overload.
    return powerSpectrum(in, n, nullptr, power, n);
}

bool Spectrum32f::powerSpectrum(const COMPLEX* head, int headCount, const COMPLEX* tail, REAL32* power, int n)
{
    using Core = SpectrumCore<Spectrum32f>;
    // head must not be null even when headCount is 0, whereas tail is required only if the head
    // doesn't fill the line.
    if (!head || !power || n != m_size || headCount < 0 || headCount > n || (headCount < n && !tail))
        return Core::inputError(__PRETTY_FUNCTION__, __LINE__, head, n);
    if (n <= 0)
        return Core::step(*this, tqv::SizeErr, __PRETTY_FUNCTION__, __LINE__, head, n);
    const int tailCount = n - headCount;
    if (m_applyWindow) {
        // The last argument is where the part starts in the line, so the window runs on across the
        // join. With n = 1024 and headCount = 700, the 324 tail samples fill m_in[700..1023] and
        // continue the window from 700.
        m_window.process(head, m_in, headCount, 0);
        if (tailCount > 0)
            m_window.process(tail, m_in + headCount, tailCount, headCount);
    } else {
        // The count is in reals, two per sample. An empty part is skipped, since the library would
        // refuse a step of no samples and fail the whole line.
        if (headCount > 0 && !Core::step(*this, tqv::convert_64f32f(&head->re, &m_in->re, 2 * headCount),
                __PRETTY_FUNCTION__, __LINE__, head, n))
            return false;
        if (tailCount > 0 && !Core::step(*this, tqv::convert_64f32f(&tail->re, &m_in[headCount].re, 2 * tailCount),
                __PRETTY_FUNCTION__, __LINE__, head, n))
            return false;
    }
    if (!Core::step(*this, tqv::fftFwdUnscaled_CToC_32fc(m_in, m_out, m_spec, m_work), __PRETTY_FUNCTION__,
            __LINE__, head, n))
        return false;
    // Chosen once, on the first call that gets this far, and then shared by all engines.
    static const PowerFn fn = tqv::widest<PowerFn>(&powerPlain, &powerWide);
    // The loop scales before it squares, so the power carries 1/n twice: for n = 16, a bin of 8 +
    // 0i becomes 0.5 and then 0.25.
    fn(m_out, 1.0f / static_cast<float>(n), power, n);
    return true;
}

bool Spectrum32f::iFft(COMPLEX32* data, int n)
{
    return SpectrumCore<Spectrum32f>::transform(*this, data, n, false, __PRETTY_FUNCTION__);
}

// Gives decibels and windows every time, whereas powerSpectrum gives linear power and follows the
// applyWindow choice made at init.
bool Spectrum32f::magnitude(COMPLEX32* in, REAL32* out, int n)
{
    return SpectrumCore<Spectrum32f>::magnitude(*this, in, out, n, __PRETTY_FUNCTION__);
}
