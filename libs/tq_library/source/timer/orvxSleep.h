#pragma once
#include <QThread>

// Suspends the calling thread (the QThread sleep functions, reachable without a QThread).
class orvxSleep : public QThread
{
    Q_OBJECT
public:
    orvxSleep() : QThread(nullptr) {}
    ~orvxSleep() override;

    static void sSleep(unsigned long s) { QThread::sleep(s); }
    static void mSleep(unsigned long ms) { QThread::msleep(ms); }
    static void uSleep(unsigned long us) { QThread::usleep(us); }
};
