#pragma once
#include <QThread>

#include <atomic>
#include <chrono>

#include "HeaderRingBufferZavrin2.h"

// A stream worker thread: its run() takes packets with nextPacket() until that gives none.
// An idle worker sleeps until a packet comes or close() wakes it, so close() returns as soon
// as the handler in hand has finished.
class StreamWorker : public QThread
{
public:
    // name: the thread's name, so that each worker's cost is seen apart.
    StreamWorker(QObject* parent, const char* name);
    ~StreamWorker() override;

    void open();
    void close();
    bool isOpen() const { return m_running.load(); }
    HeaderRingBufferZavrin2* buffer() { return &m_queue; }

protected:
    // The next queued packet, waiting for one as long as it takes; null once the worker is
    // closed.
    _STRHDR* nextPacket();

private:
    std::atomic<bool> m_running{false};
    HeaderRingBufferZavrin2 m_queue;
};
