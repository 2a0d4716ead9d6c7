#include "SpinLock.h"

#include <sched.h>

void SpinLock::lock() noexcept
{
    if (m_flag.exchange(1, std::memory_order_acquire) == 0)
        return;
    // Yield at the first failure and then once per hundred, so a waiter neither burns a
    // whole time slice against a preempted holder nor sleeps for a fixed period.
    for (unsigned failures = 0;; ++failures) {
        if (failures % 100 == 0)
            sched_yield();
        if (m_flag.exchange(1, std::memory_order_acquire) == 0)
            return;
    }
}
