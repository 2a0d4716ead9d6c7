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
// milliseconds. This QThread, at time-critical priority, only runs the precise timer; each
// time-out wakes a separate worker thread that runs the callbacks, so a slow callback delays
// the next tick but never the timer. A time-out that comes while the worker is still busy is
// lost: callbacks are never called twice to catch up.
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

    // The thread that runs the tick; woken by the timer thread through the condition variable.
    class ThreadTimer
    {
    public:
        ThreadTimer() = default;
        ~ThreadTimer();
        ThreadTimer(const ThreadTimer&) = delete;
        ThreadTimer& operator=(const ThreadTimer&) = delete;

        void open(std::function<void()> callback);
        void process();
        // One tick, if the worker is waiting (never blocks the timer thread).
        void wake() { m_condition.notify_one(); }
        // Ends the worker and joins it: when this returns no tick runs any more.
        void close();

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
};
