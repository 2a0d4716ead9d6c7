/*
 * Replaces the global operator new and delete with malloc and free, and counts the allocations a
 * thread makes while its own counting is switched on.
 */
#include "AllocationCount.h"

#include <cstdlib>
#include <new>

namespace {
// Both are per thread, so allocations made elsewhere in the process do not disturb a count and no
// locking is needed.
thread_local bool t_counting = false;
thread_local int t_count = 0;

void* allocate(std::size_t n) noexcept
{
    if (t_counting)
        ++t_count;
    // malloc(0) may return null, which operator new would take for exhaustion and turn into
    // bad_alloc; one byte avoids that.
    return std::malloc(n == 0 ? 1 : n);
}
}

namespace zvtest_alloc {
void start()
{
    // Each start() begins again from zero, so counts do not add up over several measurements.
    t_count = 0;
    t_counting = true;
}
int stop()
{
    t_counting = false;
    return t_count;
}
}

// Every non-aligned form is replaced, so each allocation and its release meet the same
// allocator (the sanitizers' malloc and free).
void* operator new(std::size_t n)
{
    if (void* p = allocate(n))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n)
{
    return operator new(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    return allocate(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept
{
    return allocate(n);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
