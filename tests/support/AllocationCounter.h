#pragma once

namespace zvtest {

// Counts the heap allocations the calling thread makes while the counter lives; other
// threads are never counted. In sanitizer builds every allocation is seen (malloc, new,
// aligned allocation, also inside shared libraries such as FFTW); in plain builds only
// operator new. Link the target zv_alloccount to use it: it replaces the global operator new.
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    long count() const;
    // True when malloc and friends are counted, not only operator new.
    static bool seesMalloc();

private:
    long m_start;
    bool m_wasEnabled;
};

} // namespace zvtest
