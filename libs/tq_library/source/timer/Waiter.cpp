/*
 * Runs a nested event loop until a single-shot timer quits it; zero or negative ms waits 1 ms.
 */
#include "Waiter.h"

#include <QEventLoop>
#include <QTimer>

void Waiter::wait(int ms)
{
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(ms <= 0 ? 1 : ms);
    loop.exec();
}
