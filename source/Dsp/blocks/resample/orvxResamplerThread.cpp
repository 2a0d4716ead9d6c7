#include "orvxResamplerThread.h"

#include <QDebug>

#include <algorithm>

#include "Dsp/blocks/resample/orvxResampler.h"
#include "vector/FpuGuard.h"

orvxResamplerThread::orvxResamplerThread(QObject* parent)
    : QThread(parent)
    , inputRing(kRingSize)
    , outputRing(std::make_shared<CircularBuffer<COMPLEX>>(kRingSize))
    , resampler(std::make_unique<orvxResampler>())
    , chunkIn(kRingSize)
    , chunkOut(kRingSize)
{
}

orvxResamplerThread::~orvxResamplerThread()
{
    close();
}

bool orvxResamplerThread::init(double in, double out)
{
    if (opened.load()) {
        qWarning() << __PRETTY_FUNCTION__ << "Failed to initialize because resampler is running";
        return false;
    }
    return resampler->init(in, out);
}

void orvxResamplerThread::open()
{
    if (opened.load())
        return;
    // Under the worker's lock like clear(): the host's thread opens the PC stream's resampler
    // while the GUI thread may be clearing it for a rate change.
    clear();
    // Raised before the worker starts: a worker that came up first would find running down
    // and end at once, leaving an open converter that never converts.
    opened.store(true);
    running.store(true);
    startWorker();
}

void orvxResamplerThread::startWorker()
{
    start(QThread::InheritPriority);
}

void orvxResamplerThread::close()
{
    if (!opened.load())
        return;
    running.store(false);
    // A wake-up is never lost: a worker that has not gone to sleep yet returns at once.
    wakeUp.post();
    wait();
    opened.store(false);
}

void orvxResamplerThread::clear()
{
    std::lock_guard<std::mutex> lock(mutex);
    inputRing.clear();
    outputRing->clear();
    resampler->Clear();
}

void orvxResamplerThread::setThreshold(unsigned long n)
{
    const unsigned long low = kThresholdLow;
    const unsigned long high = kThresholdHigh;
    threshold.store(int(std::clamp(n, low, high)));
}

bool orvxResamplerThread::write(std::vector<COMPLEX>& block)
{
    if (!inputRing.write(block))
        return false;
    wakeIfDue();
    return true;
}

bool orvxResamplerThread::write(COMPLEX* data, int n)
{
    if (n > 0) {
        if (data == nullptr || inputRing.writeAvailable() < unsigned(n))
            return false;
        inputRing.write(data, n);
    }
    wakeIfDue();
    return true;
}

void orvxResamplerThread::wakeIfDue()
{
    // Without the worker's lock: a producer on an audio thread must never wait for a
    // conversion pass. A wake-up that arrives mid-pass is not lost either: the worker's next
    // wait returns at once and it looks at the fill level again.
    if (conversionDue())
        wakeUp.post();
}

bool orvxResamplerThread::conversionDue() const
{
    return inputRing.readAvailable() >= unsigned(threshold.load());
}

void orvxResamplerThread::run()
{
    tqv::FlushDenormalsGuard flushToZero;
    while (running.load()) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!running.load())
                break;
            if (conversionDue())
                convertWaiting();
        }
        // Sleeps until a producer finds a conversion due (or did so since the last look) or
        // close() posts: never on a time-out.
        wakeUp.wait();
    }
}

void orvxResamplerThread::convertWaiting()
{
    for (;;) {
        const unsigned stored = inputRing.readAvailable();
        if (stored < kMinimumChunk)
            break;
        const int m = int(std::min(stored, kChunk));
        if (!inputRing.read(chunkIn.data(), m))
            break;
        int k = 0;
        resampler->process(chunkIn.data(), chunkOut.data(), m, k);
        // The ring takes all k or nothing, so a slow reader loses whole chunks.
        if (k > 0) {
            outputRing->write(chunkOut.data(), k);
            if (WakeEvent* consumer = outputWake.load())
                consumer->post();
        }
    }
}
