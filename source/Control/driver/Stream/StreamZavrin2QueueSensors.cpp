#include "StreamZavrin2QueueSensors.h"

#include <QDebug>

#include "StreamPacketType.h"
#include "StreamZavrin2Abstract.h"

StreamZavrin2QueueSensors::StreamZavrin2QueueSensors(StreamZavrin2Abstract* owner) : QThread(owner), m_owner(owner) {}

StreamZavrin2QueueSensors::~StreamZavrin2QueueSensors()
{
    close();
}

void StreamZavrin2QueueSensors::open()
{
    if (m_running.load())
        return;
    m_running.store(true);
    m_queue.clear();
    start(QThread::InheritPriority);
}

void StreamZavrin2QueueSensors::close()
{
    if (!m_running.load())
        return;
    m_running.store(false);
    // The handlers never wait for another thread once the flag is clear, so this ends
    // within one read time-out.
    wait();
}

void StreamZavrin2QueueSensors::run()
{
    while (m_running.load()) {
        _STRHDR* packet = m_queue.read(kReadTimeout);
        if (!packet)
            continue;
        switch (packet->type) {
        case StreamPacketType::BandScope:
            m_owner->bandScopeProcess(packet);
            break;
        case StreamPacketType::Sensors:
            m_owner->sensorsProcess(packet);
            break;
        case StreamPacketType::Buttons:
            m_owner->buttonsProcess(packet);
            break;
        default:
            qDebug() << Q_FUNC_INFO << uint(packet->type);
            break;
        }
    }
}
