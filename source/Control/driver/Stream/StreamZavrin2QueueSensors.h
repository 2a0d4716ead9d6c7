#pragma once
#include "StreamWorker.h"

class StreamZavrin2Abstract;

// The side-channel worker: band-scope, sensor and button packets to the owner's handlers.
class StreamZavrin2QueueSensors : public StreamWorker
{
    Q_OBJECT
public:
    explicit StreamZavrin2QueueSensors(StreamZavrin2Abstract* owner);
    ~StreamZavrin2QueueSensors() override;

protected:
    void run() override;

private:
    StreamZavrin2Abstract* m_owner;
};
