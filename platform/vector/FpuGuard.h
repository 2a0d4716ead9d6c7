#pragma once
#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace tqv {

// Scoped flush-to-zero and denormals-are-zero for the calling thread, restored on exit.
// Decaying filter memories otherwise turn into denormals that cost a hundred times more per
// operation. Threads the plug-in owns hold one for their whole run; host threads that enter
// the DSP (audio callbacks, pool jobs) hold one around the call. The vector layer itself
// never changes the FPU state.
class FlushDenormalsGuard
{
public:
    FlushDenormalsGuard() noexcept
    {
#if defined(__SSE__) || defined(__x86_64__)
        m_saved = _mm_getcsr();
        _mm_setcsr(m_saved | kFlushToZero | kDenormalsAreZero);
#elif defined(__aarch64__)
        __asm__ __volatile__("mrs %0, fpcr" : "=r"(m_saved));
        const unsigned long long flushed = m_saved | kFlushToZeroA64;
        __asm__ __volatile__("msr fpcr, %0" : : "r"(flushed));
#endif
    }

    ~FlushDenormalsGuard()
    {
#if defined(__SSE__) || defined(__x86_64__)
        _mm_setcsr(m_saved);
#elif defined(__aarch64__)
        __asm__ __volatile__("msr fpcr, %0" : : "r"(m_saved));
#endif
    }

    FlushDenormalsGuard(const FlushDenormalsGuard&) = delete;
    FlushDenormalsGuard& operator=(const FlushDenormalsGuard&) = delete;

private:
#if defined(__SSE__) || defined(__x86_64__)
    static constexpr unsigned kFlushToZero = 0x8000;
    static constexpr unsigned kDenormalsAreZero = 0x0040;
    unsigned m_saved = 0;
#elif defined(__aarch64__)
    static constexpr unsigned long long kFlushToZeroA64 = 1ull << 24;
    unsigned long long m_saved = 0;
#endif
};

} // namespace tqv
