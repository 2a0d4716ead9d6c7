/*
 * Holds the envelope detector and the fast arctangent that serves as phase detector in the loops.
 * The detector replaces each sample by its magnitude, then runs the DC blocker and the low-pass
 * over the same block.
 */
#include "Dsp/blocks/demod/orvxDemodAM.h"

#include <QDebug>
#include <cmath>

#include "Dsp/blocks/filters/DcBlock.h"
#include "Dsp/blocks/filters/orvxFastFir.h"
#include "vector/tqv.h"

float orvxFastAtan2(double Qd, double Id)
{
    constexpr float kPi = 3.1415927f;
    constexpr float kHalfPi = 1.5707963f;
    const float Q = static_cast<float>(Qd);
    const float I = static_cast<float>(Id);
    // Handled before the division; a zero sample yields 0, so silence gives a loop no phase error.
    if (I == 0.0f) {
        if (Q > 0.0f)
            return kHalfPi;
        return Q == 0.0f ? 0.0f : -kHalfPi;
    }
    const float z = Q / I;
    // For Q = -1, I = -2, z is 0.5 and a is 0.467; subtracting pi moves it to the correct
    // quadrant, -2.674.
    if (std::fabs(z) < 1.0f) {
        float a = z / (1.0f + 0.28f * z * z);
        if (I < 0.0f)
            a = Q >= 0.0f ? a + kPi : a - kPi;
        return a;
    }
    // |z| >= 1 or z not a number
    float a = kHalfPi - z / (z * z + 0.28f);
    if (Q < 0.0f)
        a -= kPi;
    return a;
}

orvxDemodAM::orvxDemodAM()
    : m_magnitude(tqv::malloc_64f(kCapacity))
    , m_dc(std::make_unique<DcBlock>(kDemodDcPole))
    , m_lowPass(std::make_unique<FastFirWFM>())
{
    designLowPass();
    m_dc->init(m_sampleRate);
    m_dc->clear();
}

orvxDemodAM::~orvxDemodAM()
{
    tqv::free(m_magnitude);
}

void orvxDemodAM::designLowPass()
{
    // The edges are fractions of the sample rate, so a change of either value needs a new design;
    // 3000 Hz at 39062.5 Hz is 0.0768.
    m_lowPass->init(-m_fc / m_sampleRate, m_fc / m_sampleRate, kDemodLowPassTaps);
}

void orvxDemodAM::setFc(double hz)
{
    m_fc = hz;
    designLowPass();
}

void orvxDemodAM::setSampleRate(double rate)
{
    m_sampleRate = rate;
    m_dc->init(rate);
    designLowPass();
}

void orvxDemodAM::clear()
{
    m_dc->clear();
    m_lowPass->clear();
}

bool orvxDemodAM::process(COMPLEX* block, unsigned n)
{
    if (!block || n == 0)
        return false;
    const int len = static_cast<int>(n);
    // The size is tested first because m_magnitude holds kCapacity values; an oversized block is
    // logged and left unchanged.
    int status = n > kCapacity ? tqv::SizeErr : tqv::magnitude_64fc(block, m_magnitude, len);
    if (status == tqv::NoErr)
        status = tqv::realToCplx_64f(m_magnitude, m_magnitude, block, len);
    if (status != tqv::NoErr) {
        qWarning().noquote() << "bool orvxDemodAM::process(COMPLEX *, quint32)(" << static_cast<void*>(block)
                             << "," << n << ") :" << tqv::statusText(status);
        return false;
    }
    m_dc->process(block, len);
    return m_lowPass->process(block, n);
}
