#pragma once
#include <QThread>

#include <atomic>
#include <chrono>

#include "HeaderRingBufferZavrin2.h"

// A stream worker thread: its run() takes packets with nextPacket() until that gives none.
// Reads wait at most the read time-out, so close() returns within one of them.
class StreamWorker : public QThread
{
public:
    StreamWorker(QObject* parent, std::chrono::milliseconds readTimeout);
    ~StreamWorker() override;

    void open();
    void close();
    bool isOpen() const { return m_running.load(); }
    HeaderRingBufferZavrin2* buffer() { return &m_queue; }

protected:
    // The next queued packet, waiting for one in read time-outs; null once the worker is
    // closed.
    _STRHDR* nextPacket();

private:
    std::atomic<bool> m_running{false};
    const std::chrono::milliseconds m_readTimeout;
    HeaderRingBufferZavrin2 m_queue;
};
