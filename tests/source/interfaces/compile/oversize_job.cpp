// Posting a job whose captures exceed the pool's 128-byte job storage must not compile.
#include "interfaces/ThreadPool.h"

struct Payload
{
#ifdef JOB_FITS
    char bytes[128];
#else
    char bytes[129];
#endif
};

void postIt(tp::HostThreadPool& pool, const Payload& p)
{
    pool.post([p] { (void)p; });
}
