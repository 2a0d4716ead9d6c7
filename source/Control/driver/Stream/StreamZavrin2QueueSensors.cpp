#include "StreamZavrin2QueueSensors.h"

#include <QDebug>

#include "StreamPacketType.h"
#include "StreamZavrin2Abstract.h"

StreamZavrin2QueueSensors::StreamZavrin2QueueSensors(StreamZavrin2Abstract* owner)
    : StreamWorker(owner, kReadTimeout), m_owner(owner)
{
}

StreamZavrin2QueueSensors::~StreamZavrin2QueueSensors()
{
    close();
}

void StreamZavrin2QueueSensors::handle(_STRHDR* packet)
{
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
        // The socket thread queues only the three side types here.
        qDebug() << Q_FUNC_INFO << uint(packet->type);
        break;
    }
}
