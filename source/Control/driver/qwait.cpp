/*
 * A single-shot timer ends the nested loop; its timeout is delivered only once exec() is running.
 */
#include "qwait.h"

#include <QEventLoop>
#include <QTimer>

void qwait(std::chrono::milliseconds interval)
{
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(interval);
    loop.exec();
}
