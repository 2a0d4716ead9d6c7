#include "vector/Iir.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <utility>

#include "vector/detail/Check.h"

namespace tqv {
namespace {

using cd = std::complex<double>;

enum Response { LowPass, HighPass };

// Multiplies the sections (flat, five values each: b0 b1 b2 a1 a2) out into the direct form.
void expand(const double* sos, int order, double* b, double* a)
{
    std::fill(b, b + order + 1, 0.0);
    std::fill(a, a + order + 1, 0.0);
    b[0] = a[0] = 1.0;
    int deg = 0;
    for (int k = 0; k < (order + 1) / 2; ++k) {
        const double* s = sos + 5 * k;
        const double sb[3] = {s[0], s[1], s[2]};
        const double sa[3] = {1.0, s[3], s[4]};
        // The last section of an odd order is first-order; treating it as such keeps the product
        // within order + 1 coefficients.
        const int sdeg = (2 * k + 1 == order) ? 1 : 2;
        // Runs from the highest power down because the product is built in place: b[i] needs the
        // old b[i - 1] and b[i - 2], which an upward loop would already have overwritten.
        for (int i = deg + sdeg; i >= 0; --i) {
            double nb = 0.0, na = 0.0;
            for (int j = 0; j <= sdeg; ++j)
                if (i - j >= 0 && i - j <= deg) {
                    nb += sb[j] * b[i - j];
                    na += sa[j] * a[i - j];
                }
            b[i] = nb;
            a[i] = na;
        }
        deg += sdeg;
    }
}

// Section k of the design: poles k and N-1-k are a conjugate pair (or the single real pole
// in the middle of an odd order).
Status design(double freq, double ripple, int order, double* taps, IirType type, Response response)
{
    if (!taps)
        return NullPtrErr;
    if (order < 1 || order > kIirMaxOrder)
        return IirOrderErr;
    // Written as a negated range so that NaN is refused as well. The frequency is a fraction of
    // the sample rate, with 0.5 at Nyquist.
    if (!(freq > 0.0 && freq < 0.5))
        return IirFreqErr;
    if (type != IirButterworth && type != IirChebyshev1)
        return BadArgErr;
    if (type == IirChebyshev1 && !(ripple > 0.0 && std::isfinite(ripple)))
        return IirRippleErr;

    const int n = order;
    // Prewarping makes up for the frequency compression of the bilinear transform, so the cut-off
    // lands exactly on freq. At freq = 0.25 this is tan(pi/4) = 1.
    const double warped = std::tan(M_PI * freq);
    double eps = 0.0, mu = 0.0;
    if (type == IirChebyshev1) {
        eps = std::sqrt(std::pow(10.0, ripple / 10.0) - 1.0);
        mu = std::asinh(1.0 / eps) / n;
    }
    // Poles of the analog low-pass with its edge at 1 rad/s, all in the left half-plane.
    // Butterworth poles lie on the unit circle, Chebyshev poles on an ellipse whose shape follows
    // from the ripple through mu.
    auto prototypePole = [&](int k) {
        if (type == IirButterworth)
            return std::polar(1.0, M_PI * (2.0 * k + n + 1.0) / (2.0 * n));
        const double theta = M_PI * (2.0 * k + 1.0) / (2.0 * n);
        return cd(-std::sinh(mu) * std::sin(theta), std::cosh(mu) * std::cos(theta));
    };
    // Zeros sit at z = -1 (low-pass) or z = +1 (high-pass); unit gain where the pass band is.
    const double zeroSign = response == LowPass ? 1.0 : -1.0; // numerator 1 + zeroSign z^-1
    const double passZ = response == LowPass ? 1.0 : -1.0;

    const int sections = (n + 1) / 2;
    double sos[kIirMaxSections][5];
    for (int k = 0; k < sections; ++k) {
        const cd p = prototypePole(k);
        // Scaling moves the edge to the warped frequency, and dividing by the pole instead turns
        // the low-pass into a high-pass. The bilinear map on the next line takes the left
        // half-plane inside the unit circle, so the digital filter is stable.
        const cd analog = response == LowPass ? warped * p : warped / p;
        const cd z = (1.0 + analog) / (1.0 - analog);
        double* s = sos[k];
        if (2 * k + 1 == n) { // the real pole of an odd order
            const double zr = z.real();
            s[3] = -zr;
            s[4] = 0.0;
            // Gives unit gain at passZ. A Butterworth low-pass of order 1 at freq 0.25 has its
            // pole at z = 0, so g = 1 / 2 and the section averages each sample with the one
            // before.
            const double g = (1.0 - zr * passZ) / (1.0 + zeroSign * passZ);
            s[0] = g;
            s[1] = g * zeroSign;
            s[2] = 0.0;
        } else {
            s[3] = -2.0 * z.real();
            s[4] = std::norm(z);
            // The section's denominator evaluated at passZ; divided by the numerator there, it
            // gives the gain that makes this section pass passZ at exactly 1.
            const double den = 1.0 + s[3] * passZ + s[4];
            const double num = (1.0 + zeroSign * passZ) * (1.0 + zeroSign * passZ);
            const double g = den / num;
            s[0] = g;
            s[1] = 2.0 * g * zeroSign;
            s[2] = g;
        }
    }
    // An even-order Chebyshev response sits at the bottom of its ripple at passZ, where the
    // sections were set to 1. Lowering one section brings the ripple peaks down to 1 instead; a
    // ripple of 1 dB gives a factor of about 0.891.
    if (type == IirChebyshev1 && n % 2 == 0) {
        const double g = 1.0 / std::sqrt(1.0 + eps * eps);
        for (int i = 0; i < 3; ++i)
            sos[0][i] *= g;
    }

    // Direct form: the product of the sections.
    double b[kIirMaxOrder + 1];
    double a[kIirMaxOrder + 1];
    expand(&sos[0][0], n, b, a);
    std::copy(b, b + n + 1, taps);
    std::copy(a, a + n + 1, taps + n + 1);
    // The caller's array must hold 2 * (n + 1) direct-form values, the section count and five
    // values per section: for order 3 that is 8 + 1 + 10 = 19 doubles.
    double* tail = taps + 2 * (n + 1);
    tail[0] = sections;
    for (int k = 0; k < sections; ++k)
        std::copy(sos[k], sos[k] + 5, tail + 1 + 5 * k);
    return NoErr;
}

// True when the section block after the direct form multiplies out to the direct form.
bool sectionsMatch(const double* taps, int order)
{
    const int sections = (order + 1) / 2;
    const double* tail = taps + 2 * (order + 1);
    if (tail[0] != sections)
        return false;
    // Needed before the comparison below: a NaN makes every greater-than test false and would pass
    // as a match.
    if (!std::all_of(tail + 1, tail + 1 + 5 * sections, [](double v) { return std::isfinite(v); }))
        return false;
    double b[kIirMaxOrder + 1];
    double a[kIirMaxOrder + 1];
    expand(tail + 1, order, b, a);
    // The tolerance is relative to the largest coefficient of each polynomial, since small
    // coefficients may be the result of cancellation.
    double scaleB = 0.0, scaleA = 0.0;
    for (int i = 0; i <= order; ++i) {
        scaleB = std::max(scaleB, std::fabs(taps[i]));
        scaleA = std::max(scaleA, std::fabs(taps[order + 1 + i]));
    }
    for (int i = 0; i <= order; ++i) {
        if (std::fabs(b[i] - taps[i]) > 1e-12 * scaleB)
            return false;
        if (std::fabs(a[i] - taps[order + 1 + i]) > 1e-12 * scaleA)
            return false;
    }
    return true;
}

// re and im of a sample as one pair: each lane does what the scalar code does on its part.
using Pair = double __attribute__((vector_size(16)));

// One second-order section in transposed direct form II: c0 to c2 are the numerator, c3 and c4 the
// denominator without its leading 1, z0 and z1 the memories.
struct SectionRun
{
    Pair c0, c1, c2, c3, c4, z0, z1;

    Pair step(Pair x)
    {
        const Pair y = c0 * x + z0;
        // z0 has to be updated before z1, as it takes the old z1.
        z0 = c1 * x - c3 * y + z1;
        z1 = c2 * x - c4 * y;
        return y;
    }
};

// The sections skewed: at step i section j takes sample i - j, so their recursions overlap
// while each sees its samples in order, with the arithmetic of iir_64f_I. Unrolled at
// compile time so that the memories stay in registers.
template <std::size_t... k>
void pairSections(c64* v, int len, IirState_64f& re, IirState_64f& im, std::index_sequence<k...>)
{
    constexpr int S = sizeof...(k);
    auto splat = [](double c) { return Pair{c, c}; };
    SectionRun r[S] = {SectionRun{splat(re.sos[k][0]), splat(re.sos[k][1]), splat(re.sos[k][2]),
        splat(re.sos[k][3]), splat(re.sos[k][4]), Pair{re.sosDelay[k][0], im.sosDelay[k][0]},
        Pair{re.sosDelay[k][1], im.sosDelay[k][1]}}...};
    // carry[j] is the input waiting for section j, and carry[S] is the output of the cascade.
    Pair carry[S + 1] = {};
    // The extra S - 1 steps drain the cascade. With 3 sections and 4 samples, i runs from 0 to 5
    // and the last section handles samples 0 to 3 at steps 2 to 5.
    for (int i = 0; i < len + S - 1; ++i) {
        if (i < len)
            carry[0] = Pair{v[i].re, v[i].im};
        // Last section first: it takes its carry before the one ahead refills it.
        auto at = [&](auto q) {
            constexpr int j = S - 1 - int(decltype(q)::value);
            if (i >= j && i - j < len)
                carry[j + 1] = r[j].step(carry[j]);
        };
        (at(std::integral_constant<std::size_t, k>{}), ...);
        // The output lands S - 1 places behind the sample just read, so no unread input is
        // overwritten.
        if (i + 1 >= S)
            v[i + 1 - S] = {carry[S][0], carry[S][1]};
    }
    auto store = [&](auto q) {
        constexpr std::size_t j = decltype(q)::value;
        re.sosDelay[j][0] = r[j].z0[0];
        im.sosDelay[j][0] = r[j].z0[1];
        re.sosDelay[j][1] = r[j].z1[0];
        im.sosDelay[j][1] = r[j].z1[1];
    };
    (store(std::integral_constant<std::size_t, k>{}), ...);
}

} // namespace

Status iirPair_64fc_I(c64* srcDst, int len, IirState_64f* re, IirState_64f* im)
{
    if (const Status s = detail::check(len, srcDst, re, im))
        return s;
    const int sections = re->sections;
    // Both parts run on the coefficients of re, so the two states must agree in them bit for bit.
    // States that hold only a direct form are refused.
    if (re->order == 0 || sections <= 0 || im->order != re->order || im->sections != sections
        || std::memcmp(re->sos, im->sos, sizeof(re->sos[0]) * std::size_t(sections)) != 0)
        return ContextErr;
    static_assert(kIirMaxSections == 6, "one case per section count");
    // The section count has to be a compile-time constant for the unrolling, hence one
    // instantiation for each count.
    switch (sections) {
    case 1: pairSections(srcDst, len, *re, *im, std::make_index_sequence<1>{}); break;
    case 2: pairSections(srcDst, len, *re, *im, std::make_index_sequence<2>{}); break;
    case 3: pairSections(srcDst, len, *re, *im, std::make_index_sequence<3>{}); break;
    case 4: pairSections(srcDst, len, *re, *im, std::make_index_sequence<4>{}); break;
    case 5: pairSections(srcDst, len, *re, *im, std::make_index_sequence<5>{}); break;
    default: pairSections(srcDst, len, *re, *im, std::make_index_sequence<6>{}); break;
    }
    return NoErr;
}

Status iirGenLowpass_64f(double freq, double ripple, int order, double* taps, IirType type)
{
    return design(freq, ripple, order, taps, type, LowPass);
}

Status iirGenHighpass_64f(double freq, double ripple, int order, double* taps, IirType type)
{
    return design(freq, ripple, order, taps, type, HighPass);
}

Status iirInit_64f(IirState_64f* state, const double* taps, int order)
{
    if (!state || !taps)
        return NullPtrErr;
    if (order < 1 || order > kIirMaxOrder)
        return IirOrderErr;
    // The leading denominator coefficient divides all the others, so zero and non-finite values
    // are refused, before the state is touched.
    const double a0 = taps[order + 1];
    if (a0 == 0.0 || !std::isfinite(a0))
        return BadArgErr;
    *state = IirState_64f{};
    state->order = order;
    for (int i = 0; i <= order; ++i) {
        state->b[i] = taps[i] / a0;
        state->a[i] = taps[order + 1 + i] / a0;
    }
    // The section block is only read when the direct form says it is there (a0 == 1).
    if (a0 == 1.0 && sectionsMatch(taps, order)) {
        // From here on the filter runs as a cascade, which is less sensitive to coefficient
        // rounding than a high-order direct form.
        state->sections = (order + 1) / 2;
        const double* tail = taps + 2 * (order + 1) + 1;
        for (int k = 0; k < state->sections; ++k)
            std::copy(tail + 5 * k, tail + 5 * k + 5, state->sos[k]);
    }
    return NoErr;
}

Status iirClear_64f(IirState_64f* state)
{
    if (!state)
        return NullPtrErr;
    // Order 0 marks a state that was never initialised, since initialisation accepts only orders
    // from 1 up.
    if (state->order == 0)
        return ContextErr;
    std::fill(&state->sosDelay[0][0], &state->sosDelay[0][0] + 2 * kIirMaxSections, 0.0);
    std::fill(state->delay, state->delay + kIirMaxOrder + 1, 0.0);
    return NoErr;
}

Status iir_64f_I(double* srcDst, int len, IirState_64f* state)
{
    if (const Status s = detail::check(len, srcDst, state))
        return s;
    if (state->order == 0)
        return ContextErr;
    if (state->sections > 0) {
        // Each section filters the whole block before the next one starts, taking the previous
        // section's output from srcDst.
        for (int k = 0; k < state->sections; ++k) {
            const double* c = state->sos[k];
            double z0 = state->sosDelay[k][0];
            double z1 = state->sosDelay[k][1];
            for (int i = 0; i < len; ++i) {
                const double x = srcDst[i];
                const double y = c[0] * x + z0;
                z0 = c[1] * x - c[3] * y + z1;
                z1 = c[2] * x - c[4] * y;
                srcDst[i] = y;
            }
            state->sosDelay[k][0] = z0;
            state->sosDelay[k][1] = z1;
        }
        return NoErr;
    }
    const int n = state->order;
    const double* b = state->b;
    const double* a = state->a;
    double* d = state->delay;
    for (int i = 0; i < len; ++i) {
        const double x = srcDst[i];
        const double y = b[0] * x + d[0];
        // Ascending order matters: d[j] takes d[j + 1] from before this sample. For order 1 the
        // loop does not run and only the last memory is updated.
        for (int j = 0; j < n - 1; ++j)
            d[j] = b[j + 1] * x - a[j + 1] * y + d[j + 1];
        d[n - 1] = b[n] * x - a[n] * y;
        srcDst[i] = y;
    }
    return NoErr;
}

} // namespace tqv
