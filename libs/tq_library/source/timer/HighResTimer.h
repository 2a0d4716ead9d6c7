#pragma once
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "thread/SpinLock.h"

// Calls the attached callbacks, in order of attachment, at a fixed period of whole
// milliseconds. This QThread, at time-critical priority, runs the precise timer: a kernel
// timer (timerfd) that it arms for the period, whose every expiry wakes the separate worker
// thread that runs the callbacks, directly and with nothing else to do, so a tick costs one
// wake-up of one thread; a slow callback delays the next tick but never the timer. A time-out
// that comes while the worker is still busy is lost: callbacks are never called twice to catch
// up. Where the kernel timer cannot be had, a precise QTimer in this thread's event loop wakes
// the worker through its condition variable instead.
//
// The host creates the instance the plug-in attaches to, so both build from this
// declaration: the fields up to m_lock keep their order; later additions go after it.
//
// Callback identity: attach() returns a CallbackId; deattach(CallbackId) removes exactly
// that callback. deattach(std::function) removes every attached callback that wraps the same
// plain function pointer; a lambda or bound member has no comparable identity, so it is only
// removable by its id. Removal takes the lock that every tick holds while it calls the
// callbacks, so deattach returns only after an in-flight call has finished, and no tick
// calls the callback afterwards: its owner may be released right away.
//
// A callback must not call attach, deattach or close on its own timer (refused with a
// warning), and runs on the worker thread, not on the thread that attached it.
class HighResTimer : public QThread
{
    Q_OBJECT
public:
    enum class CallbackId : quint64 { None = 0 };

    // The thread that runs the tick: it waits for the expiries of the kernel timer tickFd, or,
    // without one (tickFd < 0), for the timer thread's wake() through the condition variable.
    class ThreadTimer
    {
    public:
        ThreadTimer() = default;
        ~ThreadTimer();
        ThreadTimer(const ThreadTimer&) = delete;
        ThreadTimer& operator=(const ThreadTimer&) = delete;

        void open(std::function<void()> callback, int tickFd = -1);
        void process(int tickFd = -1);
        // One tick, if the worker is waiting on the condition variable (never blocks the timer
        // thread).
        void wake() { m_condition.notify_one(); }
        // Ends the worker and joins it: when this returns no tick runs any more. A worker that
        // waits on tickFd is woken through it at once.
        void close(int tickFd = -1);

    private:
        std::condition_variable m_condition;
        std::atomic<bool> m_running{false};
        std::function<void()> m_callback;
        std::unique_ptr<std::thread> m_thread;
        std::mutex m_mutex;
    };

    explicit HighResTimer(QObject* parent = nullptr);
    ~HighResTimer() override;

    static HighResTimer* instance();

    // Starts at ms milliseconds (1 when ms <= 0); an open timer keeps its period. Always true.
    bool open(int ms);
    void close();
    bool isOpen() const { return m_open; }

    // Appends a callback; it takes effect from the next tick. An empty callback is refused
    // (CallbackId::None).
    CallbackId attach(std::function<void()> callback);
    void deattach(CallbackId id);
    void deattach(std::function<void()> callback);
    // How many callbacks the ticks call now.
    std::size_t callbackCount();

protected:
    void run() override;

private:
    void onCallSlots();
    bool calledFromTick(const char* function) const;

    bool m_open = false;
    qint32 m_spare = 0;
    qint32 m_interval = 1;
    std::vector<std::function<void()>> m_callbacks;
    std::function<void()> m_tick;
    ThreadTimer m_worker;
    SpinLock m_lock;

    std::vector<CallbackId> m_ids; // parallel to m_callbacks
    quint64 m_lastId = 0;
    int m_tickFd = -1; // the kernel timer while open; -1 without one
};
