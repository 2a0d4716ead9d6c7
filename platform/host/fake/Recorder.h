#pragma once
#include <QHash>
#include <QMutex>
#include <QString>
#include <QVariant>
#include <QVector>
#include <QWaitCondition>
#include <QtGlobal>
#include <type_traits>

namespace fakehost {

// One call that a fake received: what, with which arguments, on which thread, and where it
// stands among the calls of every recorder of the process (so a test can tell which of two
// fakes was called first).
struct Call
{
    QString name;
    QVariantList args;
    Qt::HANDLE thread = nullptr;
    quint64 order = 0;
};

// Thread-safe log of the calls a fake received, and the answers its getters give.
class Recorder
{
public:
    // A call that is not kept builds neither its name nor its argument list: the plug-in's
    // receiver and socket threads call some fakes for every block, and what a fake allocates
    // there would be counted as theirs.
    template <typename Name, typename... Args>
    void record(const Name& name, const Args&... args)
    {
        if (!keeping()) {
            pass();
            return;
        }
        add(QString(name), QVariantList{toVariant(args)...});
    }
    void add(const QString& name, const QVariantList& args);
    // The order number the next call of any recorder will get.
    static quint64 nextOrder();
    // Whether every recorder keeps the calls it gets (on from the start). A soak turns it off:
    // an hour of calls kept would be the very memory growth it looks for. Calls still take
    // their order numbers and wake whoever waits.
    static void setKeeping(bool keep);
    static bool keeping();

    int count(const QString& name) const;
    QVector<Call> calls(const QString& name) const;
    QVector<Call> all() const;
    // The last call of that name; an empty Call when there was none.
    Call last(const QString& name) const;
    void clear();
    // Waits until at least n calls of that name arrived; false after timeoutMs.
    bool waitFor(const QString& name, int n, int timeoutMs) const;

    void setResult(const QString& name, const QVariant& value);
    template <typename T>
    T result(const QString& name) const
    {
        QMutexLocker lock(&m_mutex);
        return m_results.value(name).template value<T>();
    }
    void setPointer(const QString& name, void* p);
    template <typename T>
    T* pointer(const QString& name) const
    {
        QMutexLocker lock(&m_mutex);
        return static_cast<T*>(m_pointers.value(name, nullptr));
    }

private:
    // A call not kept: its order number and the wake-up, nothing more.
    void pass();
    template <typename T>
    static QVariant toVariant(const T& v)
    {
        if constexpr (std::is_pointer<T>::value)
            return QVariant::fromValue(reinterpret_cast<quintptr>(v));
        else if constexpr (std::is_enum<T>::value)
            return QVariant::fromValue(static_cast<qint64>(v));
        else
            return QVariant::fromValue(v);
    }

    mutable QMutex m_mutex;
    mutable QWaitCondition m_changed;
    QVector<Call> m_calls;
    QHash<QString, QVariant> m_results;
    QHash<QString, void*> m_pointers;
};

} // namespace fakehost
