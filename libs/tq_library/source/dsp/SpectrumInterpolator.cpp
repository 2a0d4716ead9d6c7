/*
 * Resamples by walking the input once: input samples and work points both advance a position
 * normalised to the length 1. Each new sample shifts the four-point history, and the work points
 * that fall into its step are computed from it; the first three are dropped on output.
 */
#include "SpectrumInterpolator.h"

#include <algorithm>
#include <cstring>

namespace {
// Work points before the first output: the cubic needs three earlier values.
constexpr unsigned int kLead = 3;
// Room beyond m + kLead for the one extra point the position arithmetic can yield.
constexpr unsigned int kSpare = 10;
// Up to 65526 output points fit with the spare room, so such calls need no new allocation.
constexpr std::size_t kReserved = 65536;
}

SpectrumInterpolator::SpectrumInterpolator()
{
    m_work.reserve(kReserved);
}

void SpectrumInterpolator::process(float* in, unsigned int n, float* out, unsigned int m)
{
    resample(in, n, out, m);
}

void SpectrumInterpolator::process(double* in, unsigned int n, double* out, unsigned int m)
{
    resample(in, n, out, m);
}

template <typename T>
void SpectrumInterpolator::resample(const T* in, unsigned int n, T* out, unsigned int m)
{
    if (n == m) {
        if (n != 0 && in != out)
            std::memmove(out, in, sizeof(T) * n);
        return;
    }
    m_x = 0.0;
    m_work.resize(std::size_t(m) + kSpare);
    m_p0 = m_p1 = m_p2 = 0.0f;
    m_count = double(n);
    m_inStep = 1.0 / m_count;
    m_outStep = 1.0 / (double(m) + kLead);

    std::size_t k = 0;
    const std::size_t capacity = m_work.size();
    for (unsigned int j = 0; j < n; ++j) {
        m_p3 = float(in[j]);
        while (m_inStep > m_x) {
            // t runs from -1 towards 0: the cubic gives m_p1 at -1 and m_p2 at 0.
            const double t = m_x * m_count - 1.0;
            const double A = 0.5 * double(m_p1 - m_p2) + double(m_p3 - m_p0) / 6.0;
            const double C = 0.5 * double(m_p3 - m_p1) - A;
            const double B = double(m_p3 - m_p2) - C - A;
            if (k < capacity)
                m_work[k] = float(((A * t + B) * t + C) * t + m_p2);
            ++k;
            m_x += m_outStep;
        }
        // Carries the remainder into the next sample's step. With n = 8 and m = 5 both steps are
        // 1/8: eight work points, five kept.
        m_x -= m_inStep;
        m_p0 = m_p1;
        m_p1 = m_p2;
        m_p2 = m_p3;
    }
    if (k >= std::size_t(m) + kLead)
        std::copy(m_work.begin() + kLead, m_work.begin() + kLead + m, out);
}
