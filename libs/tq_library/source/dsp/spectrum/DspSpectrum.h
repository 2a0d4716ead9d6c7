#pragma once
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "dsp/spectrum/AccumulatedBuffer.h"
#include "dsp/spectrum/DspTypes.h"
#include "dsp/spectrum/SpectrumFilter.h"

class DspFFT;
class DspWindow;

// Spectrum analyser thread: every interval it turns the newest block of samples into a
// smoothed magnitude line in dB.
class DspSpectrum : public QThread
{
    Q_OBJECT
public:
    explicit DspSpectrum(QObject* parent = nullptr);
    ~DspSpectrum() override;

    void open();
    void close();
    bool isOpen() const { return m_open; }

    // A power of two above 1; other sizes are refused and the current one stays.
    void setFftSize(int n);
    int fftSize() const;
    void setOutSize(int n);
    int outSize() const;
    // Takes effect at the next open().
    void setInterval(int ms);
    int interval() const;
    void setAveraging(int n);
    int averaging() const;

    void write(Tamrel::complex<double>* data, int n);
    // lines[0] gets the result line, lines[1] the filtered line, both peak-decimated to n
    // points; nothing unless n is the output size and at most the FFT size.
    void read(float** lines, int n);
    void clear();

    int status() const { return m_status; }

public slots:
    void process();
    void filtering();
    // Peak decimation: each output point is the largest of the input points it covers.
    void resize(REAL32* in, int inCount, REAL32* out, int outCount);

signals:
    void spectrum();

protected:
    void run() override;

private:
    void allocate(int n);
    // Bin filters over the magnitude line into the filtered line, copied to the result line.
    void runFilters();
    static void decimate(const float* in, int inCount, float* out, int outCount);

    int m_status = 0;
    mutable std::mutex m_lock;
    std::atomic<bool> m_open { false };
    int m_fftSize = 0;
    int m_outSize = 4096;
    int m_interval = 16;
    int m_averaging = 10;
    std::unique_ptr<AccumulatedBuffer<Tamrel::complex<double>>> m_history;
    std::vector<float> m_result;
    std::vector<float> m_filtered;
    std::vector<float> m_magnitude;
    std::vector<Tamrel::complex<double>> m_samples;
    std::vector<COMPLEX32> m_transformBuffer;
    std::unique_ptr<DspWindow> m_window;
    std::unique_ptr<DspFFT> m_transform;
    std::vector<SpectrumFilter> m_filters;
};
