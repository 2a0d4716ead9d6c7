#pragma once
// Connections made by signature text are resolved only at run time; one that Qt refuses is a
// programming error. These helpers stop the process with the function, the text
// "CHECKED_CONNECT failed" (or "CHECKED_DISCONNECT failed"), the file and the line, and tell
// any live CheckedCallRecorder what was asked and what Qt answered.
#include <QByteArray>
#include <QMetaObject>
#include <QString>
#include <QVector>

#include "tq_assert.h"

namespace tq
{

/// Where a checked call stands in the code.
struct CallSite {
    const char* function;
    const char* file;
    int line;
};

/// One checked connect or disconnect as it was made.
struct CheckedCall {
    enum Kind { Connect, Disconnect };
    QString function;
    QString file;
    int line = 0;
    Kind kind = Connect;
    QString sender; // the sender's object name at the time of the call
    QByteArray signal; // as written, with its code digit ("2toggled(bool)")
    QString receiver;
    QByteArray method; // as written ("1setDisabled(bool)")
    bool made = false; // what Qt answered
};

/// Keeps every checked call of the process, from any thread, while it lives. Nothing is kept
/// when no recorder lives, so the slots that reconnect on every slider step cost no memory.
/// A failed call stays fatal unless a live recorder was made with OnFailure::Record: then it
/// is only recorded, so that one run of a whole build-up lists every unresolved signature.
class CheckedCallRecorder
{
public:
    enum class OnFailure { Abort, Record };

    explicit CheckedCallRecorder(OnFailure onFailure = OnFailure::Abort);
    ~CheckedCallRecorder();
    CheckedCallRecorder(const CheckedCallRecorder&) = delete;
    CheckedCallRecorder& operator=(const CheckedCallRecorder&) = delete;

    QVector<CheckedCall> calls() const;
    /// The calls that Qt refused.
    QVector<CheckedCall> failures() const;
    void clear();

    /// Called by the helpers below.
    static void record(const CheckedCall& call);

private:
    QVector<CheckedCall> m_calls; // guarded by the registry's lock
    OnFailure m_onFailure;
};

QMetaObject::Connection checkedConnect(const CallSite& site, const QObject* sender, const char* signal,
    const QObject* receiver, const char* method, Qt::ConnectionType type = Qt::AutoConnection);
bool checkedDisconnect(const CallSite& site, const QObject* sender, const char* signal,
    const QObject* receiver, const char* method);

} // namespace tq

#define TQ_CALL_SITE (::tq::CallSite { __PRETTY_FUNCTION__, __FILE__, __LINE__ })

/// CHECKED_CONNECT(sender, SIGNAL(...), receiver, SLOT(...) [, type])
#define CHECKED_CONNECT(...) ::tq::checkedConnect(TQ_CALL_SITE, __VA_ARGS__)
/// CHECKED_DISCONNECT(sender, SIGNAL(...), receiver, SLOT(...))
#define CHECKED_DISCONNECT(...) ::tq::checkedDisconnect(TQ_CALL_SITE, __VA_ARGS__)
