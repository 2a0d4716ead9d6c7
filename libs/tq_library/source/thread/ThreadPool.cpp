/*
 * Runs the registered jobs from a timer inside the pool's own event loop. open() stores the
 * interval before it starts the thread, because run() reads it once; close() ends the loop and
 * joins.
 */
#include "ThreadPool.h"

#include <QTimer>

#include <algorithm>

ThreadPool::ThreadPool(QObject* parent) : QThread(parent) { }

ThreadPool::~ThreadPool()
{
    // The thread must have ended before the list is cleared, since its timer handler walks that
    // list.
    close();
    m_jobs.clear();
}

void ThreadPool::append(std::shared_ptr<ThreadPoolItemAbstract> job)
{
    if (!job)
        return;
    if (std::find(m_jobs.begin(), m_jobs.end(), job) == m_jobs.end())
        m_jobs.push_back(std::move(job));
}

void ThreadPool::remove(std::shared_ptr<ThreadPoolItemAbstract> job)
{
    Q_UNUSED(job);
}

void ThreadPool::open(uint interval, QThread::Priority priority)
{
    if (m_open.load())
        return;
    m_interval = std::int32_t(interval);
    m_open = true;
    start(priority);
}

void ThreadPool::open(uint interval)
{
    open(interval, QThread::NormalPriority);
}

void ThreadPool::open()
{
    open(kDefaultInterval, QThread::NormalPriority);
}

void ThreadPool::close()
{
    if (!m_open.load())
        return;
    m_open = false;
    quit();
    wait();
}

void ThreadPool::run()
{
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(m_interval.load());
    // Without a context object the lambda runs on the thread that emits timeout, the pool's; a
    // slow job delays those after it.
    connect(&timer, &QTimer::timeout, [this] {
        for (const auto& job : m_jobs)
            job->process();
    });
    timer.start();
    exec();
}
