#pragma once
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "interfaces/FixedFunction.h"
#include "interfaces/MPMCBoundedQueue.h"

namespace tp {

struct ThreadPoolOptions
{
    std::size_t threadCount = std::max(1u, std::thread::hardware_concurrency());
    std::size_t queueSize = 1024; // per worker, rounded up to a power of two
};

// The host's worker pool: one bounded queue per worker thread. A job posted from one of the
// pool's threads goes to that thread's own queue, any other post to the next worker in turn.
// Jobs of a queue run in order on its worker. A full queue refuses the job: tryPost answers
// false, post throws std::runtime_error("thread pool queue is full"). Jobs still queued when
// the pool is destroyed are dropped without running.
template <typename Task, template <typename> class Queue>
class ThreadPoolImpl
{
public:
    explicit ThreadPoolImpl(const ThreadPoolOptions& options = ThreadPoolOptions())
    {
        const std::size_t n = std::max<std::size_t>(1, options.threadCount);
        m_workers.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            m_workers.emplace_back(std::make_unique<Worker>(options.queueSize));
        for (std::size_t i = 0; i < n; ++i)
            m_workers[i]->thread = std::thread([this, i] { run(i); });
    }

    ThreadPoolImpl(const ThreadPoolImpl&) = delete;
    ThreadPoolImpl& operator=(const ThreadPoolImpl&) = delete;

    ~ThreadPoolImpl()
    {
        m_running.store(false);
        for (auto& w : m_workers)
            w->wake();
        for (auto& w : m_workers)
            w->thread.join();
    }

    std::size_t size() const { return m_workers.size(); }

    // Which pool and worker a thread belongs to is thread-local, and the C library sets up a
    // thread's share of a loaded library's thread-locals, with an allocation, at the thread's
    // first access: at its first post. A thread that must not allocate once it runs calls
    // this when it starts.
    static void prepareThread()
    {
        [[maybe_unused]] const ThreadPoolImpl* volatile pool = tl_pool;
        [[maybe_unused]] volatile std::size_t index = tl_index;
    }

    template <typename Handler>
    bool tryPost(Handler&& handler)
    {
        Worker& w = *m_workers[chooseWorker()];
        w.pending.fetch_add(1);
        if (!w.queue.push(Task(std::forward<Handler>(handler)))) {
            w.pending.fetch_sub(1);
            return false;
        }
        w.wake();
        return true;
    }

    template <typename Handler>
    void post(Handler&& handler)
    {
        if (!tryPost(std::forward<Handler>(handler)))
            throw std::runtime_error("thread pool queue is full");
    }

private:
    struct Worker
    {
        explicit Worker(std::size_t queueSize)
            : queue(queueSize)
        {
        }

        void wake()
        {
            std::lock_guard<std::mutex> lock(mutex);
            cv.notify_one();
        }

        Queue<Task> queue;
        std::atomic<std::size_t> pending{0};
        std::mutex mutex;
        std::condition_variable cv;
        std::thread thread;
    };

    std::size_t chooseWorker()
    {
        if (tl_pool == this)
            return tl_index;
        return m_next.fetch_add(1, std::memory_order_relaxed) % m_workers.size();
    }

    void run(std::size_t index)
    {
        tl_pool = this;
        tl_index = index;
        Worker& w = *m_workers[index];
        Task task;
        while (m_running.load()) {
            if (w.queue.pop(task)) {
                w.pending.fetch_sub(1);
                task();
                task.reset();
                continue;
            }
            std::unique_lock<std::mutex> lock(w.mutex);
            w.cv.wait(lock, [&] { return w.pending.load() > 0 || !m_running.load(); });
        }
    }

    static inline thread_local const ThreadPoolImpl* tl_pool = nullptr;
    static inline thread_local std::size_t tl_index = 0;

    std::vector<std::unique_ptr<Worker>> m_workers;
    std::atomic<std::size_t> m_next{0};
    std::atomic<bool> m_running{true};
};

// The pool type the host hands out through BridgeAbstract::threadPool(). C++ cannot name the
// template without its arguments, so code that holds "the host's pool" spells it this way.
using HostThreadPool = ThreadPoolImpl<FixedFunction<void(), 128>, MPMCBoundedQueue>;

} // namespace tp
