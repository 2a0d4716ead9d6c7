/*
 * Makes string-based connects and disconnects whose failure ends the process, and lets recorders
 * observe them. Both entry points perform the Qt call first, then pass its outcome to noteCall(),
 * which hands a copy to every live recorder and decides whether a failure is tolerated. One mutex
 * guards the recorder list and the calls each recorder holds; two atomic counters mirror the list
 * so that calls made while nobody records skip the lock.
 */
#include "tq_checked_connect.h"

#include <QMutex>
#include <QMutexLocker>
#include <QObject>

#include <atomic>

namespace tq
{
namespace
{
struct RecorderList {
    QMutex mutex;
    QVector<CheckedCallRecorder*> live;
};

// Built on first use, inside a recorder's constructor at the latest, so even a recorder with
// static lifetime is destroyed before the list.
RecorderList& recorders()
{
    static RecorderList list;
    return list;
}

// Read without the lock on every checked call; the lock is taken only while someone records.
std::atomic<int> liveRecorders { 0 };
// Live recorders that keep a failed call from ending the process.
std::atomic<int> forgivingRecorders { 0 };

// SIGNAL() and SLOT() append the place of the macro after a zero byte in debug builds.
QByteArray signatureText(const char* text)
{
    // The copy ends at the first zero byte, which leaves the place out; a null text gives an empty
    // array.
    return text ? QByteArray(text) : QByteArray();
}

QString nameOf(const QObject* object)
{
    return object ? object->objectName() : QString();
}

// Records the call for the live recorders; answers whether the process may go on.
bool noteCall(const CallSite& site, CheckedCall::Kind kind, const QObject* sender, const char* signal,
    const QObject* receiver, const char* method, bool made)
{
    if (liveRecorders.load(std::memory_order_acquire) > 0) {
        CheckedCall call;
        call.function = QString::fromUtf8(site.function);
        call.file = QString::fromUtf8(site.file);
        call.line = site.line;
        call.kind = kind;
        call.sender = nameOf(sender);
        call.signal = signatureText(signal);
        call.receiver = nameOf(receiver);
        call.method = signatureText(method);
        call.made = made;
        CheckedCallRecorder::record(call);
    }
    // One recorder made with OnFailure::Record spares failed calls on all threads, even if other
    // live recorders were made otherwise.
    return made || forgivingRecorders.load(std::memory_order_acquire) > 0;
}
} // namespace

CheckedCallRecorder::CheckedCallRecorder(OnFailure onFailure)
    : m_onFailure(onFailure)
{
    QMutexLocker lock(&recorders().mutex);
    recorders().live.append(this);
    liveRecorders.fetch_add(1, std::memory_order_release);
    if (m_onFailure == OnFailure::Record)
        forgivingRecorders.fetch_add(1, std::memory_order_release);
}

CheckedCallRecorder::~CheckedCallRecorder()
{
    // Once the recorder is off the list under the lock, no record() can still be appending to its
    // m_calls when the members are destroyed.
    QMutexLocker lock(&recorders().mutex);
    recorders().live.removeOne(this);
    liveRecorders.fetch_sub(1, std::memory_order_release);
    if (m_onFailure == OnFailure::Record)
        forgivingRecorders.fetch_sub(1, std::memory_order_release);
}

QVector<CheckedCall> CheckedCallRecorder::calls() const
{
    QMutexLocker lock(&recorders().mutex);
    return m_calls;
}

QVector<CheckedCall> CheckedCallRecorder::failures() const
{
    QVector<CheckedCall> failed;
    // Filters the copy that calls() returns. Taking the mutex here as well would deadlock, since
    // calls() locks it and it is not recursive.
    for (const CheckedCall& call : calls())
        if (!call.made)
            failed.append(call);
    return failed;
}

void CheckedCallRecorder::clear()
{
    QMutexLocker lock(&recorders().mutex);
    m_calls.clear();
}

void CheckedCallRecorder::record(const CheckedCall& call)
{
    // A recorder that went away after noteCall() read the counter is no longer in the list, so
    // nothing touches it.
    QMutexLocker lock(&recorders().mutex);
    for (CheckedCallRecorder* recorder : qAsConst(recorders().live))
        recorder->m_calls.append(call);
}

QMetaObject::Connection checkedConnect(const CallSite& site, const QObject* sender, const char* signal,
    const QObject* receiver, const char* method, Qt::ConnectionType type)
{
    QMetaObject::Connection connection = QObject::connect(sender, signal, receiver, method, type);
    // An invalid connection counts as failed; that includes a duplicate requested with
    // Qt::UniqueConnection.
    if (!noteCall(
            site, CheckedCall::Connect, sender, signal, receiver, method, static_cast<bool>(connection)))
        assertFailed("CHECKED_CONNECT failed", site.function, site.file, site.line);
    return connection;
}

bool checkedDisconnect(const CallSite& site, const QObject* sender, const char* signal,
    const QObject* receiver, const char* method)
{
    // Disconnecting something that was not connected returns false from Qt and so counts as a
    // failure too.
    if (!noteCall(site, CheckedCall::Disconnect, sender, signal, receiver, method,
            QObject::disconnect(sender, signal, receiver, method)))
        assertFailed("CHECKED_DISCONNECT failed", site.function, site.file, site.line);
    return true;
}

} // namespace tq
