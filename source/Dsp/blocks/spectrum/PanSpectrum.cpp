#include "Dsp/blocks/spectrum/PanSpectrum.h"

#include <QDebug>
#include <QThread>
#include <algorithm>
#include <cmath>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "Dsp/blocks/noise/NoiseBlanker.h"
#include "Zavrin2Tables.h"
#include "vector/CpuDispatch.h"
#include "vector/tqv.h"

namespace {
constexpr int kMinIntervalMs = 10;
constexpr int kMaxIntervalMs = 40;
constexpr std::size_t kAveragerDepth = 4;
constexpr std::size_t kWaterfallDepth = 3;
// Room around a cropped line's source: three zeros ahead, and what the last loads of eight
// reach past its end.
constexpr int kCropPadding = 3 + 16;
// The crop width before the first init, for a 512-point line.
constexpr int kInitialCropPoints = 512;

bool isPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

// For each of lines lines: dst[k] = the four weights of k on the four source points from
// first[k]; the weights lie in four rows of size each.
void cropPlain(const float* const* sources, float* const* dsts, int lines, const int* first, const float* w, int size)
{
    const float* w1 = w + size;
    const float* w2 = w1 + size;
    const float* w3 = w2 + size;
    for (int line = 0; line < lines; ++line) {
        const float* source = sources[line];
        float* dst = dsts[line];
        for (int k = 0; k < size; ++k) {
            const float* p = source + first[k];
            dst[k] = w[k] * p[0] + w1[k] * p[1] + w2[k] * p[2] + w3[k] * p[3];
        }
    }
}

#if defined(__x86_64__)
// The same, eight outputs at a time. Their source points lie within eleven of the first
// one's (the crop takes fewer points than it gives, so first[] climbs by at most one per
// output): two loads of eight cover them, and each of the four points of each output is
// picked out of those by a permutation instead of a gather. The picks and weights serve
// every line.
TQV_WIDEST void cropWide(const float* const* sources, float* const* dsts, int lines, const int* first, const float* w, int size)
{
    const __m256i seven = _mm256_set1_epi32(7);
    for (int k = 0; k + 8 <= size; k += 8) {
        const int base = first[k];
        const __m256i offsets = _mm256_sub_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + k)), _mm256_set1_epi32(base));
        __m256i at[4];
        __m256 fromHi[4];
        __m256 weight[4];
        for (int q = 0; q < 4; ++q) {
            at[q] = _mm256_add_epi32(offsets, _mm256_set1_epi32(q));
            fromHi[q] = _mm256_castsi256_ps(_mm256_cmpgt_epi32(at[q], seven));
            weight[q] = _mm256_loadu_ps(w + q * size + k);
        }
        for (int line = 0; line < lines; ++line) {
            const __m256 lo = _mm256_loadu_ps(sources[line] + base);
            const __m256 hi = _mm256_loadu_ps(sources[line] + base + 8);
            __m256 sum = _mm256_setzero_ps();
            for (int q = 0; q < 4; ++q) {
                const __m256 p = _mm256_blendv_ps(
                    _mm256_permutevar8x32_ps(lo, at[q]), _mm256_permutevar8x32_ps(hi, at[q]), fromHi[q]);
                sum = _mm256_fmadd_ps(weight[q], p, sum);
            }
            _mm256_storeu_ps(dsts[line] + k, sum);
        }
    }
}
#else
void cropWide(const float* const* sources, float* const* dsts, int lines, const int* first, const float* w, int size)
{
    cropPlain(sources, dsts, lines, first, w, size);
}
#endif

using CropFn = void (*)(const float* const*, float* const*, int, const int*, const float*, int);
} // namespace

PanSpectrumZavrin2::PanSpectrumZavrin2(unsigned int index, tp::HostThreadPool& pool, QObject* parent)
    : ThreadPoolItemAbstract(parent)
    , m_pool(pool)
    , m_index(index)
    , m_cropRatio(sampleRateSpList[0] / sampleRateList[0])
    , m_cropWidth(static_cast<int>(std::ceil(m_cropRatio * kInitialCropPoints)))
    , m_cropFirst(kMaxSize, 0)
    , m_cropWeights(4 * kMaxSize, 0.0f)
    , m_cropSource(2 * (kMaxSize + kCropPadding), 0.0f)
    , m_power(kMaxSize, 0.0f)
    , m_averaged(kMaxSize, 0.0f)
    , m_waterfall(kMaxSize, 0.0f)
    , m_work64(kMaxSize)
    , m_noiseBlanker(std::make_unique<NoiseBlanker>())
{
    m_ring.resize(kMaxSize);
    m_averager.setAveragingSize(kAveragerDepth);
    m_waterfallAverager.setSpectrumSize(kMaxSize);
    m_waterfallAverager.setAveragingSize(kWaterfallDepth);
    m_timer.start();
}

PanSpectrumZavrin2::~PanSpectrumZavrin2()
{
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
    m_initialised.store(false);
    m_fftSize = size;
    m_fft.init(size, true, kind);
    m_ring.resize(static_cast<unsigned>(size));
    m_averager.setSpectrumSize(static_cast<std::size_t>(size));
    m_waterfallAverager.setSpectrumSize(static_cast<std::size_t>(size));
    planCrop(size);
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
        m_ring.write(data + (n - keep), static_cast<unsigned>(keep));
        if (m_sampleCounter.load() < static_cast<std::uint32_t>(m_fftSize))
            m_sampleCounter.fetch_add(static_cast<std::uint32_t>(n));
        else
            m_full.store(true);
        if (m_full.load())
            m_ready.store(true);
    }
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
    tqv::FlushDenormalsGuard ftz;
    float* power = m_power.data();
    // Nothing fresh (a resized ring not yet refilled, or a window already shown): the pass
    // shows nothing. Without a blanker stage to run, the transform reads the ring's window
    // where it lies.
    const bool blank = !m_trxMode.load() && m_noiseBlanker->isActive();
    bool fresh = false;
    if (blank) {
        fresh = m_ring.readAll(m_work64.data(), static_cast<unsigned>(n));
        if (fresh) {
            m_noiseBlanker->process(m_work64.data(), n);
            m_fft.powerSpectrum(m_work64.data(), power, n);
        }
    } else {
        fresh = m_ring.readAllInPlace(static_cast<unsigned>(n), [&](const COMPLEX* head, unsigned headCount, const COMPLEX* tail) {
            m_fft.powerSpectrum(head, static_cast<int>(headCount), tail, power, n);
        });
    }
    if (!fresh) {
        m_busy.store(false);
        return;
    }

    // Each stage reads the line the one before it left, where it left it; the crop writes
    // straight from the averagers' lines into the lines the host reads, both in one go.
    float* averaged = m_averaged.data();
    float* waterfall = m_waterfall.data();
    const bool hide = m_hideSlopes;
    m_averager.write(power, static_cast<std::size_t>(n));
    const float* averagerLine = m_averager.output();
    if (!averagerLine)
        m_averager.read(averaged, static_cast<std::size_t>(n));
    else if (!hide)
        tqv::copy_32f(averagerLine, averaged, n);
    const float* waterfallLine = nullptr;
    if (m_waterfallSmoothing.load()) {
        m_waterfallAverager.write(power, static_cast<std::size_t>(n));
        waterfallLine = m_waterfallAverager.output();
        if (!hide)
            m_waterfallAverager.read(waterfall, static_cast<std::size_t>(n));
    } else {
        float* line = hide ? power : waterfall;
        zavrin2::powerToDb(power, line, n, 0.0f);
        waterfallLine = line;
    }
    if (hide) {
        // An averaged line at its floor stays there.
        if (averagerLine)
            crop(averagerLine, averaged, waterfallLine, waterfall);
        else
            crop(waterfallLine, waterfall, nullptr, nullptr);
    }
    const float correction = static_cast<float>(m_preampCorrection.load());
    if (!m_trxMode.load() && correction != 0.0f)
        tqv::addC_32f_I(correction, averaged, n);
    m_ready.store(false);
    emit spectrum(m_index);
    m_busy.store(false);
}

int PanSpectrumZavrin2::cropWidthFor(int size) const
{
    return static_cast<int>(size * m_cropRatio + 0.5) + 2;
}

void PanSpectrumZavrin2::planCrop(int size)
{
    // Output k of the interpolator (k from 3, the first three being its run-in) lies at u =
    // k·d/(size + 3) source points; it is the cubic through the points u rounds down to,
    // less 3 .. 0, at t = u - floor(u) - 1, with zeros before the source. The weights are
    // those of p2 + C t + B t^2 + A t^3 on the four points.
    const int d = cropWidthFor(size);
    m_cropWidth = d;
    for (int k = 0; k < size; ++k) {
        const double u = static_cast<double>(k + 3) * d / (size + 3.0);
        const int j = std::min(static_cast<int>(u), d - 1);
        const double t = u - j - 1.0;
        const double w[4] = { t / 6 - t * t * t / 6, -t + t * t / 2 + t * t * t / 2,
            1 + t / 2 - t * t - t * t * t / 2, t / 3 + t * t / 2 + t * t * t / 6 };
        m_cropFirst[static_cast<std::size_t>(k)] = j - 3;
        for (int q = 0; q < 4; ++q)
            m_cropWeights[static_cast<std::size_t>(q * size + k)] = j - 3 + q < 0 ? 0.0f : static_cast<float>(w[q]);
    }
}

void PanSpectrumZavrin2::crop(const float* a, float* aOut, const float* b, float* bOut)
{
    const int size = m_fftSize;
    const int d = cropWidthFor(size);
    const int start = (size - d) / 2 + 1;
    // Each source with three zeros ahead of it, read whole before its line is written.
    const float* sources[2];
    float* dsts[2] = { aOut, bOut };
    const float* lines[2] = { a, b };
    const int count = b ? 2 : 1;
    for (int line = 0; line < count; ++line) {
        float* source = m_cropSource.data() + static_cast<std::size_t>(line) * (kMaxSize + kCropPadding) + 3;
        source[-3] = source[-2] = source[-1] = 0.0f;
        std::copy(lines[line] + start, lines[line] + start + d, source);
        sources[line] = source;
    }
    static const CropFn fn = tqv::widest<CropFn>(&cropPlain, &cropWide);
    fn(sources, dsts, count, m_cropFirst.data(), m_cropWeights.data(), size);
    for (int line = 0; line < count; ++line)
        dsts[line][0] = dsts[line][1];
}

void PanSpectrumZavrin2::interpolate(float* src, float* dst, int size)
{
    if (src == nullptr || dst == nullptr || size < kMinSize || size > kMaxSize)
        return;
    m_cropWidth = cropWidthFor(size);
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
    std::shared_ptr<PanSpectrumZavrin2> hold = job;
    if (job->m_pool.tryPost([hold] { hold->process(); })) {
        job->m_postRefused.store(false);
        return true;
    }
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
