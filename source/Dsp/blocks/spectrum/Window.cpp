/*
 * Computes a window's coefficients once as doubles, derives the other three sample formats from
 * them, and scales blocks with the result. The tables are built outside the mutex and swapped in
 * under it together with kind and length, so a block being processed delays only the swap and sees
 * either the old window or the new one, never a mix. The replaced tables become the spare that the
 * next build starts from. Two I0 series close the file; the Kaiser shape uses the shorter one.
 */
#include "Dsp/blocks/spectrum/Window.h"

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QtGlobal>
#include <cmath>

#include "vector/CpuDispatch.h"
#include "vector/tqv.h"

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace {

// QMutex locks inside Qt's library, which ThreadSanitizer does not see; the annotations tell
// it about the ordering the mutex gives, so a race report means a real race.
class Locker
{
public:
    explicit Locker(QMutex* mutex) : m_locker(mutex)
    {
#if defined(__SANITIZE_THREAD__)
        __tsan_acquire(mutex);
#endif
    }
    // The body runs before m_locker is destroyed, so the release is announced while the mutex is
    // still held, as the acquire was once it had been taken.
    ~Locker()
    {
#if defined(__SANITIZE_THREAD__)
        __tsan_release(m_locker.mutex());
#endif
    }

private:
    QMutexLocker m_locker;
};

// A cosine-sum window: a0 - a1 cos(2 pi n/M) + a2 cos(4 pi n/M) - a3 cos(6 pi n/M) + a4 cos(8 pi n/M).
struct CosineSum
{
    double a[5];
};

struct KindInfo
{
    double divisor; // 10^(gain/20); 1 where the kind has none
    const CosineSum* cosines;
};

constexpr CosineSum kHann{{0.5, 0.5, 0, 0, 0}};
constexpr CosineSum kHamming{{0.54, 0.46, 0, 0, 0}};
constexpr CosineSum kBlackman{{0.42, 0.5, 0.08, 0, 0}};
constexpr CosineSum kBlackmanHarris{{0.35875, 0.48829, 0.14128, 0.01168, 0}};
constexpr CosineSum kNuttall{{0.355768, 0.487396, 0.144232, 0.012604, 0}};
constexpr CosineSum kBlackmanNuttall{{0.3635819, 0.4891775, 0.1365995, 0.0106411, 0}};
constexpr CosineSum kFlatTop{{1.0, 1.93, 1.29, 0.388, 0.032}};

// Indexed by the WINDOW value, so a row must stand at its enumerator's position.
const KindInfo kKinds[] = {
    {1.0, nullptr},                              // Rectangular
    {0.6360628048372603, nullptr},               // Sine
    {0.8413951416451951, nullptr},               // Sinc
    {0.5011872336272722, nullptr},               // Triangular
    {0.5011872336272722, &kHann},                // Hann
    {0.5388898453732869, &kHamming},             // Hamming
    {0.41975898399100753, &kBlackman},           // Blackman
    {0.35850894827655494, &kBlackmanHarris},     // BlackmanHarris
    {0.35481338923357547, &kNuttall},            // Nuttall
    {0.3630780547701013, &kBlackmanNuttall},     // BlackmanNuttall
    {1.1220184543019633, &kFlatTop},             // FlatTop
    {0.19952623149688797, nullptr},              // Gauss03
    {0.3357376142429546, nullptr},               // Gauss05
    {0.5035006087879048, nullptr},               // Gauss12
    {1.0, nullptr},                              // Kaiser
};

double gaussSigma(Window::WINDOW kind)
{
    return kind == Window::Gauss03 ? 0.3 : kind == Window::Gauss05 ? 0.5 : 1.2;
}

// A cosine-sum kind's coefficient at n, M = N - 1.
inline double cosineSumAt(const KindInfo& info, int n, double M)
{
    // M must not be 0; both callers turn N = 1 away first. Hann with N = 5 gives 0 at n = 0 and,
    // at n = 2 where x = pi, (0.5 + 0.5) / 0.5012 = 1.995.
    const double* a = info.cosines->a;
    const double x = 2.0 * M_PI * n / M;
    return (a[0] - a[1] * std::cos(x) + a[2] * std::cos(2 * x) - a[3] * std::cos(3 * x)
               + a[4] * std::cos(4 * x))
        / info.divisor;
}

// Fills w[0..N) with the coefficients of kind (already divided by the kind's divisor).
void computeTable(Window::WINDOW kind, int N, double* w)
{
    const bool known = kind >= Window::Sine && kind <= Window::Kaiser;
    const bool gauss = kind == Window::Gauss03 || kind == Window::Gauss05 || kind == Window::Gauss12;
    // With N = 2 H is 0, so a Gaussian's width would be 0 and its first point 0 / 0.
    const int H = (N - 1) / 2;
    // A single point (and a two-point Gaussian) has no span to shape: all ones.
    if (!known || N == 1 || (gauss && H == 0)) {
        for (int n = 0; n < N; ++n)
            w[n] = 1.0;
        return;
    }
    const KindInfo& info = kKinds[kind];
    const double M = N - 1;
    if (info.cosines) {
        for (int n = 0; n < N; ++n)
            w[n] = cosineSumAt(info, n, M);
        return;
    }
    switch (kind) {
    case Window::Sine:
        for (int n = 0; n < N; ++n)
            w[n] = std::sin(M_PI * n / M) / info.divisor;
        break;
    case Window::Sinc:
        for (int n = 0; n < N; ++n) {
            // x runs from -1 to 1. An odd N puts a point exactly at x = 0, where sin(x)/x has to
            // be replaced by its limit 1.
            const double x = 2.0 * n / M - 1.0;
            w[n] = (x == 0.0 ? 1.0 : std::sin(x) / x) / info.divisor;
        }
        break;
    case Window::Triangular: {
        // Both sides are filled inwards at once: N = 5 gives h = 2 and step 0.5, so 0, 0.5, 1,
        // 0.5, 0 before the divisor.
        const int h = N / 2;
        const double step = 1.0 / h;
        double v = 0.0;
        for (int k = 0; k <= h; ++k) {
            w[k] = v / info.divisor;
            w[N - 1 - k] = v / info.divisor;
            v += step;
        }
        break;
    }
    case Window::Kaiser: {
        const double norm = Bessel(3.0);
        for (int n = 0; n < N; ++n) {
            // Dividing by N + 1 keeps |y| below 1, so the square root's argument stays positive: N
            // = 3 gives y = -0.5, 0, 0.5.
            const double y = (2.0 * n + 1.0 - N) / (N + 1.0);
            w[n] = Bessel(3.0 * std::sqrt(1.0 - y * y)) / norm;
        }
        break;
    }
    default: { // Gaussian kinds
        // Sigma is a fraction of the half-span H: Gauss05 with N = 5 has H = 2 and width 1, so the
        // end point is exp(-2) = 0.135 before the divisor.
        const double width = gaussSigma(kind) * H;
        for (int n = 0; n < N; ++n) {
            const double k = n - H;
            w[n] = std::exp(-0.5 * (k / width) * (k / width)) / info.divisor;
        }
        break;
    }
    }
}

} // namespace

Window::Window() : m_mutex(new QMutex) {}

Window::~Window()
{
    m_tables.release();
    m_spare.release();
}

// The old arrays are freed before the new ones are requested, so growing loses their contents.
// capacity is set last: a failure leaves it 0.
bool Window::Tables::reserve(int n)
{
    if (capacity >= n)
        return true;
    release();
    f32 = tqv::malloc_32f(n);
    c32 = tqv::malloc_32fc(n);
    f64 = tqv::malloc_64f(n);
    c64 = tqv::malloc_64fc(n);
    if (!f32 || !c32 || !f64 || !c64) {
        release();
        return false;
    }
    capacity = n;
    return true;
}

// Resetting the pointers and capacity as well makes a second release or a later reserve start from
// an empty set instead of freed memory.
void Window::Tables::release()
{
    tqv::free(f32);
    tqv::free(c32);
    tqv::free(f64);
    tqv::free(c64);
    *this = Tables();
}

double Window::cosineSum(WINDOW kind, int N, int n)
{
    // The range test must come before the look-up in kKinds, and N <= 1 would make M zero or
    // negative.
    if (kind < Sine || kind > Kaiser || N <= 1 || !kKinds[kind].cosines)
        return 1.0;
    return cosineSumAt(kKinds[kind], n, N - 1);
}

bool Window::init(WINDOW kind, int N)
{
    if (N < 1)
        return false;
    Tables made;
    {
        Locker lock(m_mutex.get());
        if (kind == m_kind && N == m_length)
            return true;
        // Taking the spare leaves m_spare empty, so two inits running together can't fill the same
        // arrays.
        std::swap(made, m_spare);
    }
    // Built aside first, so a failed allocation leaves the current table in use, and
    // process() never reads a table being written.
    if (!made.reserve(N)) {
        qWarning().noquote() << __PRETTY_FUNCTION__ << "(" << N << "): can't allocate the window tables";
        return false;
    }
    computeTable(kind, N, made.f64);
    // The imaginary parts are zeroed here; the loop then sets only re.
    tqv::zero_64fc(made.c64, N);
    for (int n = 0; n < N; ++n) {
        made.f32[n] = static_cast<float>(made.f64[n]);
        made.c32[n] = Tamrel::complex<float>{made.f32[n], 0.0f};
        made.c64[n].re = made.f64[n];
    }

    Locker lock(m_mutex.get());
    // made now holds the replaced tables.
    std::swap(m_tables, made);
    // Empty unless another init ran beside this one and left its own.
    m_spare.release();
    // Tables has no destructor, so this plain copy of pointers hands the arrays over. After
    // lengths 1024 and 4096, a return to 1024 finds the 1024 set here and allocates nothing.
    m_spare = made;
    m_kind = kind;
    m_length = N;
    return true;
}

// A block shorter than the table is scaled by its first n entries, not by a window of length n; a
// longer one isn't scaled even in part.
void Window::process(float* p, int n)
{
    Locker lock(m_mutex.get());
    if (n <= m_length)
        tqv::mul_32f_I(m_tables.f32, p, n);
}

void Window::process(double* p, int n)
{
    Locker lock(m_mutex.get());
    if (n <= m_length)
        tqv::mul_64f_I(m_tables.f64, p, n);
}

// The table's imaginary parts are 0, so the complex product scales re and im by the same
// coefficient.
void Window::process(Tamrel::complex<float>* p, int n)
{
    Locker lock(m_mutex.get());
    if (n <= m_length)
        tqv::mul_32fc_I(m_tables.c32, p, n);
}

void Window::process(Tamrel::complex<double>* p, int n)
{
    Locker lock(m_mutex.get());
    if (n <= m_length)
        tqv::mul_64fc_I(m_tables.c64, p, n);
}

namespace {

TQV_INLINE void windowedLoop(const Tamrel::complex<double>* __restrict src, const float* __restrict w,
    Tamrel::complex<float>* __restrict dst, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = { static_cast<float>(src[i].re) * w[i], static_cast<float>(src[i].im) * w[i] };
}

using WindowedFn = void (*)(const Tamrel::complex<double>*, const float*, Tamrel::complex<float>*, int);
void windowedPlain(const Tamrel::complex<double>* src, const float* w, Tamrel::complex<float>* dst, int n)
{
    windowedLoop(src, w, dst, n);
}
TQV_WIDEST void windowedWide(const Tamrel::complex<double>* src, const float* w, Tamrel::complex<float>* dst, int n)
{
    windowedLoop(src, w, dst, n);
}

} // namespace

void Window::process(const Tamrel::complex<double>* src, Tamrel::complex<float>* dst, int n, int from)
{
    Locker lock(m_mutex.get());
    if (!src || !dst || n <= 0)
        return;
    // Written as a subtraction because from + n could overflow. With 1024 entries and from = 1000,
    // n = 24 is windowed and n = 25 is only converted.
    if (from < 0 || n > m_length - from) {
        tqv::convert_64f32f(&src->re, &dst->re, 2 * n);
        return;
    }
    // Chosen once, at the first call that gets this far, and kept for every Window.
    static const WindowedFn fn = tqv::widest<WindowedFn>(&windowedPlain, &windowedWide);
    fn(src, m_tables.f32 + from, dst, n);
}

double Bessel(double x)
{
    static const double kFactorials[] = {1, 2, 6, 24, 120, 720, 5040, 40320, 362880};
    const double half = x / 2.0;
    double power = 1.0;
    double sum = 1.0;
    // Term k is ((x/2)^k / k!)^2, and the 1.0 in sum is term 0. The limit 9 is the length of
    // kFactorials, which starts at 1!.
    for (int k = 1; k <= 9; ++k) {
        power *= half;
        const double term = power / kFactorials[k - 1];
        sum += term * term;
    }
    return sum;
}

double Izero(double x)
{
    double sum = 1.0;
    double term = 1.0;
    // The cap and the negated test end the loop for infinite or NaN arguments too.
    for (int k = 1; k < 1000; ++k) {
        // Each term comes from the one before it, so no factorial is needed: x = 2 gives 1, then 1
        // * 0.5^2 = 0.25.
        const double r = x / (2.0 * k);
        term *= r * r;
        sum += term;
        if (!(term >= 1e-9 * sum))
            break;
    }
    return sum;
}
