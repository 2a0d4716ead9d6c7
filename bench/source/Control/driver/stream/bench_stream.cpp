// The stream channel at its top rate inside the namespace runner, with a pass-through hub:
// see StreamBench.h for what it runs and reports.
//   zv_netns_run bench_stream [seconds, default 60]
#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include "StreamBench.h"

namespace {
thread_local bool t_counting = false;
std::atomic<long long> g_allocations{0};

// Counts operator new on the thread that holds it.
class NewCounter
{
public:
    NewCounter()
        : m_start(g_allocations.load(std::memory_order_relaxed))
    {
        t_counting = true;
    }
    ~NewCounter() { t_counting = false; }
    long long count() const { return g_allocations.load(std::memory_order_relaxed) - m_start; }

private:
    long long m_start;
};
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
    streamrun::PassThroughHub hub;
    return streamrun::runStreamBench<NewCounter>("bench_stream", "stream_2x312k", &hub, seconds);
}
