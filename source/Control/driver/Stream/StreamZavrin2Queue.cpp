/*
 * Passes queued packets one at a time to the owner's receiverProcess(), ignoring its result, until
 * nextPacket() returns null.
 */
#include "StreamZavrin2Queue.h"

#include "StreamZavrin2Abstract.h"

StreamZavrin2Queue::StreamZavrin2Queue(StreamZavrin2Abstract* owner) : StreamWorker(owner, "StreamRxQueue"), m_owner(owner) {}

StreamZavrin2Queue::~StreamZavrin2Queue()
{
    close();
}

void StreamZavrin2Queue::run()
{
    while (_STRHDR* packet = nextPacket())
        m_owner->receiverProcess(packet);
}
