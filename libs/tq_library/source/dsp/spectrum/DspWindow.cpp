/*
 * Computes window coefficients once per change of kind or length and multiplies them into sample
 * blocks. The setters store the new kind and length, allocate when the length changes, then call
 * compute(), which picks a formula by kind and divides the result by a normaliser. process()
 * accepts blocks of exactly the current length; its complex form goes through two work arrays of
 * the object, so one object must not run two such calls at once.
 */
#include "DspWindow.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

#include "vector/Arith.h"
#include "vector/ComplexSplit32.h"
#include "vector/Copy.h"
#include "vector/Memory.h"

namespace {
// Generalised cosine sums a0 − a1·cos + a2·cos(2·) − a3·cos(3·) + a4·cos(4·) and the
// exponent e of the normaliser 10^e that brings each kind's mean gain near 1.
struct CosineSum
{
    DspWindow::Window kind;
    double a[5];
    double exponent;
};
constexpr CosineSum kCosineSums[] = {
    { DspWindow::Hann, { 0.5, 0.5, 0, 0, 0 }, -0.3 },
    { DspWindow::Hamming, { 0.54, 0.46, 0, 0, 0 }, -0.2685 },
    { DspWindow::Blackman, { 0.42, 0.5, 0.08, 0, 0 }, -0.377 },
    { DspWindow::BlackmanHarris, { 0.35875, 0.48829, 0.14128, 0.01168, 0 }, -0.4455 },
    { DspWindow::Nuttall, { 0.355768, 0.487396, 0.144232, 0.012604, 0 }, -0.45 },
    { DspWindow::BlackmanNuttall, { 0.3635819, 0.4891775, 0.1365995, 0.0106411, 0 }, -0.44 },
    { DspWindow::FlatTop, { 1.0, 1.93, 1.29, 0.388, 0.032 }, 0.05 },
};

struct Gaussian
{
    DspWindow::Window kind;
    double width; // standard deviation as a share of the half length
    double exponent;
};
constexpr Gaussian kGaussians[] = {
    { DspWindow::Gauss03, 0.3, -0.7 },
    { DspWindow::Gauss05, 0.5, -0.474 },
    { DspWindow::Gauss12, 1.2, -0.298 },
};

// 10^-0.1965 is about 0.636, close to 2/π, the mean of a half sine.
constexpr double kSineExponent = -0.1965;
constexpr double kSincExponent = -0.075;
constexpr double kTriangleExponent = -0.3;

// Reasons of the logged failures, each with the number it has always carried in the log.
constexpr int kBadParametersReal = 319;
constexpr int kBadLengthReal = 324;
constexpr int kBadParametersComplex = 335;
constexpr int kBadLengthComplex = 340;
constexpr const char* kBadParametersText = "Incorrect input parameters!";
constexpr const char* kBadLengthText = "Incorrect input length!";

// Dividing by the normaliser lifts the mean, not the peak, to about 1: for Hann 10^-0.3 is about
// 0.501, so a raw peak of 1 becomes about 1.995.
void scale(float* w, int n, double exponent)
{
    const double normaliser = std::pow(10.0, exponent);
    for (int i = 0; i < n; ++i)
        w[i] = float(w[i] / normaliser);
}

// Checks the arguments of a process call; logs and returns false when they do not fit.
bool acceptable(const void* data, int n, int length, const char* signature, int badParameters, int badLength)
{
    // Tested before the length, so a null pointer or an empty block is logged as a parameter error
    // even when the length differs too. The signature is passed in because __PRETTY_FUNCTION__
    // here would name this helper.
    if (!data || n <= 0) {
        qWarning().noquote() << signature << badParameters << kBadParametersText;
        return false;
    }
    if (n != length) {
        qWarning().noquote() << signature << badLength << kBadLengthText;
        return false;
    }
    return true;
}
}

void DspWindow::setWindow(Window kind, int length)
{
    if (kind == m_kind && length == m_length)
        return;
    m_kind = kind;
    if (length != m_length) {
        // allocate() and compute() both read m_length, so it must be stored before either runs.
        m_length = length;
        allocate();
    }
    compute();
}

// Before a length is set this just remembers the kind; compute() returns early and a later
// setSize() fills the coefficients.
void DspWindow::setWindow(Window kind)
{
    if (kind == m_kind)
        return;
    m_kind = kind;
    compute();
}

void DspWindow::setSize(int length)
{
    if (length == m_length)
        return;
    m_length = length;
    allocate();
    compute();
}

void DspWindow::Free::operator()(float* p) const
{
    // The arrays come from tqv::malloc_32f, so they go back through the matching tqv::free rather
    // than delete[].
    tqv::free(p);
}

void DspWindow::allocate()
{
    // Zeroed arrays of the new length; a length <= 0 leaves none.
    for (Floats* a : { &m_coefficients, &m_re, &m_im }) {
        a->reset(tqv::malloc_32f(m_length));
        tqv::zero_32f(a->get(), m_length);
    }
}

void DspWindow::compute()
{
    const int N = m_length;
    float* w = m_coefficients.get();
    if (N <= 0 || !w)
        return;
    if (m_kind < Rectangular || m_kind > Gauss12)
        return; // unknown kinds keep their coefficients
    if (m_kind == Rectangular || N == 1) {
        // A single sample has no shape; the formulas would divide by zero.
        tqv::set_32f(1.0f, w, N);
        return;
    }
    // Dividing by N - 1 puts the first and last samples on the two ends of the shape. Hann with N
    // = 5 steps by π/2 and gives 0, 0.5, 1, 0.5, 0 before scaling.
    const double span = double(N - 1);
    const double step = 2.0 * M_PI / span;

    for (const CosineSum& c : kCosineSums) {
        if (c.kind != m_kind)
            continue;
        for (int n = 0; n < N; ++n) {
            const double x = step * n;
            w[n] = float(c.a[0] - c.a[1] * std::cos(x) + c.a[2] * std::cos(2 * x) - c.a[3] * std::cos(3 * x)
                         + c.a[4] * std::cos(4 * x));
        }
        scale(w, N, c.exponent);
        return;
    }
    for (const Gaussian& g : kGaussians) {
        if (g.kind != m_kind)
            continue;
        const int C = (N - 1) / 2;
        if (C == 0) {
            tqv::set_32f(1.0f, w, N); // two samples: no centre to spread around
            return;
        }
        // The width is relative to the half length, so the shape stays the same at other lengths.
        // Gauss05 with N = 9 has C = 4 and sigma = 2; the edge lies two sigmas out, at about
        // 0.135.
        const double sigma = g.width * C;
        for (int n = 0; n < N; ++n) {
            const double r = (n - C) / sigma;
            w[n] = float(std::exp(-0.5 * r * r));
        }
        scale(w, N, g.exponent);
        return;
    }
    // The rectangular, cosine-sum and Gaussian kinds have returned by now.
    switch (m_kind) {
    case Sine:
        for (int n = 0; n < N; ++n)
            w[n] = float(std::sin(M_PI * n / span));
        scale(w, N, kSineExponent);
        break;
    case Sinc:
        for (int n = 0; n < N; ++n) {
            // x runs from -1 to 1 radian, so the raw edge is sin(1), about 0.841.
            const double x = 2.0 * n / span - 1.0;
            // An odd N puts a sample at x = 0, where the quotient is 0/0; its limit is 1.
            w[n] = std::abs(x) < 1e-12 ? 1.0f : float(std::sin(x) / x);
        }
        scale(w, N, kSincExponent);
        break;
    case Triangular: {
        // N is at least 2 here, so half is never zero. Filling from both ends, N = 5 gives 0, 0.5,
        // 1, 0.5, 0 before scaling.
        const int half = N / 2;
        for (int k = 0; k <= half; ++k) {
            const float v = float(double(k) / half);
            w[k] = v;
            w[N - 1 - k] = v;
        }
        scale(w, N, kTriangleExponent);
        break;
    }
    default:
        break;
    }
}

bool DspWindow::process(REAL32* data, int n)
{
    if (!acceptable(data, n, m_length, __PRETTY_FUNCTION__, kBadParametersReal, kBadLengthReal))
        return false;
    tqv::mul_32f_I(m_coefficients.get(), data, n);
    return true;
}

bool DspWindow::process(COMPLEX32* data, int n)
{
    if (!acceptable(data, n, m_length, __PRETTY_FUNCTION__, kBadParametersComplex, kBadLengthComplex))
        return false;
    // Splitting the parts lets the real multiply serve both. Equal factors on re and im change the
    // amplitude but keep the phase.
    tqv::cplxToReal_32fc(data, m_re.get(), m_im.get(), n);
    tqv::mul_32f_I(m_coefficients.get(), m_re.get(), n);
    tqv::mul_32f_I(m_coefficients.get(), m_im.get(), n);
    tqv::realToCplx_32f(m_re.get(), m_im.get(), data, n);
    return true;
}

// Amplitude ratio, not power: 20 dB gives 10 and -6 dB about 0.501.
float DspWindow::fromDb(float dB)
{
    return std::pow(10.0f, dB / 20.0f);
}
