/*
 * Wraps a vector-layer FFT setup that is built for one size and reused. setSize() must succeed
 * before process(), and a transform that fails drops the setup, so the size has to be set again.
 */
#include "DspFFT.h"

#include <QDebug>

#include <cmath>

#include "vector/FftWide.h"

namespace {
// Each logged failure carries the number it has always carried in the log.
constexpr int kBadSize = 27;
constexpr int kSpecFailed = 40;
constexpr int kBadParameters = 63;
constexpr int kNotInitialised = 68;
constexpr int kForwardFailed = 76;
constexpr int kInverseFailed = 84;
}

DspFFT::~DspFFT()
{
    release();
}

void DspFFT::release()
{
    tqv::fftWideFree_C_32fc(m_spec);
    m_spec = nullptr;
}

bool DspFFT::setSize(int n)
{
    // After a failure m_size is 0, so asking for the same size again builds a new setup.
    if (n == m_size && m_spec)
        return true;
    if (n <= 1 || (n & (n - 1)) != 0) {
        qWarning().noquote() << __PRETTY_FUNCTION__ << kBadSize << "Incorrect fft size";
        return false;
    }
    // The old setup goes before the new one is built, so a failed initialisation leaves no
    // transform at all.
    release();
    // Rounding matters, as the quotient of logarithms can land just below the integer: 32768 must
    // give 15, not 14.
    const int order = int(std::lround(std::log10(double(n)) / std::log10(2.0)));
    m_status = tqv::fftWideInit_C_32fc(&m_spec, order, tqv::FftDivFwdByN, tqv::HintAccurate);
    if (m_status != tqv::NoErr) {
        qWarning().noquote() << __PRETTY_FUNCTION__ << kSpecFailed << tqv::statusText(m_status);
        m_size = 0;
        return false;
    }
    m_size = n;
    return true;
}

bool DspFFT::process(COMPLEX32* data, int n, Type type)
{
    if (!data || n != m_size) {
        qWarning().noquote() << __PRETTY_FUNCTION__ << kBadParameters << "Incorrect input parameters.";
        return false;
    }
    // With no size set m_size is 0, so only a call with n == 0 gets this far.
    if (!m_spec) {
        qWarning().noquote() << __PRETTY_FUNCTION__ << kNotInitialised << "Not initialize.";
        return false;
    }
    const bool forward = type == Forward;
    m_status = forward ? tqv::fftWideFwd_CToC_32fc(data, data, m_spec) : tqv::fftWideInv_CToC_32fc(data, data, m_spec);
    if (m_status != tqv::NoErr) {
        qWarning().noquote() << __PRETTY_FUNCTION__ << (forward ? kForwardFailed : kInverseFailed)
                             << tqv::statusText(m_status);
        release();
        m_size = 0;
        return false;
    }
    return true;
}
