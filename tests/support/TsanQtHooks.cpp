// Linked into every test of the ThreadSanitizer build (cmake/ZvHelpers.cmake). Qt is not
// built with ThreadSanitizer, so the ordering that Qt's own code gives between threads is
// invisible to it: a QMutex's fast path is an atomic operation inside Qt, the event queue is
// guarded by such a mutex, and a QThread tells wait() that it has finished through one. Each
// would make ThreadSanitizer report accesses that are in fact ordered. These hooks tell it
// about exactly those orderings, and no other:
// - a signal (QThread::finished among them) releases its sender when it is emitted and when
//   it has been handled, and a queued call its receiver before and after it is posted;
// - a queued call acquires its sender (or, for a call without one, its receiver) just before
//   it is delivered, the storage of the queue itself is Qt's, and QThread::wait() acquires
//   the thread when it reports the end.
// Data shared without any of these stays unordered and is reported.
#if defined(__SANITIZE_THREAD__)

#include <QThread>
#include <QtCore/private/qobject_p.h>
#include <QtCore/private/qthread_p.h>

#include <dlfcn.h>

extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
extern "C" void AnnotateBenignRaceSized(const char* file, int line, const volatile void* mem, size_t size,
    const char* description);

namespace {

template <typename Fn>
Fn realQt(const char* symbol)
{
    // The next definition after this executable's: the one in libQt5Core.
    return reinterpret_cast<Fn>(dlvsym(RTLD_NEXT, symbol, "Qt_5"));
}

// Released when the signal begins and again when it has been handled: a queued connection's
// event (and the copy of the arguments it carries) is made in between.
void signalBegins(QObject* sender, int, void**)
{
    __tsan_release(sender);
}

void signalEnds(QObject* sender, int)
{
    __tsan_release(sender);
}

// A thread's queue of posted events is Qt's own vector, grown by the posting threads and
// compacted by the owning one under the queue's QMutex; its storage is made known as such
// whenever it has moved.
void queueStorageIsQts(QObject* receiver)
{
    thread_local const void* known = nullptr;
    thread_local size_t knownSize = 0;
    QThreadData* thread = QObjectPrivate::get(receiver)->threadData.loadRelaxed();
    if (!thread)
        return;
    const QPostEventList& queue = thread->postEventList;
    const void* storage = queue.constData();
    const size_t size = size_t(queue.capacity()) * sizeof(QPostEvent);
    if (storage != known || size != knownSize) {
        known = storage;
        knownSize = size;
        AnnotateBenignRaceSized(__FILE__, __LINE__, storage, size, "Qt's queue of posted events");
    }
}

bool eventDelivered(void** data)
{
    auto* receiver = static_cast<QObject*>(data[0]);
    auto* event = static_cast<QEvent*>(data[1]);
    // The event was made by the posting thread; which ordering it carries is read before
    // that ordering is known, so the read itself is not checked.
    AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
    const bool call = event && event->type() == QEvent::MetaCall;
    const QObject* sender = call ? static_cast<QAbstractMetaCallEvent*>(event)->sender() : nullptr;
    if (receiver)
        queueStorageIsQts(receiver);
    AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
    if (call)
        __tsan_acquire(const_cast<QObject*>(sender ? sender : receiver));
    return false; // not consumed: delivered as usual
}

struct Install
{
    Install()
    {
        static QSignalSpyCallbackSet callbacks{signalBegins, nullptr, signalEnds, nullptr};
        qt_register_signal_spy_callbacks(&callbacks);
        QInternal::registerCallback(QInternal::EventNotifyCallback, eventDelivered);
    }
} install;

} // namespace

bool QThread::wait(QDeadlineTimer deadline)
{
    using Wait = bool (*)(QThread*, QDeadlineTimer);
    static const Wait real = realQt<Wait>("_ZN7QThread4waitE14QDeadlineTimer");
    const bool ended = real(this, deadline);
    if (ended)
        __tsan_acquire(this);
    return ended;
}

bool QThread::wait(unsigned long time)
{
    using Wait = bool (*)(QThread*, unsigned long);
    static const Wait real = realQt<Wait>("_ZN7QThread4waitEm");
    const bool ended = real(this, time);
    if (ended)
        __tsan_acquire(this);
    return ended;
}

bool QMetaObject::invokeMethodImpl(QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type, void* ret)
{
    using Invoke = bool (*)(QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType, void*);
    static const Invoke real = realQt<Invoke>("_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
    __tsan_release(object);
    const bool invoked = real(object, slot, type, ret);
    __tsan_release(object); // after the queued call's event was made
    if (object) {
        AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
        queueStorageIsQts(object); // the queue may have grown on this thread
        AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
    }
    return invoked;
}

#endif
