/*
 * Turns a running sample history into a smoothed dB line at each timer tick. write() feeds the
 * history; between open() and close() the worker thread's timer runs process(), which transforms
 * the newest block, converts it to dB, filters each bin and signals that read() can fetch the
 * lines. m_lock guards the sizes, line buffers and filters, while the history has a mutex of its
 * own.
 */
#include "DspSpectrum.h"

#include <QDebug>
#include <QTimer>

#include <cmath>

#include "dsp/spectrum/DspFFT.h"
#include "dsp/spectrum/DspWindow.h"
#include "vector/Arith.h"
#include "vector/ComplexOps.h"
#include "vector/Copy.h"
#include "vector/MathFn.h"

namespace {
constexpr int kDefaultFftSize = 32768;
// Keeps log10 finite: a zero bin ends at -160 dB. Minus infinity would turn the bin's filter value
// into NaN, which stays until a reset.
constexpr float kMagnitudeFloor = 1e-8f;
constexpr float kDbPerDecade = 20.0f;

// The number each step's failure has always carried in the log.
constexpr int kConvertLine = 161;
constexpr int kMagnitudeLine = 172;
constexpr int kFloorLine = 177;
constexpr int kLogLine = 182;
constexpr int kScaleLine = 186;
constexpr int kCopyLine = 190;

bool isPowerOfTwo(int n)
{
    return n > 1 && (n & (n - 1)) == 0;
}
}

DspSpectrum::DspSpectrum(QObject* parent)
    : QThread(parent)
    , m_history(std::make_unique<AccumulatedBuffer<Tamrel::complex<double>>>(kDefaultFftSize))
    , m_window(std::make_unique<DspWindow>())
    , m_transform(std::make_unique<DspFFT>())
{
    allocate(kDefaultFftSize);
}

DspSpectrum::~DspSpectrum()
{
    // The worker uses the members, so it must have ended before they are destroyed.
    close();
}

void DspSpectrum::open()
{
    if (m_open)
        return;
    m_open = true;
    start(QThread::InheritPriority);
}

void DspSpectrum::close()
{
    if (!m_open)
        return;
    m_open = false;
    quit();
    wait();
}

void DspSpectrum::run()
{
    int period = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        period = m_interval;
    }
    // Created inside run(), so the timer belongs to the worker and fires from the event loop that
    // exec() starts.
    QTimer timer;
    timer.setInterval(period);
    // This object lives in the thread that created it; a default connection would queue process()
    // there instead of running it on the worker.
    connect(&timer, &QTimer::timeout, this, &DspSpectrum::process, Qt::DirectConnection);
    timer.start();
    exec();
}

// Brings every buffer to n together, because process() uses m_fftSize as the count for them all.
// History and filter states start afresh. Once the thread can run, the caller must hold m_lock.
void DspSpectrum::allocate(int n)
{
    m_fftSize = n;
    m_history->resize(n);
    m_result.assign(std::size_t(n), 0.0f);
    m_filtered.assign(std::size_t(n), 0.0f);
    m_magnitude.assign(std::size_t(n), 0.0f);
    m_samples.assign(std::size_t(n), Tamrel::complex<double> { 0.0, 0.0 });
    m_transformBuffer.assign(std::size_t(n), COMPLEX32 { 0.0f, 0.0f });
    m_filters.assign(std::size_t(n), SpectrumFilter());
    m_transform->setSize(n);
    m_window->setWindow(DspWindow::BlackmanNuttall, n);
}

void DspSpectrum::setFftSize(int n)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Setting the current size again keeps the history and the smoothing.
    if (n == m_fftSize)
        return;
    if (!isPowerOfTwo(n)) {
        qWarning().noquote() << __PRETTY_FUNCTION__ << "Incorrect fft size" << n;
        return;
    }
    allocate(n);
}

int DspSpectrum::fftSize() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_fftSize;
}

void DspSpectrum::setOutSize(int n)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_outSize = n;
}

int DspSpectrum::outSize() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_outSize;
}

void DspSpectrum::setInterval(int ms)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_interval = ms;
}

int DspSpectrum::interval() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_interval;
}

void DspSpectrum::setAveraging(int n)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_averaging = n;
}

int DspSpectrum::averaging() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_averaging;
}

// Does not take m_lock, so a producer need not wait while process() transforms a block.
void DspSpectrum::write(Tamrel::complex<double>* data, int n)
{
    m_history->write(data, n);
}

void DspSpectrum::read(float** lines, int n)
{
    if (!lines || !lines[0] || !lines[1])
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    // The test for n <= 0 comes first and protects the division. 32768 bins to 4096 points gives 8
    // bins per point.
    if (n <= 0 || n != m_outSize || m_fftSize / n < 1)
        return;
    decimate(m_result.data(), m_fftSize, lines[0], n);
    decimate(m_filtered.data(), m_fftSize, lines[1], n);
}

void DspSpectrum::clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (SpectrumFilter& f : m_filters)
        f.reset();
    m_history->rewind();
    // A filtering() call before the next process() then works on a silent line, not on the old
    // one.
    std::fill(m_magnitude.begin(), m_magnitude.end(), SpectrumFilter::kFloor);
}

void DspSpectrum::process()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const int n = m_fftSize;
        // A failed step is logged and the line goes on from what the step left.
        const char* where = __PRETTY_FUNCTION__;
        // Later steps overwrite m_status, so after a pass it holds the status of the last checked
        // step, not of the first failure.
        auto check = [this, where](int status, int line) {
            m_status = status;
            if (status != tqv::NoErr)
                qWarning().noquote() << where << line << tqv::statusText(status);
        };
        m_history->readLatest(m_samples.data(), n);
        // Treats the complex array as a flat run of re, im pairs, hence 2 * n values; this relies
        // on the two parts lying next to each other.
        check(tqv::convert_64f32f(&m_samples[0].re, &m_transformBuffer[0].re, 2 * n), kConvertLine);
        m_transform->process(m_transformBuffer.data(), n, DspFFT::Forward);
        check(tqv::magnitude_32fc(m_transformBuffer.data(), m_magnitude.data(), n), kMagnitudeLine);
        check(tqv::addC_32f_I(kMagnitudeFloor, m_magnitude.data(), n), kFloorLine);
        check(tqv::log10_32f(m_magnitude.data(), m_result.data(), n), kLogLine);
        check(tqv::mulC_32f_I(kDbPerDecade, m_result.data(), n), kScaleLine);
        // From here m_magnitude holds dB. runFilters() overwrites m_result, so this copy is what
        // filtering() can smooth again.
        check(tqv::copy_32f(m_result.data(), m_magnitude.data(), n), kCopyLine);
        runFilters();
    }
    // Emitted after the lock is released: a directly connected receiver that calls read() would
    // otherwise block on the mutex its own thread holds.
    emit spectrum();
}

// Advances each bin's filter by one step. The caller must already hold m_lock, which is not
// recursive.
void DspSpectrum::runFilters()
{
    for (int i = 0; i < m_fftSize; ++i)
        m_filtered[i] = m_filters[i].process(m_magnitude[i]);
    std::copy(m_filtered.begin(), m_filtered.end(), m_result.begin());
}

// Smooths the last dB line one step further without reading new samples; no signal is sent.
void DspSpectrum::filtering()
{
    std::lock_guard<std::mutex> lock(m_lock);
    runFilters();
}

void DspSpectrum::resize(REAL32* in, int inCount, REAL32* out, int outCount)
{
    if (!in || !out || inCount <= 0 || outCount <= 0)
        return;
    decimate(in, inCount, out, outCount);
}

// Group borders are the rounded multiples of the ratio, so uneven ratios spread over the line: 10
// points to 4 gives borders 0, 3, 5, 8, 10. If the output is longer than the input, it is left
// untouched.
void DspSpectrum::decimate(const float* in, int inCount, float* out, int outCount)
{
    const double ratio = double(inCount) / outCount;
    if (ratio < 1.0)
        return;
    double p = 0.0;
    int o = 0;
    int first = int(std::floor(p + 0.5));
    while (first < inCount && o < outCount) {
        float v = in[first];
        p += ratio;
        // The clamp keeps the last group inside the input when the sum of ratios drifts upwards.
        const int next = std::min(int(std::floor(p + 0.5)), inCount);
        for (int j = first + 1; j < next; ++j)
            v = std::max(v, in[j]);
        out[o++] = v;
        first = next;
    }
}
