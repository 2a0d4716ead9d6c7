/*
 * Estimates frequency from the change between neighbouring samples, without computing an
 * arctangent. process() splits the input into pieces that fit the work buffers, and processPiece()
 * forms the cross product, smooths it and divides by the signal power. init() must succeed first,
 * because the scale and the rate in the denominator are zero until then.
 */
#include "orvxDemodPllNFM.h"

#include <QtGlobal>
#include <algorithm>
#include <cmath>

#include "vector/tqv.h"

orvxDemodPllNFM::orvxDemodPllNFM()
    : m_re(tqv::malloc_64f(kBufferSize)), m_im(tqv::malloc_64f(kBufferSize)), m_re1(tqv::malloc_64f(kBufferSize)),
      m_im1(tqv::malloc_64f(kBufferSize)), m_dRe(tqv::malloc_64f(kBufferSize)), m_dIm(tqv::malloc_64f(kBufferSize)),
      m_work1(tqv::malloc_64f(kBufferSize)), m_work2(tqv::malloc_64f(kBufferSize)), m_den(tqv::malloc_64f(kBufferSize))
{
}

orvxDemodPllNFM::~orvxDemodPllNFM()
{
    for (double* p : {m_re, m_im, m_re1, m_im1, m_dRe, m_dIm, m_work1, m_work2, m_den})
        tqv::free(p);
}

bool orvxDemodPllNFM::init(double rate)
{
    if (rate <= 0) {
        qWarning("orvxDemodPllNFM::init(%g): Incorrect sample rate!", rate);
        return false;
    }
    m_sampleRate = rate;
    // This is rate / (2 pi). The later division by the rate leaves 1 / (2 pi), which turns radians
    // per sample into cycles per sample.
    m_scale = 1.0 / (2.0 * M_PI / rate);
    return true;
}

// 20000 samples run as pieces of 16384 and 3616. Each piece also gets the pointers and length of
// the whole call, so that a warning describes what the caller passed.
bool orvxDemodPllNFM::process(COMPLEX* block, double* out, int n)
{
    if (block == nullptr || out == nullptr || n <= 0) {
        qWarning("DemodFMN::process(%p,%p,%d): Incorrect input parameters!", static_cast<void*>(block),
                 static_cast<void*>(out), n);
        return false;
    }
    // Only the previous sample and the average carry over, so pieces give the same result.
    for (int start = 0; start < n; start += kBufferSize)
        if (!processPiece(block + start, out + start, std::min(kBufferSize, n - start), block, out, n))
            return false;
    return true;
}

// The label opens with the closing parenthesis of the call's arguments.
void orvxDemodPllNFM::logStepFailure(const void* block, const void* out, int n, const char* label, int status)
{
    qWarning("DemodFMN::process(%p,%p,%d%s%s", block, out, n, label, tqv::statusText(status));
}

bool orvxDemodPllNFM::processPiece(const COMPLEX* block, double* out, int n, const void* blockId, const void* outId,
                                   int total)
{
    auto failed = [&](const char* label) {
        logStepFailure(blockId, outId, total, label, m_status);
        return false;
    };
// Stores the status for lastStatus() and leaves processPiece() at the first failing step, before
// m_previous is updated.
#define ORVX_STEP(call, label) \
    if ((m_status = (call)) != tqv::NoErr) \
    return failed(label)

    ORVX_STEP(tqv::cplxToReal_64fc(block, m_re, m_im, n), "): InCopy2(): ");
    // The parts delayed by one sample, the stored previous sample first.
    m_re1[0] = m_previous.re;
    m_im1[0] = m_previous.im;
    // A piece of one sample needs only the stored previous one; the copies would have length zero.
    if (n > 1) {
        ORVX_STEP(tqv::copy_64f(m_re, m_re1 + 1, n - 1), "): InCopy1(): ");
        ORVX_STEP(tqv::copy_64f(m_im, m_im1 + 1, n - 1), "): InCopy1(): ");
    }
    ORVX_STEP(tqv::copy_64f(m_re, m_dRe, n), "): InCopy2(): ");
    ORVX_STEP(tqv::copy_64f(m_im, m_dIm, n), "): InCopy2(): ");
    ORVX_STEP(tqv::sub_64f(m_dRe, m_re1, m_dRe, n), "): InSubDf(): ");
    ORVX_STEP(tqv::sub_64f(m_dIm, m_im1, m_dIm, n), "): InSubImDf(): ");
    ORVX_STEP(tqv::mulC_64f_I(m_scale, m_dRe, n), "): InMulReDf(): ");
    ORVX_STEP(tqv::mulC_64f_I(m_scale, m_dIm, n), "): InMulImDf(): ");
    ORVX_STEP(tqv::mul_64f(m_im, m_dRe, m_work1, n), "): InMulRe(): ");
    ORVX_STEP(tqv::mul_64f(m_re, m_dIm, m_work2, n), "): InMulIm(): ");
    // From (1, 0) to (0, 1) the differences are -1 and 1, so this gives 1 * -1 - 0 * 1 = -1 times
    // the scale: a counter-clockwise turn comes out negative.
    ORVX_STEP(tqv::sub_64f(m_work1, m_work2, out, n), "): InSubReIm(): ");
    for (int k = 0; k < n; ++k) {
        // Only the numerator is smoothed, over about 10000 samples; the power it is divided by is
        // that of the current sample.
        m_average = 0.0001 * out[k] + 0.9999 * m_average;
        out[k] = m_average;
    }
    ORVX_STEP(tqv::mul_64f(m_re, m_re, m_work1, n), "): InMulReDen(): ");
    ORVX_STEP(tqv::mul_64f(m_im, m_im, m_den, n), "): InMulImDen(): ");
    ORVX_STEP(tqv::add_64f_I(m_work1, m_den, n), "): InAddDen(): ");
    // Brings in the rate that cancels the one in m_scale.
    tqv::mulC_64f_I(m_sampleRate, m_den, n);
    ORVX_STEP(tqv::div_64f(out, m_den, out, n), "): InDiv(): ");
#undef ORVX_STEP
    // Becomes the delayed first sample of the next piece or call, which keeps the differences
    // continuous across the boundary.
    m_previous = block[n - 1];
    return true;
}
