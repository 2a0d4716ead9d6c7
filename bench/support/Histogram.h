#pragma once
// Handling times in 100 ns buckets up to 10 ms, and their percentiles: the benchmarks'
// one way to tell a typical block from the rare slow one.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>

namespace zvbench {

constexpr int kBuckets = 100000;
constexpr double kBucketUs = 0.1;
using Histogram = std::array<long long, kBuckets + 1>;
// Filled from several threads at once.
using SharedHistogram = std::array<std::atomic<long long>, kBuckets + 1>;

inline int bucketOf(double us)
{
    return std::clamp(int(us / kBucketUs), 0, kBuckets);
}

inline void record(Histogram& histogram, double us)
{
    ++histogram[std::size_t(bucketOf(us))];
}

inline void record(SharedHistogram& histogram, double us)
{
    histogram[std::size_t(bucketOf(us))].fetch_add(1, std::memory_order_relaxed);
}

// The upper edge of the bucket that holds the p-th share of count entries.
template <typename H> double percentile(const H& histogram, long long count, double p)
{
    const auto want = (long long)(p * double(count));
    long long seen = 0;
    for (int i = 0; i <= kBuckets; ++i) {
        seen += (long long)histogram[std::size_t(i)];
        if (seen > want)
            return (i + 1) * kBucketUs;
    }
    return kBuckets * kBucketUs;
}

} // namespace zvbench
