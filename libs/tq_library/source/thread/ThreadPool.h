#pragma once
#include <QThread>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "thread/ThreadPoolItemAbstract.h"

// Calls process() of every registered job, in order of registration, on its own thread
// at a fixed period. Jobs are to be appended before open(): the job list is not guarded.
class ThreadPool : public QThread
{
    Q_OBJECT
public:
    explicit ThreadPool(QObject* parent = nullptr);
    ~ThreadPool() override;

    bool isOpen() const { return m_open.load(); }
    // Registers the job once; a job that is already registered is left as it is.
    void append(std::shared_ptr<ThreadPoolItemAbstract> job);
    // Jobs stay registered for the pool's lifetime.
    void remove(std::shared_ptr<ThreadPoolItemAbstract> job);

public slots:
    void open(uint interval, QThread::Priority priority);
    void open(uint interval);
    void open();
    void close();

protected:
    void run() override;

private:
    static constexpr uint kDefaultInterval = 10;

    std::atomic<bool> m_open { false };
    std::atomic<std::int32_t> m_interval { kDefaultInterval };
    std::vector<std::shared_ptr<ThreadPoolItemAbstract>> m_jobs;
};
