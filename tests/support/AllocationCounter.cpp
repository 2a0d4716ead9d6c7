/*
 * Counts allocations per thread through two routes: the sanitizer's malloc hook where a runtime
 * offers one, otherwise the replaced operator new. The process-wide g_hooked picks the route, so
 * one allocation is not counted twice. A counter raises the thread's flag and reports how far the
 * running total has moved since it was built.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <new>

// Sanitizer runtimes call these hooks for every allocation of their allocator. Weak, so
// that a plain build links without them.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*, std::size_t),
                                                          void (*freeHook)(const volatile void*))
    __attribute__((weak));

namespace {

thread_local bool t_enabled = false;
thread_local long t_count = 0;
std::atomic<bool> g_hooked{false};

void onMalloc(const volatile void*, std::size_t)
{
    if (t_enabled)
        ++t_count;
}

void onFree(const volatile void*) {}

void installHooks()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Without a sanitizer runtime the weak symbol's address is null, so it must be tested
        // before the call. A nonzero result means the hooks were accepted.
        if (__sanitizer_install_malloc_and_free_hooks
            && __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0)
            g_hooked.store(true);
    });
}

void countNew()
{
    // Once hooked, the malloc below is already counted by onMalloc.
    if (t_enabled && !g_hooked.load(std::memory_order_relaxed))
        ++t_count;
}

void* allocate(std::size_t n)
{
    countNew();
    void* p = std::malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void* allocateAligned(std::size_t n, std::align_val_t al)
{
    countNew();
    const std::size_t a = static_cast<std::size_t>(al);
    // aligned_alloc wants a size that is a multiple of the alignment, so n is rounded up: 20 bytes
    // at alignment 16 become 35 / 16 * 16 = 32.
    void* p = std::aligned_alloc(a, (n + a - 1) / a * a);
    if (!p)
        throw std::bad_alloc();
    return p;
}

} // namespace

namespace zvtest {

// The total is not reset, so nested counters work: one that starts at 5 and reads 8 reports 3, and
// an outer one includes those 3.
AllocationCounter::AllocationCounter() : m_start(t_count), m_wasEnabled(t_enabled)
{
    installHooks();
    t_enabled = true;
}

AllocationCounter::~AllocationCounter()
{
    t_enabled = m_wasEnabled;
}

long AllocationCounter::count() const
{
    return t_count - m_start;
}

bool AllocationCounter::seesMalloc()
{
    // Installs first, so the answer holds even before a counter exists.
    installHooks();
    return g_hooked.load();
}

bool AllocationCounter::seesAlignedMalloc()
{
#if defined(__SANITIZE_THREAD__)
    return false;
#else
    return seesMalloc();
#endif
}

} // namespace zvtest

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    try {
        return allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept
{
    try {
        return allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t n, std::align_val_t al) { return allocateAligned(n, al); }
void* operator new[](std::size_t n, std::align_val_t al) { return allocateAligned(n, al); }
// Both malloc and aligned_alloc memory goes back through free, so every form of delete can share
// it.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
