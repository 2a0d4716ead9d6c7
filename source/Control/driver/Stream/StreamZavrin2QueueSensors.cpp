/*
 * Routes each queued packet by its type field to the matching owner handler, one at a time, until
 * nextPacket() returns null and run() ends.
 */
#include "StreamZavrin2QueueSensors.h"

#include <QDebug>

#include "StreamPacketType.h"
#include "StreamZavrin2Abstract.h"

StreamZavrin2QueueSensors::StreamZavrin2QueueSensors(StreamZavrin2Abstract* owner)
    : StreamWorker(owner, "StreamSideQueue"), m_owner(owner)
{
}

StreamZavrin2QueueSensors::~StreamZavrin2QueueSensors()
{
    close();
}

void StreamZavrin2QueueSensors::run()
{
    while (_STRHDR* packet = nextPacket()) {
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
            // Every type but receive and transmit packets is queued here.
            qDebug() << __PRETTY_FUNCTION__ << uint(packet->type);
            // Leaves only the switch: a packet of another type is logged and the loop goes on with
            // the next one.
            break;
        }
    }
}
