/*
 * Turns a stream of complex samples into two display lines, an averaged spectrum and a waterfall.
 * addBuffer() feeds the ring and reports when the update interval has run out; postProcess()
 * queues process() on the thread pool, which copies the window out of the ring, transforms and
 * averages it and emits spectrum(), and getSpectrum() then copies the lines out. Atomic flags tie
 * the steps together: process() does nothing until init() has succeeded, addBuffer() has marked a
 * window ready and sending is enabled.
 */
#include "Dsp/PanSpectrum.h"

#include <QDebug>
#include <QThread>
#include <algorithm>
#include <cmath>

#include "Dsp/NoiseBlanker.h"
#include "Zavrin2Tables.h"
#include "vector/tqv.h"

namespace {
constexpr int kMinIntervalMs = 10;
constexpr int kMaxIntervalMs = 40;
constexpr std::size_t kAveragerDepth = 4;
constexpr std::size_t kWaterfallDepth = 3;
constexpr float kTiny = 1e-17f;
// The crop width before the first init, for a 512-point line.
constexpr int kInitialCropPoints = 512;

// n & (n - 1) clears the lowest set bit, so only a single-bit number leaves 0: 512 & 511 is 0, but
// 768 & 767 is 512.
bool isPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }
} // namespace

PanSpectrumZavrin2::PanSpectrumZavrin2(unsigned int index, tp::HostThreadPool& pool, QObject* parent)
    : ThreadPoolItemAbstract(parent)
    , m_pool(pool)
    , m_index(index)
    , m_cropRatio(sampleRateSpList[0] / sampleRateList[0])
    , m_cropWidth(static_cast<int>(std::ceil(m_cropRatio * kInitialCropPoints)))
    , m_power(kMaxSize, 0.0f)
    , m_averaged(kMaxSize, 0.0f)
    , m_waterfall(kMaxSize, 0.0f)
    , m_work64(kMaxSize)
    , m_noiseBlanker(std::make_unique<NoiseBlanker>())
{
    // The line and work buffers are sized once for kMaxSize; init() only changes how much of them
    // is used.
    m_ring.resize(kMaxSize);
    m_averager.setAveragingSize(kAveragerDepth);
    m_waterfallAverager.setSpectrumSize(kMaxSize);
    m_waterfallAverager.setAveragingSize(kWaterfallDepth);
    m_timer.start();
}

PanSpectrumZavrin2::~PanSpectrumZavrin2()
{
    // A running pass works in this object's buffers, so destruction waits until it releases
    // m_busy.
    while (m_busy.load())
        QThread::msleep(1);
}

bool PanSpectrumZavrin2::init(int size, Window::WINDOW kind)
{
    // The engine refuses sizes below 16 and the buffers end at kMaxSize.
    if (size < kMinSize || size > kMaxSize || !isPowerOfTwo(size)) {
        qWarning() << __PRETTY_FUNCTION__ << "refused FFT size" << size;
        return false;
    }
    // Held false while the transform, ring and averagers change size, so a pass starting meanwhile
    // returns at once. A refused size never gets here and leaves the old setup working.
    m_initialised.store(false);
    m_fftSize = size;
    m_fft.init(size, true, kind);
    m_ring.resize(static_cast<unsigned>(size));
    m_averager.setSpectrumSize(static_cast<std::size_t>(size));
    m_waterfallAverager.setSpectrumSize(static_cast<std::size_t>(size));
    m_initialised.store(true);
    return true;
}

void PanSpectrumZavrin2::clear()
{
    m_ring.clear();
    m_averager.reset();
    m_full.store(false);
    m_sampleCounter.store(0);
}

bool PanSpectrumZavrin2::addBuffer(const COMPLEX* data, int n)
{
    if (data != nullptr && n > 0) {
        // A block longer than the window: its newest samples are the window.
        const int capacity = static_cast<int>(m_ring.capacity());
        const int keep = std::min(n, capacity);
        // With a capacity of 1024, a block of 1500 is written from index 476 on.
        m_ring.write(data + (n - keep), static_cast<unsigned>(keep));
        // The block that brings the count up to the window size does not set m_full; the next one
        // does. With a 1024-point window and blocks of 512, the third call is the first to mark a
        // window ready.
        if (m_sampleCounter.load() < static_cast<std::uint32_t>(m_fftSize))
            m_sampleCounter.fetch_add(static_cast<std::uint32_t>(n));
        else
            m_full.store(true);
        if (m_full.load())
            m_ready.store(true);
    }
    // Checked for null or empty blocks too, so the refresh pace does not depend on data arriving.
    if (m_timer.elapsed() > m_updateInterval.load()) {
        m_timer.restart();
        return true;
    }
    return false;
}

void PanSpectrumZavrin2::process()
{
    if (!m_initialised.load() || !m_ready.load() || !m_sendSpectrum.load())
        return;
    // Two passes of one job never overlap, even when a caller skips the owner's lock.
    if (m_busy.exchange(true))
        return;
    const int n = m_fftSize;
    // Nothing fresh (a resized ring not yet refilled, or a window already shown): the work
    // buffer holds a stale window, so this pass shows nothing.
    if (!m_ring.readAll(m_work64.data(), static_cast<unsigned>(n))) {
        // m_ready stays set here, so a later pass tries again once the ring has fresh samples.
        m_busy.store(false);
        return;
    }
    tqv::FlushDenormalsGuard ftz;
    if (!m_trxMode.load())
        m_noiseBlanker->process(m_work64.data(), n);
    float* power = m_power.data();
    m_fft.powerSpectrum(m_work64.data(), power, n);

    float* averaged = m_averaged.data();
    float* waterfall = m_waterfall.data();
    m_averager.write(power, static_cast<std::size_t>(n));
    m_averager.read(averaged, static_cast<std::size_t>(n));
    if (m_waterfallSmoothing.load()) {
        m_waterfallAverager.write(power, static_cast<std::size_t>(n));
        m_waterfallAverager.read(waterfall, static_cast<std::size_t>(n));
    } else {
        // The unsmoothed line is converted to decibels here. kTiny keeps the logarithm finite: a
        // bin of zero power comes out at -170 dB.
        for (int i = 0; i < n; ++i)
            waterfall[i] = power[i] + kTiny;
        tqv::log10_32f_A11(waterfall, waterfall, n);
        tqv::mulC_32f_I(10.0f, waterfall, n);
    }
    if (m_hideSlopes) {
        crop(averaged);
        crop(waterfall);
    }
    // The preamp correction goes to the averaged line only; the waterfall keeps its level.
    if (!m_trxMode.load())
        tqv::addC_32f_I(static_cast<float>(m_preampCorrection.load()), averaged, n);
    m_ready.store(false);
    // Emitted before m_busy is released, so a directly connected slot can call getSpectrum() while
    // no other pass can overwrite the lines.
    emit spectrum(m_index);
    m_busy.store(false);
}

void PanSpectrumZavrin2::crop(float* line) { interpolate(line, line, m_fftSize); }

void PanSpectrumZavrin2::interpolate(float* src, float* dst, int size)
{
    if (src == nullptr || dst == nullptr || size < kMinSize || size > kMaxSize)
        return;
    // Takes the centred part of the line and stretches it back to size points. For a ratio of 0.8
    // and 512 points the width is 410 + 2 = 412 and the start is 100 / 2 + 1 = 51.
    m_cropWidth = static_cast<int>(size * m_cropRatio + 0.5) + 2;
    const int start = (size - m_cropWidth) / 2 + 1;
    m_interpolator.process(src + start, static_cast<unsigned>(m_cropWidth), dst, static_cast<unsigned>(size));
    dst[0] = dst[1];
}

void PanSpectrumZavrin2::getSpectrum(std::vector<float>& averaged, std::vector<float>& waterfall)
{
    const auto n = static_cast<std::size_t>(m_fftSize);
    averaged.assign(m_averaged.begin(), m_averaged.begin() + static_cast<std::ptrdiff_t>(n));
    waterfall.assign(m_waterfall.begin(), m_waterfall.begin() + static_cast<std::ptrdiff_t>(n));
}

bool PanSpectrumZavrin2::postProcess(const std::shared_ptr<PanSpectrumZavrin2>& job)
{
    if (!job)
        return false;
    // The queued lambda owns a reference, so the job outlives its pass even if the caller drops
    // its own pointer.
    std::shared_ptr<PanSpectrumZavrin2> hold = job;
    if (job->m_pool.tryPost([hold] { hold->process(); })) {
        job->m_postRefused.store(false);
        return true;
    }
    // exchange() returns the former value, so a run of refusals logs one warning; the next
    // accepted post re-arms it.
    if (!job->m_postRefused.exchange(true))
        qWarning() << __PRETTY_FUNCTION__ << "thread pool queue is full; spectrum pass dropped";
    return false;
}

void PanSpectrumZavrin2::setAverSpectrType(int type)
{
    m_averager.setType(static_cast<zavrin2::SpectrumAverager::Type>(type));
}

// The int widens with its sign, so a negative depth ends clamped to the deepest setting.
void PanSpectrumZavrin2::setAverSpectrNum(int n) { m_averager.setAveragingSize(static_cast<std::size_t>(n)); }

void PanSpectrumZavrin2::setUpdateInterval(int ms)
{
    m_updateInterval.store(std::clamp(ms, kMinIntervalMs, kMaxIntervalMs));
}

void PanSpectrumZavrin2::setEnableNb1(bool on) { m_noiseBlanker->onNb1(on); }
void PanSpectrumZavrin2::setEnableNb2(bool on) { m_noiseBlanker->onNb2(on); }
void PanSpectrumZavrin2::setNb1Level(double level) { m_noiseBlanker->setThresholdNb1(level); }
void PanSpectrumZavrin2::setNb2Level(double level) { m_noiseBlanker->setThresholdNb2(level); }
