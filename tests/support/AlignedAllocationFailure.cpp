/*
 * Stands in front of the C library's aligned_alloc and refuses requests on a thread whose flag is
 * up, passing the rest on. Flag and count are per thread, and each guard restores the flag it
 * found, so guards can nest.
 */
#include "AlignedAllocationFailure.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstddef>

namespace
{

thread_local bool t_failing = false;
thread_local long t_refused = 0;

using AlignedAllocFn = void* (*)(std::size_t, std::size_t);

// The C library's (or the sanitizer's, which stands in front of it).
AlignedAllocFn realAlignedAlloc()
{
    // RTLD_NEXT skips this definition; calling aligned_alloc by name would recurse.
    static const AlignedAllocFn fn = reinterpret_cast<AlignedAllocFn>(::dlsym(RTLD_NEXT, "aligned_alloc"));
    return fn;
}

} // namespace

namespace zvtest
{

AlignedAllocationFailure::AlignedAllocationFailure() : m_wasFailing(t_failing)
{
    t_failing = true;
    t_refused = 0;
}

AlignedAllocationFailure::~AlignedAllocationFailure()
{
    t_failing = m_wasFailing;
}

long AlignedAllocationFailure::refused() const
{
    return t_refused;
}

} // namespace zvtest

extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    if (t_failing) {
        ++t_refused;
        errno = ENOMEM;
        return nullptr;
    }
    return realAlignedAlloc()(alignment, size);
}
