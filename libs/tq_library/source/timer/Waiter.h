#pragma once
#include <QObject>

// Waits while the calling thread keeps delivering its events (socket reads, timers,
// queued calls): callers must expect re-entry from those events.
class Waiter : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    static void wait(int ms);
};
