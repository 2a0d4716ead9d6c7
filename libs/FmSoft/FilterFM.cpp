/*
 * Building blocks that filter a sampled signal block by block: a table-driven frequency shift and
 * an FIR low-pass for IQ samples, and for real samples a resampling FIR and recursive low-pass and
 * high-pass filters. Coefficients are worked out in the constructors, except in the RC filter,
 * which derives them on each call. Every object carries its table position, past samples or past
 * outputs from one call to the next, so it serves a single stream whose blocks must arrive in
 * order. Cut-offs are fractions of the sample rate.
 */
#include "FilterFM.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "tq_assert.h"

namespace {

double sinc(double x)
{
    // The limit at zero is 1; the division below would give 0/0.
    if (x == 0.0)
        return 1.0;
    const double px = M_PI * x;
    return std::sin(px) / px;
}

// Lanczos-windowed sinc of `taps` taps at normalised cut-off c (t counts half-sample steps
// from the centre), not yet normalised.
std::vector<double> lanczos(unsigned int taps, double cutoff)
{
    std::vector<double> h(taps);
    const int span = static_cast<int>(taps) - 1;
    for (unsigned int i = 0; i < taps; ++i) {
        // With 4 taps, span is 3 and t runs -3, -1, 1, 3, symmetric about the centre; t is 0 only
        // for an odd tap count.
        const int t = 2 * static_cast<int>(i) - span;
        // Dividing by span + 2 keeps the window above zero at the end taps: with 4 taps its
        // argument there is 3/5, not 1.
        h[i] = (t == 0) ? 1.0 : sinc(cutoff * t) * sinc(static_cast<double>(t) / (span + 2));
    }
    return h;
}

// Keeps the last `order` samples of (state followed by block).
template <typename T>
void advanceState(std::vector<T>& state, const T* block, std::size_t n)
{
    const std::size_t order = state.size();
    if (n >= order) {
        std::copy(block + (n - order), block + n, state.begin());
    } else {
        // State a b c d with block e f becomes c d e f; the shift must come before the block is
        // written over the end.
        std::copy(state.begin() + n, state.end(), state.begin());
        std::copy(block, block + n, state.end() - n);
    }
}

} // namespace

FineTuner::FineTuner(unsigned int tableSize, int shift) : m_table(tableSize)
{
    for (unsigned int i = 0; i < tableSize; ++i) {
        // The table holds a whole number of cycles, so wrapping from its end to its start makes no
        // phase jump. Size 4 with shift 1 gives 1, i, -1, -i, which raises frequencies by a
        // quarter of the sample rate; a negative shift lowers them. The 64-bit product cannot
        // overflow.
        const std::int64_t k = (static_cast<std::int64_t>(i) * shift) % static_cast<std::int64_t>(tableSize);
        const double phi = static_cast<double>(k) * 2.0 * M_PI / tableSize;
        m_table[i] = fmsoft::IQSample(static_cast<float>(std::cos(phi)), static_cast<float>(std::sin(phi)));
    }
}

void FineTuner::process(const fmsoft::IQSampleVector& in, fmsoft::IQSampleVector& out)
{
    const std::size_t n = in.size();
    out.resize(n);
    const std::uint32_t size = static_cast<std::uint32_t>(m_table.size());
    if (size == 0)
        return;
    for (std::size_t i = 0; i < n; ++i) {
        // Both factors are copied before out[i] is written, so in and out may be the same vector.
        const fmsoft::IQSample s = in[i];
        const fmsoft::IQSample t = m_table[m_index];
        out[i] = fmsoft::IQSample(s.real() * t.real() - s.imag() * t.imag(), s.real() * t.imag() + s.imag() * t.real());
        if (++m_index == size)
            m_index = 0;
    }
}

LowPassFilterFirIQ::LowPassFilterFirIQ(unsigned int order, double cutoff)
    : m_coeff(order + 1), m_state(order, fmsoft::IQSample(0.0f, 0.0f))
{
    const std::vector<double> h = lanczos(order + 1, cutoff);
    double sum = 0.0;
    for (std::size_t i = 0; i < h.size(); ++i) {
        m_coeff[i] = static_cast<float>(h[i]);
        sum += h[i];
    }
    // Taps that sum to 1 pass a constant input at its own level.
    for (float& c : m_coeff)
        c = static_cast<float>(c / sum);
}

void LowPassFilterFirIQ::process(const fmsoft::IQSampleVector& in, fmsoft::IQSampleVector& out)
{
    const std::size_t n = in.size();
    const std::size_t order = m_state.size();
    // The sums build up in out, so it starts at zero. in is read after this, so it must be a
    // different vector.
    out.assign(n, fmsoft::IQSample(0.0f, 0.0f));
    m_history.resize(order + n);
    std::copy(m_state.begin(), m_state.end(), m_history.begin());
    std::copy(in.begin(), in.end(), m_history.begin() + order);

    // Tap by tap over the whole block, re and im alike: each output still sums its taps in
    // order, and the inner loop is a plain scaled add over 2n floats.
    float* o = reinterpret_cast<float*>(out.data());
    const float* h = reinterpret_cast<const float*>(m_history.data());
    for (std::size_t m = 0; m <= order; ++m) {
        const float c = m_coeff[m];
        // Output j sums m_coeff[m] * m_history[j + m]; the kernel is symmetric, so it needs no
        // reversal. The offset is 2 * m because a complex sample takes two floats.
        const float* src = h + 2 * m;
        for (std::size_t j = 0; j < 2 * n; ++j)
            o[j] += c * src[j];
    }
    if (order > 0)
        advanceState(m_state, in.data(), n);
}

namespace {
// Dot product with four partial sums, which the compiler can keep in vector registers.
inline double dot(const double* a, const double* b, std::size_t n)
{
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    std::size_t m = 0;
    for (; m + 4 <= n; m += 4) {
        s0 += a[m] * b[m];
        s1 += a[m + 1] * b[m + 1];
        s2 += a[m + 2] * b[m + 2];
        s3 += a[m + 3] * b[m + 3];
    }
    for (; m < n; ++m)
        s0 += a[m] * b[m];
    return (s0 + s1) + (s2 + s3);
}
} // namespace

DownsampleFilter::DownsampleFilter(unsigned int filter_order, double cutoff, double downsample, bool integer_factor)
    : m_downsample(downsample),
      m_downsample_int(integer_factor ? static_cast<std::int32_t>(std::nearbyint(downsample)) : 0),
      m_state(filter_order, 0.0)
{
    TQ_ASSERT(downsample >= 1);
    TQ_ASSERT(filter_order > 1);

    const std::vector<double> kernel = lanczos(filter_order, cutoff);
    double sum = 0.0;
    for (double v : kernel)
        sum += v;
    // The zero at each end lets c[j] and c[j+1] be read for j from 0 to N. Taps a, b become 0 a b
    // 0, so m_revA is b a 0 and m_revB is 0 b a: the same filter one sample later, and k0 and k1
    // blend the outputs at two neighbouring input positions.
    m_coeff.assign(filter_order + 2, 0.0);
    for (unsigned int i = 0; i < filter_order; ++i)
        m_coeff[i + 1] = kernel[i] / sum;

    // Output at input position k with weights k0, k1 is
    //   sum_j (c[j]*k0 + c[j+1]*k1) * x[k-j] = k0 * sum_m revA[m]*h[k+m] + k1 * sum_m revB[m]*h[k+m]
    // over the history h (state followed by the block), so both sums run forwards.
    const unsigned int N = filter_order;
    m_revA.resize(N + 1);
    m_revB.resize(N + 1);
    for (unsigned int m = 0; m <= N; ++m) {
        m_revA[m] = m_coeff[N - m];
        m_revB[m] = m_coeff[N + 1 - m];
    }
}

void DownsampleFilter::process(const fmsoft::SampleVector& in, fmsoft::SampleVector& out)
{
    const std::size_t n = in.size();
    const std::size_t N = m_state.size();

    m_history.resize(N + n);
    std::copy(m_state.begin(), m_state.end(), m_history.begin());
    std::copy(in.begin(), in.end(), m_history.begin() + N);
    const double* h = m_history.data();
    const double* A = m_revA.data();
    const double* B = m_revB.data();

    if (m_downsample_int != 0) {
        const std::uint32_t s = static_cast<std::uint32_t>(m_downsample_int);
        // Counts the output positions below n. m_pos_int stays below s, so the unsigned sum cannot
        // wrap. With s = 4, n = 10 and a start of 0, 13 / 4 gives 3 outputs, at 0, 4 and 8, and
        // the next block starts at 12 - 10 = 2.
        const std::size_t count = (n + s - m_pos_int - 1) / s;
        out.resize(count);
        std::size_t i = 0;
        std::size_t p = m_pos_int;
        for (; p < n; p += s, ++i) {
            out[i] = dot(A, h + p, N + 1);
        }
        TQ_ASSERT(i == out.size());
        m_pos_int = static_cast<std::uint32_t>(p - n);
    } else {
        const std::size_t estimate = static_cast<std::size_t>(static_cast<double>(n) / m_downsample + 2);
        out.resize(estimate);
        std::size_t i = 0;
        double pf = m_pos_frac;
        for (;; ++i) {
            // Multiplying by i, not adding repeatedly, keeps rounding errors from piling up within
            // a block. With n = 11, factor 2.5 and a start of 0, the positions are 0, 2.5, 5, 7.5
            // and 10; 12.5 ends the loop and 1.5 carries over.
            pf = m_pos_frac + static_cast<double>(i) * m_downsample;
            const std::size_t k = static_cast<std::size_t>(pf);
            if (k >= n)
                break;
            const double k1 = pf - static_cast<double>(k);
            const double k0 = 1.0 - k1;
            const double a = dot(A, h + k, N + 1);
            if (k1 == 0.0) {
                // A whole-number factor never leaves the input grid: one dot product.
                out[i] = a;
                continue;
            }
            out[i] = k0 * a + k1 * dot(B, h + k, N + 1);
        }
        TQ_ASSERT(i <= estimate && i + 2 >= estimate);
        out.resize(i);
        m_pos_frac = std::max(0.0, pf - static_cast<double>(n));
    }

    // in is read again after out was resized, so the two must be separate vectors.
    if (N > 0)
        advanceState(m_state, in.data(), n);
}

LowPassFilterRC::LowPassFilterRC(double timeconst) : m_timeconst(timeconst) {}

void LowPassFilterRC::process(const fmsoft::SampleVector& in, fmsoft::SampleVector& out)
{
    out.resize(in.size());
    // The time constant is in samples: after that many samples of a constant input, the output has
    // covered about 63 % of the step. a + b = 1 gives unity gain at DC.
    const double a = std::exp(-1.0 / m_timeconst);
    const double b = 1.0 - a;
    double y = m_y1;
    for (std::size_t i = 0; i < in.size(); ++i) {
        y = a * y + b * in[i];
        out[i] = y;
    }
    m_y1 = y;
}

void LowPassFilterRC::process_inplace(fmsoft::SampleVector& samples)
{
    const double a = std::exp(-1.0 / m_timeconst);
    const double b = 1.0 - a;
    double y = m_y1;
    for (double& v : samples) {
        y = a * y + b * v;
        v = y;
    }
    m_y1 = y;
}

HighPassFilterIir::HighPassFilterIir(double cutoff)
{
    const double w = 2.0 * M_PI * cutoff;
    // One of the two conjugate poles of a second-order Butterworth filter, mapped to the z plane
    // by exp. The pair gives the real coefficients m_a1 and m_a2.
    const std::complex<double> pole = w / std::complex<double>(-0.7071067811865475, 0.7071067811865476);
    const std::complex<double> z = std::exp(pole);
    double b0 = 1.0, b1 = -2.0, b2 = 1.0;
    m_a1 = -2.0 * z.real();
    m_a2 = std::abs(z * z);
    // Gain at z = -1, half the sample rate; dividing by it makes the gain there 1. The b values
    // sum to zero, so a constant input dies away.
    const double g = (b0 - b1 + b2) / (1.0 - m_a1 + m_a2);
    m_b0 = b0 / g;
    m_b1 = b1 / g;
    m_b2 = b2 / g;
}

double HighPassFilterIir::step(double x)
{
    const double y = m_b0 * x + m_b1 * m_x1 + m_b2 * m_x2 - m_a1 * m_y1 - m_a2 * m_y2;
    m_x2 = m_x1;
    m_x1 = x;
    m_y2 = m_y1;
    m_y1 = y;
    return y;
}

void HighPassFilterIir::process(const fmsoft::SampleVector& in, fmsoft::SampleVector& out)
{
    out.resize(in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        out[i] = step(in[i]);
}

void HighPassFilterIir::process_inplace(fmsoft::SampleVector& samples)
{
    for (double& v : samples)
        v = step(v);
}

LowPassFilterIir::LowPassFilterIir(double cutoff)
{
    const double w = 2.0 * M_PI * cutoff;
    // One pole from each conjugate pair of a fourth-order Butterworth filter.
    const std::complex<double> p1 = w * std::complex<double>(-0.3826834323650897, 0.9238795325112867);
    const std::complex<double> p2 = w * std::complex<double>(-0.9238795325112867, 0.38268343236508984);
    const std::complex<double> z1 = std::exp(p1);
    const std::complex<double> z2 = std::exp(p2);
    const double r1 = 2.0 * z1.real();
    const double r2 = 2.0 * z2.real();
    const double m1 = std::abs(z1 * z1);
    const double m2 = std::abs(z2 * z2);
    // The coefficients of (1 - r1/z + m1/z^2)(1 - r2/z + m2/z^2), multiplied out.
    m_a1 = -(r1 + r2);
    m_a2 = m1 + m2 + r1 * r2;
    m_a3 = -(r1 * m2 + r2 * m1);
    m_a4 = m1 * m2;
    // The denominator's value at z = 1, which makes the DC gain 1.
    m_b0 = 1.0 + m_a1 + m_a2 + m_a3 + m_a4;
}

void LowPassFilterIir::process(const fmsoft::SampleVector& in, fmsoft::SampleVector& out)
{
    out.resize(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        const double y = m_b0 * in[i] - m_a1 * m_y1 - m_a2 * m_y2 - m_a3 * m_y3 - m_a4 * m_y4;
        // Oldest first, or a value would be overwritten before it moves along.
        m_y4 = m_y3;
        m_y3 = m_y2;
        m_y2 = m_y1;
        m_y1 = y;
        out[i] = y;
    }
}
