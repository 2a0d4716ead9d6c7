#pragma once
#include "StreamWorker.h"

class StreamZavrin2Abstract;

// The receive worker: hands every queued in-sequence receive packet to the owner's
// receiverProcess.
class StreamZavrin2Queue : public StreamWorker
{
    Q_OBJECT
public:
    explicit StreamZavrin2Queue(StreamZavrin2Abstract* owner);
    ~StreamZavrin2Queue() override;

protected:
    void run() override;

private:
    StreamZavrin2Abstract* m_owner;
};
