#include "StreamWorker.h"

StreamWorker::StreamWorker(QObject* parent, const char* name) : QThread(parent)
{
    setObjectName(QString::fromLatin1(name));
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
    // The handlers never wait for another thread once the flag is clear, and an idle
    // worker is woken: this ends as soon as the handler in hand has.
    m_running.store(false);
    m_queue.wakeAll();
    wait();
}

_STRHDR* StreamWorker::nextPacket()
{
    return m_queue.read(m_running);
}
