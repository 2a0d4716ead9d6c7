#include "timer/HighResTimer.h"

#include <QCoreApplication>
#include <QTimer>
#include <QtDebug>

#include <poll.h>
#include <pthread.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {
// The timer whose callbacks the current thread is running, if any.
thread_local const HighResTimer* t_ticking = nullptr;

// Arms the kernel timer to expire every ms from now on; 0 disarms it.
void armEvery(int fd, int ms)
{
    itimerspec period{};
    period.it_interval.tv_sec = ms / 1000;
    period.it_interval.tv_nsec = long(ms % 1000) * 1000000L;
    period.it_value = period.it_interval;
    if (::timerfd_settime(fd, 0, &period, nullptr) != 0)
        qWarning() << __PRETTY_FUNCTION__ << ": the kernel timer cannot be set to" << ms << "ms:" << std::strerror(errno);
}

// Takes the expiries counted so far, sleeping until there is one. False, with a warning, when
// the timer cannot be read any more.
bool takeExpiries(int fd)
{
    std::uint64_t expiries = 0;
    for (;;) {
        if (::read(fd, &expiries, sizeof expiries) == ssize_t(sizeof expiries))
            return true;
        if (errno != EINTR) {
            qWarning() << __PRETTY_FUNCTION__ << ": the kernel timer cannot be read:" << std::strerror(errno);
            return false;
        }
    }
}

// Takes the expiries counted while a tick ran, without sleeping when there are none. False,
// with a warning, when the timer cannot be read any more.
bool dropExpiries(int fd)
{
    pollfd due { fd, POLLIN, 0 };
    for (;;) {
        const int ready = ::poll(&due, 1, 0);
        if (ready == 0)
            return true;
        if (ready > 0)
            return takeExpiries(fd);
        if (errno != EINTR) {
            qWarning() << __PRETTY_FUNCTION__
                       << ": the kernel timer cannot be polled:" << std::strerror(errno);
            return false;
        }
    }
}
}

HighResTimer::ThreadTimer::~ThreadTimer()
{
    close();
}

void HighResTimer::ThreadTimer::open(std::function<void()> callback, int tickFd)
{
    if (m_running.load())
        return;
    m_running.store(true);
    m_callback = std::move(callback);
    m_thread = std::make_unique<std::thread>(&ThreadTimer::process, this, tickFd);
}

void HighResTimer::ThreadTimer::process(int tickFd)
{
    // Named, so that what the ticks cost is seen apart from the threads around them.
    pthread_setname_np(pthread_self(), "HighResTick");
    if (tickFd >= 0) {
        // The blocking read sleeps until an expiry.
        while (m_running.load()) {
            if (!takeExpiries(tickFd))
                return;
            // close() clears the flag before it fires the timer to wake us: no tick after it.
            if (!m_running.load())
                break;
            m_callback();
            // An expiry that came while the tick ran is lost, not caught up: a tick that began
            // late meets the next one however short it is, so its length tells nothing.
            if (!dropExpiries(tickFd))
                return;
        }
        return;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_running.load()) {
        m_condition.wait(lock);
        // close() clears the flag under the mutex before it wakes us: no tick after it.
        if (!m_running.load())
            break;
        lock.unlock();
        m_callback();
        lock.lock();
    }
}

void HighResTimer::ThreadTimer::close(int tickFd)
{
    if (!m_thread)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running.store(false);
    }
    m_condition.notify_all();
    if (tickFd >= 0) {
        // An expiry now, whatever the period: the worker sees the cleared flag at once.
        itimerspec now{};
        now.it_value.tv_nsec = 1;
        ::timerfd_settime(tickFd, 0, &now, nullptr);
    }
    if (m_thread->get_id() == std::this_thread::get_id()) {
        // Closed from one of its own callbacks: the worker ends after this tick returns.
        m_thread->detach();
    } else {
        m_thread->join();
    }
    m_thread.reset();
}

HighResTimer::HighResTimer(QObject* parent) : QThread(parent), m_tick([this] { onCallSlots(); })
{
}

HighResTimer::~HighResTimer()
{
    close();
}

HighResTimer* HighResTimer::instance()
{
    static HighResTimer* const timer = new HighResTimer(QCoreApplication::instance());
    return timer;
}

bool HighResTimer::open(int ms)
{
    if (m_open)
        return true;
    m_interval = ms <= 0 ? 1 : ms;
    m_tickFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    if (m_tickFd < 0)
        qWarning() << Q_FUNC_INFO << ": no kernel timer, the ticks go through the event loop:" << std::strerror(errno);
    start(QThread::TimeCriticalPriority);
    m_open = true;
    m_worker.open(m_tick, m_tickFd);
    return true;
}

void HighResTimer::close()
{
    if (!m_open)
        return;
    if (calledFromTick(Q_FUNC_INFO))
        return;
    m_worker.close(m_tickFd);
    quit();
    wait();
    if (m_tickFd >= 0) {
        ::close(m_tickFd);
        m_tickFd = -1;
    }
    m_open = false;
}

HighResTimer::CallbackId HighResTimer::attach(std::function<void()> callback)
{
    if (!callback) {
        qWarning() << Q_FUNC_INFO << ": empty callback refused";
        return CallbackId::None;
    }
    if (calledFromTick(Q_FUNC_INFO))
        return CallbackId::None;
    SpinLocker locker(m_lock);
    const CallbackId id = static_cast<CallbackId>(++m_lastId);
    m_callbacks.push_back(std::move(callback));
    m_ids.push_back(id);
    return id;
}

void HighResTimer::deattach(CallbackId id)
{
    if (id == CallbackId::None || calledFromTick(Q_FUNC_INFO))
        return;
    SpinLocker locker(m_lock);
    for (std::size_t i = 0; i < m_ids.size(); ++i) {
        if (m_ids[i] == id) {
            m_ids.erase(m_ids.begin() + static_cast<std::ptrdiff_t>(i));
            m_callbacks.erase(m_callbacks.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

std::size_t HighResTimer::callbackCount()
{
    SpinLocker locker(m_lock);
    return m_callbacks.size();
}

void HighResTimer::deattach(std::function<void()> callback)
{
    using Plain = void (*)();
    const Plain* wanted = callback.target<Plain>();
    if (wanted == nullptr) {
        qWarning() << Q_FUNC_INFO << ": only a plain function can be matched; detach by its id";
        return;
    }
    if (calledFromTick(Q_FUNC_INFO))
        return;
    SpinLocker locker(m_lock);
    for (std::size_t i = m_callbacks.size(); i-- > 0;) {
        const Plain* held = m_callbacks[i].target<Plain>();
        if (held != nullptr && *held == *wanted) {
            m_ids.erase(m_ids.begin() + static_cast<std::ptrdiff_t>(i));
            m_callbacks.erase(m_callbacks.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

void HighResTimer::run()
{
    if (m_tickFd >= 0) {
        // The kernel wakes the worker on every expiry; this thread only holds the timer
        // armed until quit().
        armEvery(m_tickFd, m_interval);
        exec();
        armEvery(m_tickFd, 0);
        return;
    }
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(m_interval);
    const QMetaObject::Connection connection =
        connect(&timer, &QTimer::timeout, &timer, [this] { m_worker.wake(); }, Qt::DirectConnection);
    timer.start();
    exec();
    timer.stop();
    disconnect(connection);
}

void HighResTimer::onCallSlots()
{
    SpinLocker locker(m_lock);
    t_ticking = this;
    for (const std::function<void()>& callback : m_callbacks)
        callback();
    t_ticking = nullptr;
}

bool HighResTimer::calledFromTick(const char* function) const
{
    // The tick holds the (non-re-entrant) lock while it runs the callbacks; waiting for it
    // from inside one of them would never end.
    if (t_ticking != this)
        return false;
    qWarning() << function << ": called from a callback of the same timer, refused";
    return true;
}
