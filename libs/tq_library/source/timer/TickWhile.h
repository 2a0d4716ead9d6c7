#pragma once
#include <QTimer>

namespace tq
{
// Runs a periodic timer only while its ticks have work: a sequencer that waits for the user
// lets its thread sleep. A timer that runs already keeps its phase.
inline void tickWhile(QTimer& timer, bool needed)
{
    if (!needed)
        timer.stop();
    else if (!timer.isActive())
        timer.start();
}
} // namespace tq
