/*
 * Keeps the call log behind the fakes and lets a test wait for calls made on other threads. Each
 * recorder has its own mutex and list, while the order counter and the keeping switch are shared
 * by the whole process.
 */
#include "host/fake/Recorder.h"

#include <QDeadlineTimer>
#include <QThread>

#include <atomic>

namespace fakehost {

namespace {
// Starts at 1, so the order 0 of an empty Call can't belong to a recorded one.
std::atomic<quint64> g_order{1};
std::atomic<bool> g_keeping{true};
}

// Only looks at the counter and reserves nothing: calls recorded later get this number or a higher
// one.
quint64 Recorder::nextOrder()
{
    return g_order.load();
}

void Recorder::setKeeping(bool keep)
{
    g_keeping.store(keep);
}

bool Recorder::keeping()
{
    return g_keeping.load();
}

void Recorder::pass()
{
    g_order.fetch_add(1);
    QMutexLocker lock(&m_mutex);
    m_changed.wakeAll();
}

void Recorder::add(const QString& name, const QVariantList& args)
{
    const quint64 order = g_order.fetch_add(1);
    QMutexLocker lock(&m_mutex);
    // Tested again here because add() can be called directly, without record().
    if (g_keeping.load())
        m_calls.append(Call{name, args, QThread::currentThreadId(), order});
    m_changed.wakeAll();
}

int Recorder::count(const QString& name) const
{
    QMutexLocker lock(&m_mutex);
    int n = 0;
    for (const Call& c : m_calls)
        n += c.name == name ? 1 : 0;
    return n;
}

QVector<Call> Recorder::calls(const QString& name) const
{
    QMutexLocker lock(&m_mutex);
    QVector<Call> out;
    for (const Call& c : m_calls)
        if (c.name == name)
            out.append(c);
    return out;
}

QVector<Call> Recorder::all() const
{
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

Call Recorder::last(const QString& name) const
{
    QMutexLocker lock(&m_mutex);
    for (auto it = m_calls.crbegin(); it != m_calls.crend(); ++it)
        if (it->name == name)
            return *it;
    return Call{};
}

// Empties the log only; set results, pointers and the order counter stay.
void Recorder::clear()
{
    QMutexLocker lock(&m_mutex);
    m_calls.clear();
}

bool Recorder::waitFor(const QString& name, int n, int timeoutMs) const
{
    // Fixed once, so wake-ups for other names don't extend the wait.
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker lock(&m_mutex);
    for (;;) {
        int have = 0;
        for (const Call& c : m_calls)
            have += c.name == name ? 1 : 0;
        if (have >= n)
            return true;
        // Waiting releases the mutex, so add() can append; then the whole log is counted again.
        if (!m_changed.wait(&m_mutex, deadline))
            return false;
    }
}

void Recorder::setResult(const QString& name, const QVariant& value)
{
    QMutexLocker lock(&m_mutex);
    m_results.insert(name, value);
}

void Recorder::setPointer(const QString& name, void* p)
{
    QMutexLocker lock(&m_mutex);
    m_pointers.insert(name, p);
}

} // namespace fakehost
