// Linked into every test of the ThreadSanitizer build (cmake/ZvHelpers.cmake). Qt is not
// built with ThreadSanitizer, so the ordering that Qt's own code gives between threads is
// invisible to it: a QMutex's fast path is an atomic operation inside Qt, the event queue is
// guarded by such a mutex, and a QThread tells wait() that it has finished through one. Each
// would make ThreadSanitizer report accesses that are in fact ordered. These hooks tell it
// about exactly those orderings, and no other:
// - a signal (QThread::finished among them) releases its sender when it is emitted and when
//   it has been handled, and a queued call its receiver before and after it is posted;
// - a queued call of a function (QMetaObject::invokeMethod) has its event made and released
//   before it is posted;
// - a queued call acquires its sender (or, for a call without one, its receiver) just before
//   it is delivered, the storage of the queue itself is Qt's, and QThread::wait() acquires
//   the thread when it reports the end;
// - a QMutex acquires when locked and releases when unlocked (QMutexLocker and a contended
//   lock go through Qt's library), a QWaitCondition's wait releases and acquires its mutex,
//   and a QSemaphore's release is acquired by the acquire that takes it.
// Data shared without any of these stays unordered and is reported.
#if defined(__SANITIZE_THREAD__)

#include <QCoreApplication>
#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QWaitCondition>
#include <QtCore/private/qobject_p.h>
#include <QtCore/private/qthread_p.h>

#include <atomic>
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

// The callbacks someone else registered with Qt (Qt Test's signal dumper registers its own
// while the test functions run, and none when they have ended): ours stay registered and call
// theirs, so the ordering below also holds in a test object's destructor, after qExec().
std::atomic<QSignalSpyCallbackSet*> g_chained{nullptr};

QSignalSpyCallbackSet* chained()
{
    return g_chained.load(std::memory_order_acquire);
}

// Released when the signal begins and again when it has been handled: a queued connection's
// event (and the copy of the arguments it carries) is made in between.
void signalBegins(QObject* sender, int index, void** argv)
{
    __tsan_release(sender);
    if (QSignalSpyCallbackSet* other = chained(); other && other->signal_begin_callback)
        other->signal_begin_callback(sender, index, argv);
}

void signalEnds(QObject* sender, int index)
{
    __tsan_release(sender);
    if (QSignalSpyCallbackSet* other = chained(); other && other->signal_end_callback)
        other->signal_end_callback(sender, index);
}

void slotBegins(QObject* receiver, int index, void** argv)
{
    if (QSignalSpyCallbackSet* other = chained(); other && other->slot_begin_callback)
        other->slot_begin_callback(receiver, index, argv);
}

void slotEnds(QObject* receiver, int index)
{
    if (QSignalSpyCallbackSet* other = chained(); other && other->slot_end_callback)
        other->slot_end_callback(receiver, index);
}

QSignalSpyCallbackSet g_callbacks{signalBegins, slotBegins, signalEnds, slotEnds};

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
        qt_register_signal_spy_callbacks(nullptr);
        QInternal::registerCallback(QInternal::EventNotifyCallback, eventDelivered);
    }
} install;

} // namespace

// Qt Test's signal dumper registers its callbacks when the test functions begin and clears them
// when they end (through this one entry of Qt's); ours would be gone with them.
void qt_register_signal_spy_callbacks(QSignalSpyCallbackSet* callbacks)
{
    using Register = void (*)(QSignalSpyCallbackSet*);
    static const Register real = realQt<Register>("_Z32qt_register_signal_spy_callbacksP21QSignalSpyCallbackSet");
    g_chained.store(callbacks == &g_callbacks ? nullptr : callbacks, std::memory_order_release);
    real(&g_callbacks);
}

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
    if (object && slot && !ret
        && (type == Qt::QueuedConnection
            || (type == Qt::AutoConnection && object->thread() != QThread::currentThread()))) {
        // Qt's own queued path makes the event after anything this hook can release, and the
        // receiving thread may deliver and free it before Qt returns here; so the event is
        // made here, as Qt makes it (it takes its own reference to the function), and
        // released before it is posted.
        auto* event = new QMetaCallEvent(slot, nullptr, -1, 1);
        slot->destroyIfLastRef();
        __tsan_release(object);
        QCoreApplication::postEvent(object, event);
        AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
        queueStorageIsQts(object); // the queue may have grown on this thread
        AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
        return true;
    }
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

// Qt's mutexes, wait conditions and semaphores, as our code calls them: each forwards to Qt
// and tells ThreadSanitizer the ordering it gives, keyed by the object's address (the address
// the inline fast paths of QBasicMutex use as well). Qt's own calls inside its library do not
// pass through here, and are left to the suppressions.
void QMutex::lock() QT_MUTEX_LOCK_NOEXCEPT
{
    using Lock = void (*)(QMutex*);
    static const Lock real = realQt<Lock>("_ZN6QMutex4lockEv");
    real(this);
    __tsan_acquire(this);
}

bool QMutex::tryLock(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    using TryLock = bool (*)(QMutex*, int);
    static const TryLock real = realQt<TryLock>("_ZN6QMutex7tryLockEi");
    const bool locked = real(this, timeout);
    if (locked)
        __tsan_acquire(this);
    return locked;
}

void QMutex::unlock() noexcept
{
    using Unlock = void (*)(QMutex*);
    static const Unlock real = realQt<Unlock>("_ZN6QMutex6unlockEv");
    __tsan_release(this);
    real(this);
}

void QBasicMutex::lockInternal() QT_MUTEX_LOCK_NOEXCEPT
{
    using Lock = void (*)(QBasicMutex*);
    static const Lock real = realQt<Lock>("_ZN11QBasicMutex12lockInternalEv");
    real(this);
    __tsan_acquire(this);
}

bool QBasicMutex::lockInternal(int timeout) QT_MUTEX_LOCK_NOEXCEPT
{
    using Lock = bool (*)(QBasicMutex*, int);
    static const Lock real = realQt<Lock>("_ZN11QBasicMutex12lockInternalEi");
    const bool locked = real(this, timeout);
    if (locked)
        __tsan_acquire(this);
    return locked;
}

void QBasicMutex::unlockInternal() noexcept
{
    using Unlock = void (*)(QBasicMutex*);
    static const Unlock real = realQt<Unlock>("_ZN11QBasicMutex14unlockInternalEv");
    __tsan_release(this);
    real(this);
}

bool QWaitCondition::wait(QMutex* mutex, QDeadlineTimer deadline)
{
    using Wait = bool (*)(QWaitCondition*, QMutex*, QDeadlineTimer);
    static const Wait real = realQt<Wait>("_ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer");
    __tsan_release(mutex);
    const bool woken = real(this, mutex, deadline);
    __tsan_acquire(mutex); // locked again, woken or not
    return woken;
}

bool QWaitCondition::wait(QMutex* mutex, unsigned long time)
{
    using Wait = bool (*)(QWaitCondition*, QMutex*, unsigned long);
    static const Wait real = realQt<Wait>("_ZN14QWaitCondition4waitEP6QMutexm");
    __tsan_release(mutex);
    const bool woken = real(this, mutex, time);
    __tsan_acquire(mutex);
    return woken;
}

void QSemaphore::acquire(int n)
{
    using Acquire = void (*)(QSemaphore*, int);
    static const Acquire real = realQt<Acquire>("_ZN10QSemaphore7acquireEi");
    real(this, n);
    __tsan_acquire(this);
}

bool QSemaphore::tryAcquire(int n)
{
    using TryAcquire = bool (*)(QSemaphore*, int);
    static const TryAcquire real = realQt<TryAcquire>("_ZN10QSemaphore10tryAcquireEi");
    const bool taken = real(this, n);
    if (taken)
        __tsan_acquire(this);
    return taken;
}

bool QSemaphore::tryAcquire(int n, int timeout)
{
    using TryAcquire = bool (*)(QSemaphore*, int, int);
    static const TryAcquire real = realQt<TryAcquire>("_ZN10QSemaphore10tryAcquireEii");
    const bool taken = real(this, n, timeout);
    if (taken)
        __tsan_acquire(this);
    return taken;
}

void QSemaphore::release(int n)
{
    using Release = void (*)(QSemaphore*, int);
    static const Release real = realQt<Release>("_ZN10QSemaphore7releaseEi");
    __tsan_release(this);
    real(this, n);
}

#endif
