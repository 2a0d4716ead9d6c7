#pragma once

namespace zvtest
{

// While one lives, every aligned allocation the calling thread makes fails as when memory runs
// out (aligned_alloc gives null): the vector layer's buffers (tqv::malloc_*) are such
// allocations. Other threads, and every other allocation, go on as before. Linking it replaces
// the process's aligned_alloc, so only the tests that use it link it (target zv_allocfail).
class AlignedAllocationFailure
{
public:
    AlignedAllocationFailure();
    ~AlignedAllocationFailure();
    AlignedAllocationFailure(const AlignedAllocationFailure&) = delete;
    AlignedAllocationFailure& operator=(const AlignedAllocationFailure&) = delete;

    // The allocations refused so far.
    long refused() const;

private:
    bool m_wasFailing;
};

} // namespace zvtest
