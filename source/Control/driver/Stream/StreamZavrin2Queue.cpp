#include "StreamZavrin2Queue.h"

#include "StreamZavrin2Abstract.h"

StreamZavrin2Queue::StreamZavrin2Queue(StreamZavrin2Abstract* owner) : QThread(owner), m_owner(owner) {}

StreamZavrin2Queue::~StreamZavrin2Queue()
{
    close();
}

void StreamZavrin2Queue::open()
{
    if (m_running.load())
        return;
    m_running.store(true);
    m_queue.clear();
    start(QThread::InheritPriority);
}

void StreamZavrin2Queue::close()
{
    if (!m_running.load())
        return;
    m_running.store(false);
    wait();
}

void StreamZavrin2Queue::run()
{
    while (m_running.load()) {
        if (_STRHDR* packet = m_queue.read(kReadTimeout))
            m_owner->receiverProcess(packet);
    }
}
