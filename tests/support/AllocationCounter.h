#pragma once

namespace zvtest {

// Counts the heap allocations the calling thread makes while the counter lives; other
// threads are never counted. In AddressSanitizer builds every allocation is seen (malloc,
// new, aligned allocation, also inside shared libraries such as FFTW); in ThreadSanitizer
// builds all but aligned allocation; in plain builds only operator new. Link the target zv_alloccount to use it: it replaces the global operator new.
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    long count() const;
    // True when malloc is counted, not only operator new.
    static bool seesMalloc();
    // True when aligned allocations (aligned_alloc, posix_memalign) are counted too; the
    // ThreadSanitizer runtime does not report them to its hooks.
    static bool seesAlignedMalloc();

private:
    long m_start;
    bool m_wasEnabled;
};

} // namespace zvtest
