#pragma once
// The hooks' checks tell their threads where the others are through relaxed atomics only: a
// wait that acquired anything would order for ThreadSanitizer what the check means to leave
// to the hooks.
#include <atomic>
#include <chrono>
#include <thread>

template <typename T>
bool waitRelaxed(const std::atomic<T>& value, T atLeast)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (value.load(std::memory_order_relaxed) < atLeast) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}
