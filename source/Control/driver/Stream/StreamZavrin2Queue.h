#pragma once
#include <QThread>

#include <atomic>

#include "HeaderRingBufferZavrin2.h"

class StreamZavrin2Abstract;

// The receive worker: hands every queued in-sequence receive packet to the owner's
// receiverProcess.
class StreamZavrin2Queue : public QThread
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kReadTimeout{10};

    explicit StreamZavrin2Queue(StreamZavrin2Abstract* owner);
    ~StreamZavrin2Queue() override;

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
