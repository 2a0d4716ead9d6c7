// Linked into every test of the ThreadSanitizer build (cmake/ZvHelpers.cmake). Qt is not
// built with ThreadSanitizer, so the ordering that Qt's own code gives between threads is
// invisible to it: a QMutex's fast path is an atomic operation inside Qt, the event queue is
// guarded by such a mutex, and a QThread tells wait() that it has finished through one. Each
// would make ThreadSanitizer report accesses that are in fact ordered. These hooks tell it
// about exactly those orderings, and no other:
// - a signal (QThread::finished among them) releases its sender when it is emitted, when it
//   allocates a queued connection's event, before and after each slot it calls directly by
//   name, and when it has been handled; a queued call of a function releases its receiver
//   before and after it is posted;
// - a queued call of a function (QMetaObject::invokeMethod) has its event made and released
//   before it is posted;
// - a queued call acquires its sender (or, for a call without one, its receiver) just before
//   it is delivered. Qt copies a queued signal's arguments into its event after allocating it:
//   when the event is the last one that an emission still in progress on another thread
//   allocated, the delivery first waits, bounded, for that emission's next release. A blocking
//   queued call is delivered by the hooks, which then release the emitting thread; it acquires
//   that when it goes on in the emission;
// - the storage of a thread's queue of posted events is Qt's, QThread::wait() acquires the
//   thread when it reports the end (up to the thread's very last wake-up of its waiters), and
//   QThread::quit() and exit() write to the thread's wake-up descriptor unchecked;
// - implicitly shared data that Qt frees after dropping the last reference unseen (a queued
//   call's QByteArray or QString argument on the receiving thread, a datagram's bytes inside
//   Qt's network library) acquires the reference count's releases first;
// - the internals of Qt's contended read-write locks are made before any other thread starts;
// - a QMutex acquires when locked and releases when unlocked (QMutexLocker and a contended
//   lock go through Qt's library), a QWaitCondition's wait releases and acquires its mutex,
//   and a QSemaphore's release is acquired by the acquire that takes it.
// Data shared without any of these stays unordered and is reported.
#if defined(__SANITIZE_THREAD__)

#include <QCoreApplication>
#include <QMutex>
#include <QReadWriteLock>
#include <QSemaphore>
#include <QThread>
#include <QWaitCondition>
#include <QtCore/private/qobject_p.h>
#include <QtCore/private/qthread_p.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <dlfcn.h>
#include <thread>

extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*mallocHook)(const volatile void*, size_t), void (*freeHook)(const volatile void*));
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

// The emissions in progress. A queued connection's event is allocated inside the emission and
// then filled by Qt's own code (the arguments copied, by our code for our own types) before
// it is posted; the emission releases its sender at the allocation of each such event, before
// and after each slot Qt calls by name, and at its end. The event allocated last is ordered
// only once the emission has released again: a delivery that is handed that event waits,
// bounded, for that release. Only relaxed atomics here: anything that ThreadSanitizer took for
// synchronisation would order what the hooks must leave unordered.
struct Emission
{
    std::atomic<const void*> thread{nullptr}; // the emitting thread; null: free
    std::atomic<const QObject*> sender{nullptr};
    std::atomic<const void*> unreleased{nullptr}; // the event allocated since the last release
};

constexpr std::size_t kBuckets = 64;
constexpr std::size_t kWays = 8; // emissions of senders of one bucket in progress at once
Emission g_emissions[kBuckets][kWays];

Emission* bucketOf(const QObject* sender)
{
    const auto bits = reinterpret_cast<std::uintptr_t>(sender);
    return g_emissions[(bits >> 4 ^ bits >> 10) % kBuckets];
}

// This thread's emissions, innermost last (a slot called directly may emit in turn).
struct Emitting
{
    static constexpr int kDepth = 32;
    const QObject* sender[kDepth] = {};
    Emission* record[kDepth] = {};
    int depth = 0;
};
thread_local Emitting t_emitting;

const void* thisThread()
{
    return &t_emitting;
}

// Released by the thread that delivered a blocking queued call this thread made, acquired by
// this thread when it goes on in the emission: the slot's work, and its reads of the arguments
// on this thread's stack, come before.
void* blockingReturnOf(const void* thread)
{
    return const_cast<char*>(static_cast<const char*>(thread)) + 1;
}

void emissionBegins(const QObject* sender)
{
    Emitting& mine = t_emitting;
    Emission* taken = nullptr;
    Emission* bucket = bucketOf(sender);
    for (std::size_t way = 0; way < kWays && !taken; ++way) {
        const void* none = nullptr;
        if (bucket[way].thread.compare_exchange_strong(none, thisThread(), std::memory_order_relaxed)) {
            taken = &bucket[way];
            taken->sender.store(sender, std::memory_order_relaxed);
        }
    }
    // Past the depth or with a full bucket the emission goes unrecorded: a delivery then does
    // not wait for it.
    if (mine.depth < Emitting::kDepth) {
        mine.sender[mine.depth] = sender;
        mine.record[mine.depth] = taken;
    } else if (taken) {
        taken->sender.store(nullptr, std::memory_order_relaxed);
        taken->thread.store(nullptr, std::memory_order_relaxed);
    }
    ++mine.depth;
}

// The innermost emission releases its sender; the event it allocated last (if any) is then
// ordered, and the one just allocated (if any) is not yet.
void innermostReleases(const void* allocatedEvent)
{
    const Emitting& mine = t_emitting;
    if (mine.depth == 0 || mine.depth > Emitting::kDepth)
        return;
    __tsan_release(const_cast<QObject*>(mine.sender[mine.depth - 1]));
    if (Emission* record = mine.record[mine.depth - 1])
        record->unreleased.store(allocatedEvent, std::memory_order_relaxed);
}

void emissionEnds()
{
    Emitting& mine = t_emitting;
    if (mine.depth == 0)
        return; // began before the hooks were registered
    --mine.depth;
    if (mine.depth >= Emitting::kDepth)
        return;
    if (Emission* record = mine.record[mine.depth]) {
        record->unreleased.store(nullptr, std::memory_order_relaxed);
        record->sender.store(nullptr, std::memory_order_relaxed);
        record->thread.store(nullptr, std::memory_order_relaxed);
    }
}

// The emission on another thread that allocated this event and has not released it since.
Emission* unreleasedBy(const QObject* sender, const QEvent* event)
{
    Emission* bucket = bucketOf(sender);
    for (std::size_t way = 0; way < kWays; ++way) {
        Emission& e = bucket[way];
        if (e.unreleased.load(std::memory_order_relaxed) == event
            && e.sender.load(std::memory_order_relaxed) == sender
            && e.thread.load(std::memory_order_relaxed) != thisThread())
            return &e;
    }
    return nullptr;
}

// How long a delivery waits for that release. An emission can stay longer: a functor slot
// called directly after the queued connection that runs for the thread's life or waits for
// the receiving thread; the event is then delivered unordered.
constexpr auto kEmissionWait = std::chrono::seconds(1);

void awaitRelease(const Emission& emission, const QEvent* event)
{
    const auto deadline = std::chrono::steady_clock::now() + kEmissionWait;
    while (emission.unreleased.load(std::memory_order_relaxed) == event
        && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
}

// A blocking queued call's event carries the semaphore its emitting thread waits on inside the
// emission: that emission releases nothing more before the call has been delivered. Qt keeps
// the semaphore private, last in the event; its place is read through a copy of the layout.
struct MetaCallLayout : QEvent
{
    int signalId;
    const QObject* sender;
    QSemaphore* semaphore;
};
static_assert(sizeof(MetaCallLayout) == sizeof(QAbstractMetaCallEvent), "Qt's queued call event changed its layout");

bool blocksItsEmitter(const QAbstractMetaCallEvent* event)
{
    const auto* layout = reinterpret_cast<const MetaCallLayout*>(event);
    return layout->sender == event->sender() && layout->semaphore != nullptr;
}

// A queued signal's copies of its arguments. An implicitly shared one (a QByteArray, a QString)
// shares its data with the emitting thread's copies; the receiving thread drops its reference
// inside Qt when the event goes, unseen, and the thread that drops the last one frees the data
// after an atomic decrement that ThreadSanitizer sees. The receiving thread releases at that
// reference count once the slot has run, which that decrement then acquires. Qt keeps the
// count of arguments private; it is read through a copy of the layout.
struct MetaCallArgumentsLayout : MetaCallLayout
{
    void* slotObject;
    void** args;
    void* callFunction;
    int nargs;
    ushort methodOffset;
    ushort methodRelative;
    char prealloc[3 * (sizeof(void*) + sizeof(int))];
};
static_assert(sizeof(MetaCallArgumentsLayout) == sizeof(QMetaCallEvent), "Qt's queued call event changed its layout");

// The shared data of the arguments of the queued call this thread has just delivered. Qt
// destroys the event right after the delivery, inside its own library: when the receiving
// thread holds the last reference, Qt decrements the count unseen and frees the data. The free
// acquires the count's releases (the emitting thread's decrement, seen), as that decrement
// would; a free of anything else acquires nothing. The list is emptied at the next delivery on
// this thread, by which time Qt has destroyed the event.
struct LastReferences
{
    static constexpr int kMost = 8; // more arguments than any queued signal of ours carries
    const void* data[kMost] = {};
    int count = 0;
};
thread_local LastReferences t_lastReferences;

template <typename Shared>
void releaseReferenceOf(void* argument)
{
    QArrayData* data = static_cast<Shared*>(argument)->data_ptr();
    __tsan_release(&data->ref);
    LastReferences& mine = t_lastReferences;
    if (mine.count < LastReferences::kMost)
        mine.data[mine.count++] = data;
}

bool sharesArguments(QMetaCallEvent* event)
{
    const auto* layout = reinterpret_cast<const MetaCallArgumentsLayout*>(event);
    const int* types = event->types();
    for (int i = 1; i < layout->nargs; ++i)
        if (types[i] == QMetaType::QByteArray || types[i] == QMetaType::QString)
            return true;
    return false;
}

void releaseSharedArguments(QMetaCallEvent* event)
{
    const auto* layout = reinterpret_cast<const MetaCallArgumentsLayout*>(event);
    const int* types = event->types();
    void** args = event->args();
    for (int i = 1; i < layout->nargs; ++i) {
        if (types[i] == QMetaType::QByteArray)
            releaseReferenceOf<QByteArray>(args[i]);
        else if (types[i] == QMetaType::QString)
            releaseReferenceOf<QString>(args[i]);
    }
}

// Released when the signal begins and again when it has been handled: a queued connection's
// event (and the copy of the arguments it carries) is made in between.
void signalBegins(QObject* sender, int index, void** argv)
{
    __tsan_release(sender);
    emissionBegins(sender);
    if (QSignalSpyCallbackSet* other = chained(); other && other->signal_begin_callback)
        other->signal_begin_callback(sender, index, argv);
}

void signalEnds(QObject* sender, int index)
{
    __tsan_acquire(blockingReturnOf(thisThread()));
    __tsan_release(sender);
    emissionEnds();
    if (QSignalSpyCallbackSet* other = chained(); other && other->signal_end_callback)
        other->signal_end_callback(sender, index);
}

// Qt tells the slots it calls by name (not functors) to these two, on the emitting thread
// inside the innermost emission: the events made by queued connections before the slot (or
// before its return) are released there, without waiting for the whole emission.
void slotBegins(QObject* receiver, int index, void** argv)
{
    __tsan_acquire(blockingReturnOf(thisThread()));
    innermostReleases(nullptr);
    if (QSignalSpyCallbackSet* other = chained(); other && other->slot_begin_callback)
        other->slot_begin_callback(receiver, index, argv);
}

void slotEnds(QObject* receiver, int index)
{
    innermostReleases(nullptr);
    if (QSignalSpyCallbackSet* other = chained(); other && other->slot_end_callback)
        other->slot_end_callback(receiver, index);
}

QSignalSpyCallbackSet g_callbacks{signalBegins, slotBegins, signalEnds, slotEnds};

// Every allocation the size of a queued call's event, inside an emission: most likely that
// event, which Qt's own code then fills (unseen) and posts.
void allocated(const volatile void* memory, size_t size)
{
    if (size == sizeof(QMetaCallEvent))
        innermostReleases(const_cast<const void*>(memory));
}

void freed(const volatile void* memory)
{
    LastReferences& mine = t_lastReferences;
    for (int i = 0; i < mine.count; ++i) {
        if (mine.data[i] == const_cast<const void*>(memory)) {
            __tsan_acquire(const_cast<void*>(mine.data[i])); // the count, first in the data
            mine.data[i] = mine.data[--mine.count];
            return;
        }
    }
}

// A thread's queue of posted events is Qt's own vector, grown by the posting threads and
// compacted by the owning one under the queue's QMutex; its storage, the vector's header with
// it, is made known as such whenever it has moved.
void queueStorageIsQts(QThreadData* thread)
{
    static_assert(sizeof(void*) == sizeof(QVector<QPostEvent>), "QVector holds one pointer");
    thread_local const void* known = nullptr;
    thread_local size_t knownSize = 0;
    // Read where the storage is before it is known as Qt's.
    AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
    const QPostEventList& queue = thread->postEventList;
    const auto* header = *reinterpret_cast<const QArrayData* const*>(static_cast<const QVector<QPostEvent>*>(&queue));
    const auto* elements = reinterpret_cast<const char*>(queue.constData());
    const size_t size = size_t(elements - reinterpret_cast<const char*>(header)) + size_t(queue.capacity()) * sizeof(QPostEvent);
    AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
    if (header != known || size != knownSize) {
        known = header;
        knownSize = size;
        AnnotateBenignRaceSized(__FILE__, __LINE__, header, size, "Qt's queue of posted events");
    }
}

QThreadData* threadOf(QObject* receiver)
{
    return QObjectPrivate::get(receiver)->threadData.loadRelaxed();
}

// The first delivery on a thread gives its queue room for a burst of posted events, taken by
// the owning thread itself: a posting thread that grew the storage (an allocation ThreadSanitizer
// sees) while the owner compacts it (a move it sees) then stays an exception.
void roomForPostedEvents(QThreadData* thread)
{
    constexpr int kRoom = 4096;
    thread_local bool given = false;
    if (given || thread->threadId.loadRelaxed() != static_cast<void*>(QThread::currentThreadId()))
        return;
    given = true;
    QPostEventList& queue = thread->postEventList;
    QMutexLocker locker(&queue.mutex);
    queueStorageIsQts(thread); // the storage as the posting threads left it, freed here
    if (queue.capacity() < kRoom)
        queue.reserve(kRoom);
    queueStorageIsQts(thread);
}

// After this thread posted to the receiver's thread.
void queueMayHaveGrown(QObject* receiver)
{
    AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
    if (QThreadData* thread = threadOf(receiver))
        queueStorageIsQts(thread);
    AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
}

// Set while the hooks deliver a blocking queued call themselves.
thread_local const QEvent* t_delivering = nullptr;

bool eventDelivered(void** data)
{
    auto* receiver = static_cast<QObject*>(data[0]);
    auto* event = static_cast<QEvent*>(data[1]);
    if (event && event == t_delivering)
        return false; // ordered already: delivered as usual
    t_lastReferences.count = 0; // the previous delivery's event is gone
    // The event was made by the posting thread; which ordering it carries is read before
    // that ordering is known, so the read itself is not checked.
    AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
    const bool call = event && event->type() == QEvent::MetaCall;
    const auto* callEvent = call ? static_cast<QAbstractMetaCallEvent*>(event) : nullptr;
    const QObject* sender = call ? callEvent->sender() : nullptr;
    const bool blocking = call && blocksItsEmitter(callEvent);
    QThreadData* thread = receiver ? threadOf(receiver) : nullptr;
    if (thread)
        queueStorageIsQts(thread);
    AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
    if (!call)
        return false;
    if (thread)
        roomForPostedEvents(thread);
    const Emission* emitter = sender ? unreleasedBy(sender, event) : nullptr;
    if (emitter && !blocking)
        awaitRelease(*emitter, event);
    __tsan_acquire(const_cast<QObject*>(sender ? sender : receiver));
    // What the slot did is released once it has run: for that the hooks deliver the call
    // themselves (the nested delivery passes through here as delivered already).
    const bool blocked = blocking && emitter;
    AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
    auto* copies = blocking ? nullptr : dynamic_cast<QMetaCallEvent*>(event);
    const bool shared = copies && sharesArguments(copies);
    AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
    if (!blocked && !shared)
        return false; // delivered as usual
    // A blocking call's emitting thread goes on once Qt destroys the event, after this
    // delivery returns and before anything else of ours runs.
    const void* emittingThread = blocked ? emitter->thread.load(std::memory_order_relaxed) : nullptr;
    t_delivering = event;
    *static_cast<bool*>(data[2]) = QCoreApplication::sendEvent(receiver, event);
    t_delivering = nullptr;
    if (blocked)
        __tsan_release(blockingReturnOf(emittingThread));
    if (shared)
        releaseSharedArguments(copies);
    return true; // delivered
}

// A non-recursive QReadWriteLock that is contended takes its internals (a mutex and two wait
// conditions) from a free list that Qt fills in blocks and hands between threads by its own
// atomics: a set that one thread made is used next by another, unordered (the meta-type
// registry's lock, at two threads' first registrations at once). One contended lock here, on
// the main thread before any other starts, makes Qt fill the first block (sixteen sets) now;
// a thread's creation then orders their making before any use. Only more than sixteen locks
// contended at once would make Qt fill the next block on another thread.
void fillReadWriteLocksFreeList()
{
    QReadWriteLock lock;
    lock.lockForWrite();
    const bool readToo = lock.tryLockForRead(1); // contended: takes a set, for a millisecond
    Q_ASSERT(!readToo);
    Q_UNUSED(readToo);
    lock.unlock();
}

struct Install
{
    Install()
    {
        fillReadWriteLocksFreeList();
        qt_register_signal_spy_callbacks(nullptr);
        QInternal::registerCallback(QInternal::EventNotifyCallback, eventDelivered);
        __sanitizer_install_malloc_and_free_hooks(allocated, freed);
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

namespace {

// A thread's very last steps are Qt's: after QThread::finished it deletes its event dispatcher
// (closing the dispatcher's wake-up descriptor) and wakes the waiters on the QThread's "done"
// condition, all before it unlocks the QThread's own QMutex, which wait() then locks to see
// the thread finished and return, possibly at once, without waiting on the condition. That
// condition wraps a pthread mutex, the first member of its private part, which Qt locks and
// unlocks around the wake-up: ThreadSanitizer sees that unlock as a release, and wait()
// acquires it, so the thread's end up to that point comes before whatever follows wait()
// (the QThread's destruction with its condition among it).
void acquireThreadsEnd(QThread* thread)
{
    __tsan_acquire(thread); // QThread::finished, released when emitted
    auto* d = static_cast<QThreadPrivate*>(QObjectPrivate::get(thread));
    void* conditionsMutex = *reinterpret_cast<void* const*>(&d->thread_done);
    __tsan_acquire(conditionsMutex);
}

} // namespace

bool QThread::wait(QDeadlineTimer deadline)
{
    using Wait = bool (*)(QThread*, QDeadlineTimer);
    static const Wait real = realQt<Wait>("_ZN7QThread4waitE14QDeadlineTimer");
    const bool ended = real(this, deadline);
    if (ended)
        acquireThreadsEnd(this);
    return ended;
}

bool QThread::wait(unsigned long time)
{
    using Wait = bool (*)(QThread*, unsigned long);
    static const Wait real = realQt<Wait>("_ZN7QThread4waitEm");
    const bool ended = real(this, time);
    if (ended)
        acquireThreadsEnd(this);
    return ended;
}

// Quitting a thread's event loop wakes its event dispatcher by writing to the dispatcher's
// wake-up descriptor, which that thread made when it started and closes when it ends; Qt
// orders the descriptor's life by its own, unseen, means. Qt's code inside touches nothing
// ThreadSanitizer sees but that write, which is not checked.
void QThread::exit(int returnCode)
{
    using Exit = void (*)(QThread*, int);
    static const Exit real = realQt<Exit>("_ZN7QThread4exitEi");
    AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
    real(this, returnCode);
    AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
}

void QThread::quit()
{
    using Quit = void (*)(QThread*);
    static const Quit real = realQt<Quit>("_ZN7QThread4quitEv");
    AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
    real(this);
    AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
}

// Implicitly shared data (a QByteArray's, a QString's) is freed by the holder that drops the
// last reference, after an atomic decrement of the count at the start of the data. Our code's
// decrements are seen, with their release; Qt's other libraries decrement unseen (the bytes of
// a received datagram, whose last reference QNetworkDatagram drops) and come here through this
// one entry of Qt's to free: the free acquires the count's releases as that decrement would.
void QArrayData::deallocate(QArrayData* data, size_t objectSize, size_t alignment) noexcept
{
    using Deallocate = void (*)(QArrayData*, size_t, size_t);
    static const Deallocate real = realQt<Deallocate>("_ZN10QArrayData10deallocateEPS_mm");
    if (data)
        __tsan_acquire(&data->ref);
    real(data, objectSize, alignment);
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
        queueMayHaveGrown(object);
        return true;
    }
    __tsan_release(object);
    const bool invoked = real(object, slot, type, ret);
    __tsan_release(object); // after the queued call's event was made
    if (object)
        queueMayHaveGrown(object);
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
