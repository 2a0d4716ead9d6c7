#pragma once
#include <QThread>

#include <atomic>

#include "HeaderRingBufferZavrin2.h"

class StreamZavrin2Abstract;

// The side-channel worker: band-scope, sensor and button packets to the owner's handlers.
class StreamZavrin2QueueSensors : public QThread
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kReadTimeout{50};

    explicit StreamZavrin2QueueSensors(StreamZavrin2Abstract* owner);
    ~StreamZavrin2QueueSensors() override;

    void open();
    void close();
    bool isOpen() const { return m_running.load(); }
    HeaderRingBufferZavrin2* buffer() { return &m_queue; }

protected:
    void run() override;

private:
    std::atomic<bool> m_running{false};
    StreamZavrin2Abstract* m_owner;
    HeaderRingBufferZavrin2 m_queue;
};
