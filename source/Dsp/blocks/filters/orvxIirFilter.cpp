/*
 * Filters blocks of complex samples in place with recursive filters. orvxIirFilter has the tqv
 * library design one set of taps and runs the real and imaginary parts through a state each;
 * MicBandPassFilter chains two of them, a low-pass and a high-pass. BiQuadFilter takes its five
 * coefficients from designBiQuad and steps through the block sample by sample. Filter memory lasts
 * from one block to the next until clear, so successive blocks form one continuous signal.
 */
#include "Dsp/blocks/filters/orvxIirFilter.h"

#include <QDebug>
#include <QtGlobal>
#include <algorithm>
#include <cmath>

#include "vector/tqv.h"

namespace
{
// Sized for the highest order, so one tap array serves each design and init never has to
// reallocate it.
constexpr int kTapsLen = tqv::iirTapsLen(tqv::kIirMaxOrder);
}

orvxIirFilter::orvxIirFilter()
    : m_taps(tqv::malloc_64f(kTapsLen))
    , m_workI(tqv::malloc_64f(kWorkSize))
    , m_workQ(tqv::malloc_64f(kWorkSize))
{
    tqv::zero_64f(m_taps, kTapsLen);
    tqv::zero_64f(m_workI, kWorkSize);
    tqv::zero_64f(m_workQ, kWorkSize);
}

orvxIirFilter::~orvxIirFilter()
{
    tqv::free(m_taps);
    tqv::free(m_workI);
    tqv::free(m_workQ);
}

// With m_designed false, process hands blocks back unchanged until an init succeeds.
void orvxIirFilter::dropStates()
{
    m_stateI.reset();
    m_stateQ.reset();
    m_designed = false;
}

// The old states go before the new design is tried, so a failed init leaves a filter that passes
// blocks through, not one still running its earlier design. The settings are stored even then.
bool orvxIirFilter::init(
    Filter family, Type response, double frequency, double sampleRate, unsigned order, double ripple)
{
    m_family = family;
    m_response = response;
    m_order = order;
    m_sampleRate = sampleRate;
    dropStates();

    const bool chebyshev = family != Filter::Butterworth;
    const tqv::IirType kind = chebyshev ? tqv::IirChebyshev1 : tqv::IirButterworth;
    // Cutoff as a fraction of the sample rate: 3000 at 48000 gives 0.0625.
    const double cutoff = frequency / sampleRate;
    const double rippleDb = chebyshev ? ripple : 0.0;
    // Clamped before the cast: an order of 4294967295 would turn into -1, whereas this way it
    // stays just past the maximum.
    const int ord
        = order > static_cast<unsigned>(tqv::kIirMaxOrder) ? tqv::kIirMaxOrder + 1 : static_cast<int>(order);
    const bool highPass = response != Type::LowPass;
    m_status = highPass ? tqv::iirGenHighpass_64f(cutoff, rippleDb, ord, m_taps, kind)
                        : tqv::iirGenLowpass_64f(cutoff, rippleDb, ord, m_taps, kind);
    if (m_status != tqv::NoErr) {
        // Only a refused low-pass names its step: an empty piece would add a blank of its own.
        QDebug warning = qWarning();
        warning << "IirFilter::init(" << sampleRate << ") : ";
        if (!highPass)
            warning << "Can't genLowpass() ";
        warning << tqv::statusText(m_status);
        return false;
    }

    // Both parts are filtered or neither: a state that could not be set up drops the other.
    auto stateI = std::make_unique<tqv::IirState_64f>();
    auto stateQ = std::make_unique<tqv::IirState_64f>();
    m_status = tqv::iirInit_64f(stateI.get(), m_taps, ord);
    if (m_status == tqv::NoErr)
        m_status = tqv::iirInit_64f(stateQ.get(), m_taps, ord);
    if (m_status != tqv::NoErr) {
        qWarning() << "IirFilter::init(" << sampleRate << ") : " << tqv::statusText(m_status);
        return false;
    }
    m_stateI = std::move(stateI);
    m_stateQ = std::move(stateQ);
    m_designed = true;
    return true;
}

void orvxIirFilter::clear()
{
    if (m_stateI)
        tqv::iirClear_64f(m_stateI.get());
    if (m_stateQ)
        tqv::iirClear_64f(m_stateQ.get());
}

// True on every path, also when the block is left alone because the filter is disabled or has no
// design. A count of zero or less skips both the paired call and the loop.
bool orvxIirFilter::process(COMPLEX* block, int n)
{
    if (!enabled || !m_designed || !block)
        return true;
    // Both parts through their sections in one pass where the design has them.
    if (n > 0 && tqv::iirPair_64fc_I(block, n, m_stateI.get(), m_stateQ.get()) == tqv::NoErr)
        return true;
    // The work arrays hold kWorkSize samples; longer blocks go through in pieces.
    for (int done = 0; done < n; done += kWorkSize) {
        // With n = kWorkSize + 10 the second pass takes the last 10 samples. The same two states
        // serve each piece, so the cut does not restart the filter.
        const int len = std::min(kWorkSize, n - done);
        tqv::cplxToReal_64fc(block + done, m_workI, m_workQ, len);
        tqv::iir_64f_I(m_workI, len, m_stateI.get());
        tqv::iir_64f_I(m_workQ, len, m_stateQ.get());
        tqv::realToCplx_64f(m_workI, m_workQ, block + done, len);
    }
    return true;
}

// The upper edge goes to the low-pass and the lower edge to the high-pass, both first order; the
// ripple of 1.0 has no effect on a Butterworth design. Both results are stored before they are
// combined, so the second filter is designed even when the first fails.
bool MicBandPassFilter::init(double low, double high, double sampleRate, unsigned)
{
    using F = orvxIirFilter;
    const bool lowOk = lowPass.init(F::Filter::Butterworth, F::Type::LowPass, high, sampleRate, 1, 1.0);
    const bool highOk = highPass.init(F::Filter::Butterworth, F::Type::HighPass, low, sampleRate, 1, 1.0);
    return lowOk && highOk;
}

void MicBandPassFilter::clear()
{
    lowPass.clear();
    highPass.clear();
}

bool MicBandPassFilter::process(COMPLEX* block, int n)
{
    lowPass.process(block, n);
    highPass.process(block, n);
    return true;
}

// Bilinear-transform design with frequency as a fraction of the sample rate; k grows without bound
// towards 0.5. Type 0 at 0.25 with quality 1 has k = 1 and norm = 3, giving b = 1/3, 2/3, 1/3, a1
// = 0 and a2 = 1/3. A type outside 0..6 leaves c untouched.
bool designBiQuad(int type, double frequency, double quality, double gainDb, BiQuadCoefficients& c)
{
    if (type < 0 || type > 6)
        return false;
    // The floor keeps k / q finite for a zero or negative quality.
    const double q = quality > 0.1 ? quality : 0.1;
    // Made from the magnitude of the gain, so v is at least 1: both 20 and -20 dB give 10, and
    // boost picks the row.
    const double v = std::pow(10.0, std::fabs(gainDb) / 20.0);
    const double k = std::tan(M_PI * frequency);
    const double kk = k * k;
    const double sqrt2 = 1.4142135623730951;
    const double sqrt2v = std::sqrt(2.0 * v);
    const bool boost = gainDb >= 0.0;
    // Dividing by the row's denominator (rather than multiplying by its reciprocal) keeps a
    // 0 dB peak or shelf an exact identity: b0 comes out as exactly 1.
    double norm = 1.0 + k / q + kk;
    BiQuadCoefficients r;
    // This denominator serves types 0 to 3 and the boosting peak; the other rows replace the terms
    // that differ.
    r.a1 = 2.0 * (kk - 1.0);
    r.a2 = 1.0 - k / q + kk;
    switch (type) {
    case 0:
        r.b0 = kk, r.b1 = 2.0 * kk, r.b2 = kk;
        break;
    case 1:
        r.b0 = 1.0, r.b1 = -2.0, r.b2 = 1.0;
        break;
    case 2:
        r.b0 = k / q, r.b1 = 0.0, r.b2 = -k / q;
        break;
    case 3:
        r.b0 = 1.0 + kk, r.b1 = 2.0 * (kk - 1.0), r.b2 = 1.0 + kk;
        break;
    case 4:
        // The cut row is the boost row with numerator and denominator exchanged, so equal boost
        // and cut cancel. At 0.25, quality 1 and 20 dB, b0 is 12 / 3 = 4 and the gain at the
        // centre is 10.
        if (boost) {
            r.b0 = 1.0 + v * k / q + kk, r.b1 = 2.0 * (kk - 1.0), r.b2 = 1.0 - v * k / q + kk;
        } else {
            norm = 1.0 + v * k / q + kk;
            r.b0 = 1.0 + k / q + kk, r.b1 = 2.0 * (kk - 1.0), r.b2 = 1.0 - k / q + kk;
            r.a2 = 1.0 - v * k / q + kk;
        }
        break;
    case 5:
        // Boosting, the gain is v at zero frequency and 1 at half the sample rate; type 6 is the
        // reverse. Neither shelf uses quality.
        if (boost) {
            norm = 1.0 + sqrt2 * k + kk;
            r.b0 = 1.0 + sqrt2v * k + v * kk, r.b1 = 2.0 * (v * kk - 1.0), r.b2 = 1.0 - sqrt2v * k + v * kk;
            r.a2 = 1.0 - sqrt2 * k + kk;
        } else {
            norm = 1.0 + sqrt2v * k + v * kk;
            r.b0 = 1.0 + sqrt2 * k + kk, r.b1 = 2.0 * (kk - 1.0), r.b2 = 1.0 - sqrt2 * k + kk;
            r.a1 = 2.0 * (v * kk - 1.0), r.a2 = 1.0 - sqrt2v * k + v * kk;
        }
        break;
    case 6:
        if (boost) {
            norm = 1.0 + sqrt2 * k + kk;
            r.b0 = v + sqrt2v * k + kk, r.b1 = 2.0 * (kk - v), r.b2 = v - sqrt2v * k + kk;
            r.a2 = 1.0 - sqrt2 * k + kk;
        } else {
            norm = v + sqrt2v * k + kk;
            r.b0 = 1.0 + sqrt2 * k + kk, r.b1 = 2.0 * (kk - 1.0), r.b2 = 1.0 - sqrt2 * k + kk;
            r.a1 = 2.0 * (kk - v), r.a2 = v - sqrt2v * k + kk;
        }
        break;
    }
    // Dividing by norm makes the leading denominator coefficient 1, which filtering relies on by
    // leaving it out.
    c.b0 = r.b0 / norm;
    c.b1 = r.b1 / norm;
    c.b2 = r.b2 / norm;
    c.a1 = r.a1 / norm;
    c.a2 = r.a2 / norm;
    return true;
}

// Replaces the coefficients but keeps the delay values, so a running filter carries on through a
// redesign. From Peak onwards the compensation is the inverse of the design gain: 20 dB gives 0.1.
void BiQuadFilter::init(BiQuadFilter::Type type, REAL frequency, REAL quality, REAL gainDb)
{
    m_compensation = 1.0;
    const int t = static_cast<int>(type);
    if (!designBiQuad(t, frequency, quality, gainDb, m_c)) {
        qWarning() << __PRETTY_FUNCTION__ << __LINE__ << "Incorrect filter type!";
        return;
    }
    if (t >= static_cast<int>(Type::Peak))
        m_compensation = std::pow(10.0, -gainDb / 20.0);
}

void BiQuadFilter::clear()
{
    m_z1 = { 0, 0 };
    m_z2 = { 0, 0 };
}

// Transposed direct form II on both parts. m_z1 has to be updated before m_z2, whose previous
// value it reads, and x is overwritten last because both updates need the input.
void BiQuadFilter::filtering(COMPLEX& x)
{
    const COMPLEX y { m_c.b0 * x.re + m_z1.re, m_c.b0 * x.im + m_z1.im };
    m_z1 = { m_c.b1 * x.re - m_c.a1 * y.re + m_z2.re, m_c.b1 * x.im - m_c.a1 * y.im + m_z2.im };
    m_z2 = { m_c.b2 * x.re - m_c.a2 * y.re, m_c.b2 * x.im - m_c.a2 * y.im };
    m_last = y;
    x = y;
}

bool BiQuadFilter::run(COMPLEX* block, int n)
{
    for (int i = 0; i < n; ++i)
        filtering(block[i]);
    return true;
}

// Scales after filtering, so the delay values stay free of the gain. A 20 dB design with gainDb 20
// gets 0.1 * 10 = 1. When the compensation is 1, gainDb is not applied.
bool BiQuadFilter::process(COMPLEX* block, int n, REAL gainDb)
{
    if (!block || n <= 0) {
        qWarning() << __PRETTY_FUNCTION__ << __LINE__ << "(" << static_cast<void*>(block) << "," << n
                   << "): Incorrect input parameters!";
        return false;
    }
    if (!m_enabled)
        return true;
    run(block, n);
    if (!qFuzzyCompare(m_compensation, 1.0))
        tqv::mulC_64f_I(
            m_compensation * std::pow(10.0, gainDb / 20.0), reinterpret_cast<double*>(block), 2 * n);
    return true;
}

bool BiQuadFilter::process(COMPLEX* block, int n, bool compensate)
{
    if (!block || n <= 0) {
        qWarning() << __PRETTY_FUNCTION__ << __LINE__ << "(" << static_cast<void*>(block) << "," << n
                   << "): Incorrect input parameters!";
        return false;
    }
    // A disabled filter does not advance its delay values either.
    if (!m_enabled)
        return true;
    run(block, n);
    if (compensate && !qFuzzyCompare(m_compensation, 1.0))
        tqv::mulC_64f_I(m_compensation, reinterpret_cast<double*>(block), 2 * n);
    return true;
}
