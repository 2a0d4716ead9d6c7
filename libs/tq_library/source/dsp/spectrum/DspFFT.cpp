#include "DspFFT.h"

#include <QDebug>

#include <fftw3.h>

#include <cmath>
#include <cstring>
#include <mutex>

namespace {
constexpr int kBadSize = 27;
constexpr int kSpecFailed = 40;
constexpr int kBadParameters = 63;
constexpr int kNotInitialised = 68;

// FFTW's planner is not re-entrant.
std::mutex& plannerMutex()
{
    static std::mutex mutex;
    return mutex;
}
}

// Plans and aligned buffers of one size; the data is copied through them, so callers'
// arrays need no particular alignment.
struct DspFFT::Engine
{
    int n = 0;
    fftwf_complex* buffer = nullptr;
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;

    ~Engine()
    {
        std::lock_guard<std::mutex> lock(plannerMutex());
        if (forward)
            fftwf_destroy_plan(forward);
        if (inverse)
            fftwf_destroy_plan(inverse);
        fftwf_free(buffer);
    }
};

DspFFT::~DspFFT()
{
    release();
}

void DspFFT::release()
{
    delete m_engine;
    m_engine = nullptr;
}

bool DspFFT::setSize(int n)
{
    if (n == m_size && m_engine)
        return true;
    if (n <= 1 || (n & (n - 1)) != 0) {
        qWarning().noquote() << __PRETTY_FUNCTION__ << kBadSize << "Incorrect fft size";
        return false;
    }
    release();
    auto* engine = new Engine;
    engine->n = n;
    engine->buffer = fftwf_alloc_complex(std::size_t(n));
    if (engine->buffer) {
        std::lock_guard<std::mutex> lock(plannerMutex());
        engine->forward = fftwf_plan_dft_1d(n, engine->buffer, engine->buffer, FFTW_FORWARD, FFTW_ESTIMATE);
        engine->inverse = fftwf_plan_dft_1d(n, engine->buffer, engine->buffer, FFTW_BACKWARD, FFTW_ESTIMATE);
    }
    if (!engine->forward || !engine->inverse) {
        delete engine;
        qWarning().noquote() << __PRETTY_FUNCTION__ << kSpecFailed << "Memory allocation failed";
        m_size = 0;
        return false;
    }
    m_engine = engine;
    m_size = n;
    return true;
}

bool DspFFT::process(COMPLEX32* data, int n, Type type)
{
    if (!data || n != m_size) {
        qWarning().noquote() << __PRETTY_FUNCTION__ << kBadParameters << "Incorrect input parameters.";
        return false;
    }
    if (!m_engine) {
        qWarning().noquote() << __PRETTY_FUNCTION__ << kNotInitialised << "Not initialize.";
        return false;
    }
    static_assert(sizeof(COMPLEX32) == sizeof(fftwf_complex), "same layout as FFTW's complex");
    std::memcpy(m_engine->buffer, data, sizeof(COMPLEX32) * std::size_t(n));
    if (type == Forward) {
        fftwf_execute(m_engine->forward);
        const float scale = 1.0f / float(n);
        for (int i = 0; i < n; ++i) {
            data[i].re = m_engine->buffer[i][0] * scale;
            data[i].im = m_engine->buffer[i][1] * scale;
        }
    } else {
        fftwf_execute(m_engine->inverse);
        std::memcpy(data, m_engine->buffer, sizeof(COMPLEX32) * std::size_t(n));
    }
    return true;
}
