#pragma once
#include <QElapsedTimer>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "Dsp/blocks/DspTypes.h"
#include "Dsp/blocks/spectrum/AveragerSectrum.h"
#include "Dsp/blocks/spectrum/Spectrum.h"
#include "Dsp/blocks/spectrum/Window.h"
#include "buffers/SpectrumRingBuffer.h"
#include "dsp/SpectrumInterpolator.h"
#include "interfaces/ThreadPool.h"
#include "thread/ThreadPoolItemAbstract.h"

class NoiseBlanker;

// One panorama: IQ blocks in, an averaged and a waterfall line in dB out (DC in the middle),
// computed by process() on a pool thread at most once per update interval.
class PanSpectrumZavrin2 : public ThreadPoolItemAbstract
{
    Q_OBJECT
public:
    static constexpr int kMinSize = 16;
    static constexpr int kMaxSize = 16384;

    PanSpectrumZavrin2(unsigned int index, tp::HostThreadPool& pool, QObject* parent = nullptr);
    ~PanSpectrumZavrin2() override;

    bool init(int size, Window::WINDOW kind);
    void clear();
    // True when the update interval has passed: the caller posts a pass now.
    bool addBuffer(const COMPLEX* data, int n);
    void process() override;
    void getSpectrum(std::vector<float>& averaged, std::vector<float>& waterfall);

    // Posts a pass of job to the pool it was built with. A full queue drops this pass with a
    // warning (once until a post succeeds again): a later interval posts the next one.
    static bool postProcess(const std::shared_ptr<PanSpectrumZavrin2>& job);

    void setSendSpectrum(bool on) { m_sendSpectrum.store(on); }
    void setEnableKeyClickFilter(bool on) { m_waterfallSmoothing.store(on); }
    void setAverSpectrType(int type);
    void setAverSpectrNum(int n);
    void setUpdateInterval(int ms);
    int updateInterval() const { return m_updateInterval.load(); }
    void setHideSpectrumSlopes(bool on) { m_hideSlopes = on; }
    void setTrxMode(bool on) { m_trxMode.store(on); }
    void setPreampCorrect(double dB) { m_preampCorrection.store(dB); }
    void setEnableNb1(bool on);
    void setEnableNb2(bool on);
    void setNb1Level(double level);
    void setNb2Level(double level);
    int getFftSize() const { return m_fftSize; }
    unsigned int ringCapacity() const { return m_ring.capacity(); }
    const zavrin2::SpectrumAverager& averager() const { return m_averager; }
    // The crop of hidden slopes: the centre of src stretched over size points of dst.
    void interpolate(float* src, float* dst, int size);

signals:
    void spectrum(unsigned int index);

private:
    // The crop of hidden slopes from a into aOut and, unless b is null, from b into bOut
    // (lines of the FFT size; a line may be its own output): the interpolator's 4-point
    // cubic, its points and weights laid out by planCrop.
    void crop(const float* a, float* aOut, const float* b, float* bOut);
    void planCrop(int size);
    // The points of a line of size points that the crop keeps.
    int cropWidthFor(int size) const;

    tp::HostThreadPool& m_pool;
    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_waterfallSmoothing{false};
    std::atomic<bool> m_initialised{false};
    std::atomic<bool> m_sendSpectrum{false};
    std::atomic<bool> m_trxMode{false};
    std::atomic<bool> m_full{false};
    std::atomic<std::uint32_t> m_sampleCounter{0};
    std::atomic<double> m_preampCorrection{0.0};
    bool m_hideSlopes = false;
    int m_fftSize = 0;
    unsigned int m_index;
    double m_cropRatio;
    int m_cropWidth;
    std::atomic<int> m_updateInterval{16};
    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_postRefused{false};
    SpectrumInterpolator m_interpolator;
    // Per output point of the crop: the first of its four source points and their weights
    // (four rows, one per point).
    std::vector<int> m_cropFirst;
    std::vector<float> m_cropWeights;
    std::vector<float> m_cropSource;
    Tamrel::SpectrumRingBuffer<COMPLEX> m_ring;
    std::vector<float> m_power;
    std::vector<float> m_averaged;
    std::vector<float> m_waterfall;
    std::vector<COMPLEX> m_work64;
    Spectrum32f m_fft;
    std::unique_ptr<NoiseBlanker> m_noiseBlanker;
    zavrin2::SpectrumAverager m_averager;
    zavrin2::SpectrumExpAverager m_waterfallAverager;
    QElapsedTimer m_timer;
};
