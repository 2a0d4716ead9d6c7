#pragma once
// The stream channel at its top rate inside the namespace runner, with a hub the caller
// chooses: two receivers at 312.5 kS/s (3125 packets/s) and a transmit request every
// 5.12 ms from the simulator. Reports the socket thread's handling time per datagram, packets
// left without a reply (missed), worker-queue drops and heap allocations per datagram after
// warm-up; late counts replies that reached the simulator not before the next two receive
// packets (the next transmit request) were due after theirs. Shared by the stream benchmark
// (a pass-through hub) and the hub benchmark (the real one).
#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <time.h>

#include "Control/driver/Stream/StreamDspAbstract.h"
#include "Control/driver/Stream/StreamZavrin2.h"
#include "StreamRun.h"
#include "bench/support/Histogram.h"
#include "sim/core/SimControl.h"
#include "sim/core/StreamCounters.h"

namespace streamrun {

using zvbench::Histogram;
using zvbench::percentile;
using zvbench::record;

inline double threadCpuUs()
{
    timespec c{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c);
    return double(c.tv_sec) * 1e6 + double(c.tv_nsec) / 1e3;
}

// Counter: constructed around one datagram, count() gives the allocations this thread made
// since.
template <typename Counter>
class TimedStream : public StreamZavrin2
{
public:
    using StreamZavrin2::StreamZavrin2;

    std::atomic<bool> measuring{false};
    Histogram histogram{};
    // The same on the thread's CPU clock: the work itself, without the time the thread
    // spent preempted (a loaded machine, or no real-time priority).
    Histogram cpuHistogram{};
    long long packets = 0;
    long long allocations = 0;
    double maxUs = 0.0;

protected:
    void dispatch(const char* data, int size) override
    {
        const bool on = measuring.load(std::memory_order_relaxed);
        long long allocated = 0;
        double cpuUs = 0.0;
        double us = 0.0;
        {
            Counter counter;
            const double c0 = threadCpuUs();
            const auto t0 = std::chrono::steady_clock::now();
            StreamZavrin2::dispatch(data, size);
            const auto t1 = std::chrono::steady_clock::now();
            cpuUs = threadCpuUs() - c0;
            us = std::chrono::duration<double, std::micro>(t1 - t0).count();
            allocated = counter.count();
        }
        if (!on)
            return;
        record(histogram, us);
        record(cpuHistogram, cpuUs);
        maxUs = std::max(maxUs, us);
        ++packets;
        allocations += allocated;
    }
};

// Runs the stream for seconds after a 2 s warm-up against the simulator and prints one line.
template <typename Counter>
int runStreamBench(const char* program, const char* caseName, StreamDspAbstract* hub, int seconds)
{
    constexpr int kWarmUpMs = 2000;
    auto sim = zvsim::SimControl::fromEnvironment();
    if (!sim) {
        std::fprintf(stderr, "%s: run it through zv_netns_run\n", program);
        return 2;
    }
    auto stream = std::make_unique<TimedStream<Counter>>(hub);
    int closes = 0;
    QObject::connect(stream.get(), &StreamZavrin2::forceClose, [&] { ++closes; });
    if (!stream->open(kStreamPort, simAddress())) {
        std::fprintf(stderr, "%s: cannot bind the stream port\n", program);
        return 1;
    }
    sim->streamReset();
    sim->streamSide(100, 100, 500);
    if (!sim->streamStart(kOwnAddress, kStreamPort, 3, 2, true, seconds + 4)) {
        std::fprintf(stderr, "%s: %s\n", program, sim->lastError().c_str());
        return 1;
    }
    QTimer::singleShot(kWarmUpMs, [&] { stream->measuring.store(true); });
    QTimer::singleShot(kWarmUpMs + seconds * 1000, [&] {
        stream->measuring.store(false);
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    sim->streamStop();
    QThread::msleep(50);
    stream->close();

    zvsim::StreamCounters c;
    sim->streamStats(c);
    const auto s = stream->statistics();
    const long long unanswered = (long long)(c.rxSent + c.txSent) - (long long)(c.rxReplies + c.txReplies + c.malformed);
    const auto wall = [&](double p) { return percentile(stream->histogram, stream->packets, p); };
    const auto cpu = [&](double p) { return percentile(stream->cpuHistogram, stream->packets, p); };
    std::printf("case=%s ours=%.1f unit=us p50=%.1f p99=%.1f max=%.1f missed=%lld drops=%llu "
                "allocs_per_packet=%.4f cpu_p50=%.1f cpu_p99=%.1f cpu_p99.9=%.1f packets=%lld late=%llu "
                "skipped=%llu closes=%d\n",
        caseName, wall(0.999), wall(0.5), wall(0.99), stream->maxUs, std::max(0LL, unanswered),
        (unsigned long long)s.queueDrops, stream->packets ? double(stream->allocations) / double(stream->packets) : 0.0,
        cpu(0.5), cpu(0.99), cpu(0.999), stream->packets, (unsigned long long)c.late, (unsigned long long)c.skipped,
        closes);
    std::fflush(stdout);
    return 0;
}

} // namespace streamrun
