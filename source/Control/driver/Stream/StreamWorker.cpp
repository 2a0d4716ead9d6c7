#include "StreamWorker.h"

StreamWorker::StreamWorker(QObject* parent, std::chrono::milliseconds readTimeout)
    : QThread(parent), m_readTimeout(readTimeout)
{
}

StreamWorker::~StreamWorker()
{
    // The handlers belong to the derived classes, which close before they go.
    close();
}

void StreamWorker::open()
{
    if (m_running.load())
        return;
    m_running.store(true);
    m_queue.clear();
    start(QThread::InheritPriority);
}

void StreamWorker::close()
{
    if (!m_running.load())
        return;
    // The handlers never wait for another thread once the flag is clear, so this ends
    // within one read time-out.
    m_running.store(false);
    wait();
}

_STRHDR* StreamWorker::nextPacket()
{
    while (m_running.load()) {
        if (_STRHDR* packet = m_queue.read(m_readTimeout))
            return packet;
    }
    return nullptr;
}
