// The stream channel at its top rate inside the namespace runner: two receivers at
// 312.5 kS/s (3125 packets/s) and a transmit request every 5.12 ms from the simulator.
// Reports the socket thread's handling time per datagram, packets left without a reply
// (missed), worker-queue drops and heap allocations per datagram after warm-up; late counts
// replies that reached the simulator after it had sent the next packet of their kind.
//   zv_netns_run bench_stream [seconds, default 60]
#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <time.h>

#include "Control/driver/Stream/StreamZavrin2.h"
#include "StreamRun.h"
#include "sim/core/SimControl.h"

namespace {
thread_local bool t_counting = false;
std::atomic<long long> g_allocations{0};

// 100 ns buckets up to 10 ms.
constexpr int kBuckets = 100000;
constexpr double kBucketUs = 0.1;

class TimedStream : public StreamZavrin2
{
public:
    using StreamZavrin2::StreamZavrin2;

    std::atomic<bool> measuring{false};
    std::array<long long, kBuckets + 1> histogram{};
    // The same on the thread's CPU clock: the work itself, without the time the thread
    // spent preempted (a loaded machine, or no real-time priority).
    std::array<long long, kBuckets + 1> cpuHistogram{};
    long long packets = 0;
    long long allocations = 0;
    double maxUs = 0.0;

protected:
    void dispatch(const char* data, int size) override
    {
        const bool on = measuring.load(std::memory_order_relaxed);
        const long long before = g_allocations.load(std::memory_order_relaxed);
        timespec c0{};
        timespec c1{};
        t_counting = true;
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
        const auto t0 = std::chrono::steady_clock::now();
        StreamZavrin2::dispatch(data, size);
        const auto t1 = std::chrono::steady_clock::now();
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
        t_counting = false;
        if (!on)
            return;
        const double us = std::chrono::duration<double, std::micro>(t1 - t0).count();
        ++histogram[std::min(kBuckets, int(us / kBucketUs))];
        const double cpuUs = double(c1.tv_sec - c0.tv_sec) * 1e6 + double(c1.tv_nsec - c0.tv_nsec) / 1e3;
        ++cpuHistogram[std::min(kBuckets, int(cpuUs / kBucketUs))];
        maxUs = std::max(maxUs, us);
        ++packets;
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
    }
};

double percentile(const std::array<long long, kBuckets + 1>& histogram, long long packets, double p)
{
    const long long want = (long long)(p * double(packets));
    long long seen = 0;
    for (int i = 0; i <= kBuckets; ++i) {
        seen += histogram[size_t(i)];
        if (seen > want)
            return (i + 1) * kBucketUs;
    }
    return kBuckets * kBucketUs;
}
}

void* operator new(std::size_t n)
{
    if (t_counting)
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
    constexpr int kWarmUpMs = 2000;
    auto sim = zvsim::SimControl::fromEnvironment();
    if (!sim) {
        std::fprintf(stderr, "bench_stream: run it through zv_netns_run\n");
        return 2;
    }
    streamrun::PassThroughHub hub;
    TimedStream stream(&hub);
    int closes = 0;
    QObject::connect(&stream, &StreamZavrin2::forceClose, [&] { ++closes; });
    if (!stream.open(streamrun::kStreamPort, streamrun::simAddress())) {
        std::fprintf(stderr, "bench_stream: cannot bind the stream port\n");
        return 1;
    }
    sim->streamReset();
    sim->streamSide(100, 100, 500);
    if (!sim->streamStart(streamrun::kOwnAddress, streamrun::kStreamPort, 3, 2, true, seconds + 4)) {
        std::fprintf(stderr, "bench_stream: %s\n", sim->lastError().c_str());
        return 1;
    }
    QTimer::singleShot(kWarmUpMs, [&] { stream.measuring.store(true); });
    QTimer::singleShot(kWarmUpMs + seconds * 1000, [&] {
        stream.measuring.store(false);
        app.quit();
    });
    app.exec();
    sim->streamStop();
    QThread::msleep(50);
    stream.close();

    zvsim::StreamCounters c;
    sim->streamStats(c);
    const auto s = stream.statistics();
    const long long unanswered = (long long)(c.rxSent + c.txSent) - (long long)(c.rxReplies + c.txReplies + c.malformed);
    const auto wall = [&](double p) { return percentile(stream.histogram, stream.packets, p); };
    const auto cpu = [&](double p) { return percentile(stream.cpuHistogram, stream.packets, p); };
    std::printf("case=stream_2x312k ours=%.1f unit=us p50=%.1f p99=%.1f max=%.1f missed=%lld drops=%llu "
                "allocs_per_packet=%.4f cpu_p50=%.1f cpu_p99=%.1f cpu_p99.9=%.1f packets=%lld late=%llu "
                "skipped=%llu closes=%d\n",
        wall(0.999), wall(0.5), wall(0.99), stream.maxUs,
        std::max(0LL, unanswered), (unsigned long long)s.queueDrops,
        stream.packets ? double(stream.allocations) / double(stream.packets) : 0.0, cpu(0.5), cpu(0.99), cpu(0.999),
        stream.packets, (unsigned long long)c.late, (unsigned long long)c.skipped, closes);
    return 0;
}
