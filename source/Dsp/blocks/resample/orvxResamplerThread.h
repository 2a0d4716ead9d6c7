#pragma once
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "Dsp/blocks/DspTypes.h"
#include "buffers/CircularBuffer.h"
#include "thread/WakeEvent.h"

class orvxResampler;

// Rate converter between two rings: producers write complex audio (re left, im right) into
// the input ring, a worker thread converts it once enough has gathered, and consumers read
// the output ring at their own pace. Writers and readers never wait for the worker, which
// sleeps until a write makes a conversion due or close() wakes it.
class orvxResamplerThread : public QThread
{
    Q_OBJECT
public:
    static constexpr unsigned kRingSize = 4096;
    // The worker converts while at least this many samples wait, in chunks of at most kChunk.
    static constexpr unsigned kMinimumChunk = 200;
    static constexpr unsigned kChunk = 512;
    static constexpr int kThresholdLow = 200;
    static constexpr int kThresholdHigh = 1000;

    explicit orvxResamplerThread(QObject* parent = nullptr);
    ~orvxResamplerThread() override;

    // Refused (false, with a warning) while open, and for rates the converter cannot take.
    bool init(double in, double out);
    void open();
    void close();
    void clear();
    bool isOpen() const { return opened.load(); }
    void setThreshold(unsigned long n);
    int thresholdLevel() const { return threshold.load(); }

    // All or nothing: false (nothing stored) when the block is empty or does not fit.
    bool write(std::vector<COMPLEX>& block);
    // False when fewer than n positions are free or data is null; n below 1 stores nothing.
    bool write(COMPLEX* data, int n);
    std::shared_ptr<CircularBuffer<COMPLEX>> buffer() const { return outputRing; }
    // Samples written that the worker has not taken yet: a producer that must lose nothing
    // (a test feeding faster than real time) waits for it to fall below kMinimumChunk.
    unsigned waiting() const { return inputRing.readAvailable(); }
    // Posted after every conversion pass that put samples into the output ring, for a
    // consumer that sleeps until there are some; null for none. The event must outlive the
    // worker (close() first).
    void setOutputWake(WakeEvent* wake) { outputWake.store(wake); }

protected:
    void run() override;
    // Starts the worker thread; open() has raised the worker's flags before. A test holds the
    // opener here, right after the start, to see what a worker that came up at once finds.
    virtual void startWorker();
    bool workerRunning() const { return running.load(); }
    // The lock the worker holds for a whole conversion pass.
    std::mutex& workerMutex() { return mutex; }

private:
    void wakeIfDue();
    bool conversionDue() const;
    void convertWaiting();

    std::atomic<bool> opened { false };
    std::atomic<bool> running { false };
    std::atomic<int> threshold { kThresholdLow };
    CircularBuffer<COMPLEX> inputRing;
    std::shared_ptr<CircularBuffer<COMPLEX>> outputRing;
    std::unique_ptr<orvxResampler> resampler;
    std::mutex mutex;
    WakeEvent wakeUp;
    std::atomic<WakeEvent*> outputWake { nullptr };
    std::vector<COMPLEX> chunkIn;
    std::vector<COMPLEX> chunkOut;
};
