#include "Zavrin2dxAudioGate.h"

#include <thread>

bool AudioGate::close(std::chrono::milliseconds bound)
{
    using Clock = std::chrono::steady_clock;
    m_open.store(false);
    const Clock::time_point until = Clock::now() + bound;
    // A call inside lasts one audio buffer at most; a short nap between looks keeps the GUI
    // thread from spinning on a core the audio thread may need to finish it.
    constexpr auto kNap = std::chrono::microseconds(100);
    while (m_inside.load(std::memory_order_acquire) != 0) {
        if (Clock::now() >= until)
            return false;
        std::this_thread::sleep_for(kNap);
    }
    return true;
}
