// Linked into every test of the ThreadSanitizer build (cmake/ZvHelpers.cmake). Qt is not
// built with ThreadSanitizer, so the ordering that Qt's own code gives between threads is
// invisible to it: a QMutex's fast path is an atomic operation inside Qt, the event queue is
// guarded by such a mutex, and a QThread tells wait() that it has finished through one. Each
// would make ThreadSanitizer report accesses that are in fact ordered. These hooks tell it
// about exactly those orderings, and no other:
// - each queued call's event is released under a key of its own (an address inside the event)
//   and acquired by its own delivery, never by another's: a queued signal's event when Qt
//   allocates it inside the emission, and again once its arguments are copied (known when Qt
//   has marked it posted, or when the emission has reached a slot called by name or its end),
//   a delivery that comes first waiting, bounded, for that; a call of a function
//   (QMetaObject::invokeMethod) and an event posted by our code before they are posted. A
//   blocking queued call is delivered by the hooks, which then release the emitting thread; it
//   acquires that when it goes on in the emission. A receiver of ours (or of Qt's libraries
//   other than its core) that goes with calls undelivered acquires each of them, as Qt
//   destroys them with it;
// - the argument types that Qt makes for a connection at its first queued emission are
//   released then and acquired when they are freed with the connection;
// - a thread's end is released under that thread's own key when the QThread emits its finish
//   on it, and QThread::wait() acquires that key when it reports the end, and the thread's
//   very last wake-up of its waiters; QThread::quit() and exit() write to the thread's wake-up
//   descriptor unchecked, and the storage of a thread's queue of posted events is Qt's;
// - implicitly shared data that Qt frees after dropping the last reference unseen (a queued
//   call's QByteArray or QString argument on the receiving thread, a datagram's bytes inside
//   Qt's network library), or grows in place once another thread has dropped its copy,
//   acquires the reference count's releases first;
// - the internals of Qt's contended read-write locks are made before any other thread starts;
// - a QMutex acquires when locked and releases when unlocked (QMutexLocker and a contended
//   lock go through Qt's library), a QWaitCondition's wait releases and acquires its mutex,
//   and a QSemaphore's release is acquired by the acquire that takes it.
// Data shared without any of these stays unordered and is reported: two emissions of one
// sender on two threads order nothing between them.
#if defined(__SANITIZE_THREAD__)

#include <QCoreApplication>
#include <QMutex>
#include <QReadWriteLock>
#include <QSemaphore>
#include <QThread>
#include <QWaitCondition>
#include <QtCore/private/qobject_p.h>
#include <QtCore/private/qthread_p.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <dlfcn.h>
#include <thread>
#include <utility>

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

// Qt's own lock and unlock of a QMutex, which ThreadSanitizer does not see (the hooks' own
// QMutex::lock() and unlock() below tell it).
void lockUnseen(QMutex* mutex)
{
    using Lock = void (*)(QMutex*);
    static const Lock real = realQt<Lock>("_ZN6QMutex4lockEv");
    real(mutex);
}

void unlockUnseen(QMutex* mutex)
{
    using Unlock = void (*)(QMutex*);
    static const Unlock real = realQt<Unlock>("_ZN6QMutex6unlockEv");
    real(mutex);
}

// The callbacks someone else registered with Qt (Qt Test's signal dumper registers its own
// while the test functions run, and none when they have ended): ours stay registered and call
// theirs, so the ordering below also holds in a test object's destructor, after qExec().
std::atomic<QSignalSpyCallbackSet*> g_chained{nullptr};

QSignalSpyCallbackSet* chained()
{
    return g_chained.load(std::memory_order_acquire);
}

// A queued call's event is the one thing that carries the emitting thread's history to the
// thread that delivers it: each event is released, under a key of its own, before it can be
// delivered, and acquired by its own delivery; two emissions of one sender, or two calls of
// one receiver, order nothing between each other's threads.
//
// The key: the second byte of the event, inside its block, so that ThreadSanitizer forgets it
// with the block. An object that merely has the size of an event and is taken for one (below)
// may hold a lock or an atomic at its start, whose own key that is; its second byte is none's.
void* eventKey(const void* event)
{
    return const_cast<char*>(static_cast<const char*>(event)) + 1;
}

// Qt makes a queued connection's event inside the emission (one allocation of that size, seen
// by the hooks), then fills it with its own code (the arguments copied, by our code for our
// own types) and posts it, all unseen. The allocation releases the event at once: what came
// before it, the emitter's arguments among it, is carried. The fill is carried once the event
// is known to be posted (Qt marks it so under its queue's lock: read at the emitting thread's
// next allocation or free), or at the next point the emission is known to be past it: a slot
// that Qt calls by name begins or ends, or the emission ends. Until then a delivery of that
// event waits for it, bounded. Only relaxed atomics here: anything that ThreadSanitizer took for
// synchronisation would order what the hooks must leave unordered.
struct Emission
{
    static constexpr std::size_t kUnreleased = 4;
    std::atomic<const void*> thread{nullptr}; // the emitting thread; null: free
    std::atomic<const QObject*> owner{nullptr}; // the sender, or the receiver of a call made by name
    std::atomic<const void*> unreleased[kUnreleased] = {}; // events made, their fill not yet released
    std::atomic<const void*> awaited{nullptr}; // the event a delivery waits for: posted, taken
};

constexpr std::size_t kBuckets = 64;
constexpr std::size_t kWays = 8; // emissions of owners of one bucket in progress at once
Emission g_emissions[kBuckets][kWays];

Emission* bucketOf(const QObject* owner)
{
    const auto bits = reinterpret_cast<std::uintptr_t>(owner);
    return g_emissions[(bits >> 4 ^ bits >> 10) % kBuckets];
}

// This thread's emissions, innermost last (a slot called directly may emit in turn).
struct Emitting
{
    static constexpr int kDepth = 32;
    Emission* record[kDepth] = {};
    int depth = 0;
    int unreleased = 0; // events this thread's emissions made and have not released, about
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

// QEvent keeps its "posted" mark private; it is read through a copy of the layout. Qt sets it
// in the posting thread under the queue's lock, and clears it when a delivery takes the event.
struct EventLayout
{
    void* vtable;
    void* d;
    ushort t;
    ushort posted : 1;
    ushort others : 15;
};
static_assert(sizeof(EventLayout) == sizeof(QEvent), "Qt's event changed its layout");

bool isPosted(const void* event)
{
    AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
    const bool posted = static_cast<const EventLayout*>(event)->posted;
    AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
    return posted;
}

void fillReleased(const void* event); // below, with the argument types of a connection

// The events of this thread's emission at that depth whose fill is carried now: every one
// (past a point the emission is known to have posted them all), or those known posted.
void releaseFills(int level, bool all)
{
    Emission* record = t_emitting.record[level];
    if (!record)
        return;
    for (auto& slot : record->unreleased) {
        const void* event = slot.load(std::memory_order_relaxed);
        if (!event)
            continue;
        if (all || isPosted(event) || record->awaited.load(std::memory_order_relaxed) == event) {
            __tsan_release(eventKey(event));
            fillReleased(event);
            slot.compare_exchange_strong(event, nullptr, std::memory_order_relaxed);
        } else {
            ++t_emitting.unreleased;
        }
    }
}

// At each allocation and free of this thread inside its emissions.
void releasePostedFills()
{
    Emitting& mine = t_emitting;
    if (mine.unreleased == 0)
        return;
    mine.unreleased = 0;
    for (int level = 0; level < std::min(mine.depth, Emitting::kDepth); ++level)
        releaseFills(level, false);
}

// The innermost emission is past everything it posted; the outer ones release what is posted.
void innermostReleases()
{
    Emitting& mine = t_emitting;
    if (mine.depth == 0 || mine.depth > Emitting::kDepth)
        return;
    mine.unreleased = 0;
    for (int level = 0; level < mine.depth; ++level)
        releaseFills(level, level == mine.depth - 1);
}

void emissionBegins(const QObject* owner)
{
    Emitting& mine = t_emitting;
    Emission* taken = nullptr;
    Emission* bucket = bucketOf(owner);
    for (std::size_t way = 0; way < kWays && !taken; ++way) {
        const void* none = nullptr;
        if (bucket[way].thread.compare_exchange_strong(none, thisThread(), std::memory_order_relaxed)) {
            taken = &bucket[way];
            taken->owner.store(owner, std::memory_order_relaxed);
        }
    }
    // Past the depth or with a full bucket the emission goes unrecorded: its events are
    // released when they are made, and a delivery does not wait for their fill.
    if (mine.depth < Emitting::kDepth) {
        mine.record[mine.depth] = taken;
    } else if (taken) {
        taken->owner.store(nullptr, std::memory_order_relaxed);
        taken->thread.store(nullptr, std::memory_order_relaxed);
    }
    ++mine.depth;
}

void emissionEnds()
{
    Emitting& mine = t_emitting;
    if (mine.depth == 0)
        return; // began before the hooks were registered
    innermostReleases();
    --mine.depth;
    if (mine.depth >= Emitting::kDepth)
        return;
    if (Emission* record = mine.record[mine.depth]) {
        record->awaited.store(nullptr, std::memory_order_relaxed);
        record->owner.store(nullptr, std::memory_order_relaxed);
        record->thread.store(nullptr, std::memory_order_relaxed);
    }
    mine.record[mine.depth] = nullptr;
}

void typesMadeBefore(const void* event); // below, with the argument types of a connection

// An allocation the size of a queued call's event inside an emission: most likely that event.
void eventMade(const void* event)
{
    __tsan_release(eventKey(event));
    typesMadeBefore(event);
    Emitting& mine = t_emitting;
    if (mine.depth == 0 || mine.depth > Emitting::kDepth)
        return;
    Emission* record = mine.record[mine.depth - 1];
    if (!record)
        return;
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (auto& slot : record->unreleased) {
            const void* none = nullptr;
            if (slot.compare_exchange_strong(none, event, std::memory_order_relaxed)) {
                ++mine.unreleased;
                return;
            }
        }
        // Only taken for events: the innermost emission's earlier ones are all posted by now
        // unless one of them is being filled with arguments of this very size.
        innermostReleases();
    }
}

// The emitting thread frees an event it made before posting it (its connection gone meanwhile).
void eventFreedUnposted(const void* memory)
{
    Emitting& mine = t_emitting;
    for (int level = 0; level < std::min(mine.depth, Emitting::kDepth); ++level) {
        if (Emission* record = mine.record[level]) {
            for (auto& slot : record->unreleased) {
                const void* event = memory;
                slot.compare_exchange_strong(event, nullptr, std::memory_order_relaxed);
            }
        }
    }
}

// The emission on another thread that made this event and has not released its fill yet, and
// the place it keeps it in.
struct Unreleased
{
    Emission* emission = nullptr;
    std::atomic<const void*>* slot = nullptr;
};

Unreleased unreleasedBy(const QObject* owner, const QEvent* event)
{
    Emission* bucket = bucketOf(owner);
    for (std::size_t way = 0; way < kWays; ++way) {
        Emission& e = bucket[way];
        for (auto& slot : e.unreleased) {
            if (slot.load(std::memory_order_relaxed) == event && e.owner.load(std::memory_order_relaxed) == owner
                && e.thread.load(std::memory_order_relaxed) != thisThread())
                return {&e, &slot};
        }
    }
    return {};
}

// How long a delivery waits for that release. An emission can stay longer: a functor slot
// called directly after the queued connection that runs for the thread's life or waits for
// the receiving thread, and allocates and frees nothing; the event is then delivered with
// only what came before it was made.
constexpr auto kEmissionWait = std::chrono::seconds(1);

void awaitFill(const Unreleased& unreleased, const QEvent* event)
{
    unreleased.emission->awaited.store(event, std::memory_order_relaxed);
    const auto deadline = std::chrono::steady_clock::now() + kEmissionWait;
    while (unreleased.slot->load(std::memory_order_relaxed) == event && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    const void* stillThere = event;
    unreleased.slot->compare_exchange_strong(stillThere, nullptr, std::memory_order_relaxed);
    const void* awaited = event;
    unreleased.emission->awaited.compare_exchange_strong(awaited, nullptr, std::memory_order_relaxed);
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

// The argument types of a queued connection: an array of Qt's, made by the thread that first
// emits through the connection, inside that emission just before its event, and freed with the
// connection by whichever thread disconnects it (a file dialog's model, destroyed with the
// dialog, disconnects Qt's file-information thread while that thread still runs), ordered by
// Qt's locks, unseen. The thread's last allocation inside its emissions, outside an event's
// fill and still alive when the event is made, is taken for that array; once the event's own
// types show that it is (when the event's fill is released), it is released and kept, and its
// free acquires it. Nothing else is ordered at a free.
struct LastBlock
{
    const void* block = nullptr;
    std::size_t size = 0;
};
thread_local LastBlock t_lastBlock;

struct TypesBefore
{
    const void* event;
    const void* types;
    std::size_t size;
};

struct TypesBeforeEvents
{
    static constexpr int kMost = 8; // events of one thread's emissions not yet released
    TypesBefore pair[kMost] = {};
    int count = 0;

    void forget(int i) { pair[i] = pair[--count]; }
};
thread_local TypesBeforeEvents t_typesBefore;

constexpr std::size_t kMostArguments = 10; // with the list's end, more than a signal of ours has

void typesMadeBefore(const void* event)
{
    const LastBlock last = std::exchange(t_lastBlock, {});
    if (!last.block || last.size % sizeof(int) != 0 || last.size > (kMostArguments + 1) * sizeof(int))
        return;
    TypesBeforeEvents& mine = t_typesBefore;
    if (mine.count == TypesBeforeEvents::kMost)
        mine.forget(0);
    mine.pair[mine.count++] = {event, last.block, last.size};
}

const void* metaCallVtable()
{
    // A QMetaCallEvent's virtual table pointer, past the table's offset and type entries.
    static const void* const table = static_cast<const char*>(dlvsym(RTLD_DEFAULT, "_ZTV14QMetaCallEvent", "Qt_5_PRIVATE_API")) + 2 * sizeof(void*);
    return table;
}

// The event is a queued call whose types (after the return type) are the array's, which ends
// with a zero.
bool typesOf(const void* event, const TypesBefore& before)
{
    AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
    const auto* layout = static_cast<const MetaCallArgumentsLayout*>(event);
    bool same = *static_cast<const void* const*>(event) == metaCallVtable() && layout->args
        && layout->nargs >= 1 && before.size == std::size_t(layout->nargs) * sizeof(int);
    if (same) {
        const auto* eventTypes = reinterpret_cast<const int*>(layout->args + layout->nargs);
        const auto* listed = static_cast<const int*>(before.types);
        for (int i = 1; i < layout->nargs && same; ++i)
            same = eventTypes[i] == listed[i - 1];
        same = same && listed[layout->nargs - 1] == 0;
    }
    AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
    return same;
}

constexpr std::size_t kTypeLists = 1024;
constexpr std::size_t kTypeListProbes = 4;
std::atomic<const void*> g_typeLists[kTypeLists];
std::atomic<int> g_typeListsKept{0};

std::atomic<const void*>* typeListSlots(const void* types)
{
    const auto bits = reinterpret_cast<std::uintptr_t>(types);
    return &g_typeLists[(bits >> 4 ^ bits >> 12) % (kTypeLists - kTypeListProbes)];
}

void fillReleased(const void* event)
{
    TypesBeforeEvents& mine = t_typesBefore;
    for (int i = 0; i < mine.count; ++i) {
        if (mine.pair[i].event != event)
            continue;
        const TypesBefore before = mine.pair[i];
        mine.forget(i);
        if (!typesOf(event, before))
            return;
        std::atomic<const void*>* places = typeListSlots(before.types);
        for (std::size_t probe = 0; probe < kTypeListProbes; ++probe) {
            const void* none = nullptr;
            if (places[probe].compare_exchange_strong(none, before.types, std::memory_order_relaxed)) {
                __tsan_release(const_cast<void*>(before.types));
                g_typeListsKept.fetch_add(1, std::memory_order_relaxed);
                return;
            }
        }
        return; // its slots taken: left unordered
    }
}

// Every free: the argument types of a connection acquire their release; an allocation tracked
// above is forgotten.
void typesFreed(const void* block)
{
    if (t_lastBlock.block == block)
        t_lastBlock = {};
    TypesBeforeEvents& mine = t_typesBefore;
    for (int i = 0; i < mine.count; ++i) {
        if (mine.pair[i].types == block || mine.pair[i].event == block)
            mine.forget(i--);
    }
    if (g_typeListsKept.load(std::memory_order_relaxed) == 0)
        return;
    std::atomic<const void*>* places = typeListSlots(block);
    for (std::size_t probe = 0; probe < kTypeListProbes; ++probe) {
        const void* kept = block;
        if (places[probe].load(std::memory_order_relaxed) == block
            && places[probe].compare_exchange_strong(kept, nullptr, std::memory_order_relaxed)) {
            __tsan_acquire(const_cast<void*>(block));
            g_typeListsKept.fetch_sub(1, std::memory_order_relaxed);
            return;
        }
    }
}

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

// A thread's end is released under a key of that thread's own, which QThread::wait() acquires:
// the QThread's condition for its end, which nothing else takes as a key. Released whenever the
// QThread itself emits on its own thread (its start, its end), the last time at its finish.
void* threadsEndKey(QThread* thread)
{
    return &static_cast<QThreadPrivate*>(QObjectPrivate::get(thread))->thread_done;
}

void releaseIfThreadsOwnSignal(QObject* sender)
{
    // Read unchecked: the sender's meta-object (our class's code reads the object) and Qt's own
    // fields, which it writes unseen; the sender may go on another thread right after.
    AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
    auto* thread = qobject_cast<QThread*>(sender);
    const QThreadData* data = thread ? static_cast<QThreadPrivate*>(QObjectPrivate::get(thread))->data : nullptr;
    const bool own = data && data->threadId.loadRelaxed() == static_cast<void*>(QThread::currentThreadId());
    AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
    if (own)
        __tsan_release(threadsEndKey(thread));
}

void signalBegins(QObject* sender, int index, void** argv)
{
    emissionBegins(sender);
    if (QSignalSpyCallbackSet* other = chained(); other && other->signal_begin_callback)
        other->signal_begin_callback(sender, index, argv);
}

void signalEnds(QObject* sender, int index)
{
    __tsan_acquire(blockingReturnOf(thisThread()));
    emissionEnds();
    releaseIfThreadsOwnSignal(sender);
    if (QSignalSpyCallbackSet* other = chained(); other && other->signal_end_callback)
        other->signal_end_callback(sender, index);
}

// Qt tells the slots it calls by name (not functors) to these two, on the emitting thread
// inside the innermost emission, which is then past every event it made: their fills are
// released there, without waiting for the whole emission.
void slotBegins(QObject* receiver, int index, void** argv)
{
    __tsan_acquire(blockingReturnOf(thisThread()));
    innermostReleases();
    if (QSignalSpyCallbackSet* other = chained(); other && other->slot_begin_callback)
        other->slot_begin_callback(receiver, index, argv);
}

void slotEnds(QObject* receiver, int index)
{
    innermostReleases();
    if (QSignalSpyCallbackSet* other = chained(); other && other->slot_end_callback)
        other->slot_end_callback(receiver, index);
}

QSignalSpyCallbackSet g_callbacks{signalBegins, slotBegins, signalEnds, slotEnds};

// Each allocation and free of a thread inside an emission may come after Qt posted an event
// the emission made; an allocation the size of a queued call's event is most likely the next.
void allocated(const volatile void* memory, size_t size)
{
    if (t_emitting.depth == 0)
        return;
    releasePostedFills();
    if (size == sizeof(QMetaCallEvent))
        eventMade(const_cast<const void*>(memory));
    else if (t_emitting.unreleased == 0)
        t_lastBlock = {const_cast<const void*>(memory), size};
}

void freed(const volatile void* memory)
{
    const void* block = const_cast<const void*>(memory);
    typesFreed(block);
    if (t_emitting.unreleased > 0) {
        eventFreedUnposted(block);
        releasePostedFills();
    }
    LastReferences& mine = t_lastReferences;
    for (int i = 0; i < mine.count; ++i) {
        if (mine.data[i] == block) {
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
    if (!event || event == t_delivering)
        return false; // ordered already: delivered as usual
    t_lastReferences.count = 0; // the previous delivery's event is gone
    // The event was made by the posting thread; which ordering it carries is read before
    // that ordering is known, so the read itself is not checked.
    AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
    const bool call = event->type() == QEvent::MetaCall;
    const auto* callEvent = call ? static_cast<QAbstractMetaCallEvent*>(event) : nullptr;
    const QObject* sender = call ? callEvent->sender() : nullptr;
    const bool blocking = call && blocksItsEmitter(callEvent);
    QThreadData* thread = receiver ? threadOf(receiver) : nullptr;
    if (thread)
        queueStorageIsQts(thread);
    AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
    if (!call) {
        __tsan_acquire(eventKey(event)); // posted by our code (QCoreApplication::postEvent below)
        return false;
    }
    if (thread)
        roomForPostedEvents(thread);
    // A call made by name has no sender: its emission, for the hooks, is its receiver's.
    const QObject* owner = sender ? sender : receiver;
    const Unreleased unreleased = owner ? unreleasedBy(owner, event) : Unreleased{};
    const void* emittingThread = unreleased.emission ? unreleased.emission->thread.load(std::memory_order_relaxed) : nullptr;
    if (unreleased.emission && !blocking)
        awaitFill(unreleased, event);
    __tsan_acquire(eventKey(event));
    // What the slot did is released once it has run: for that the hooks deliver the call
    // themselves (the nested delivery passes through here as delivered already).
    const bool blocked = blocking && emittingThread;
    AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
    auto* copies = blocking ? nullptr : dynamic_cast<QMetaCallEvent*>(event);
    const bool shared = copies && sharesArguments(copies);
    AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
    if (!blocked && !shared)
        return false; // delivered as usual
    // A blocking call's emitting thread goes on once Qt destroys the event, after this
    // delivery returns and before anything else of ours runs.
    t_delivering = event;
    *static_cast<bool*>(data[2]) = QCoreApplication::sendEvent(receiver, event);
    t_delivering = nullptr;
    if (blocked)
        __tsan_release(blockingReturnOf(emittingThread));
    if (shared)
        releaseSharedArguments(copies);
    return true; // delivered
}

// A receiver that goes before its queued calls were delivered takes them along: Qt takes them
// off its thread's queue under the queue's lock and destroys them, and the copies of their
// arguments and a lambda's captures with them, on the destroying thread, all unseen. That
// thread acquires each of those events first, as their delivery would. Only the receivers whose
// destructors call QObject's through its exported symbol come here: ours, and those of Qt's
// libraries other than its core (its widgets among them).
void undeliveredEventsAreOrdered(QObject* receiver)
{
    QObjectPrivate* d = QObjectPrivate::get(receiver);
    AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
    const bool posted = d->postedEvents > 0;
    QThreadData* thread = d->threadData.loadRelaxed();
    AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
    if (!posted || !thread)
        return;
    struct Taken
    {
        const QEvent* event;
        const QObject* owner;
        bool waits;
    };
    constexpr int kMost = 64; // more than any receiver of ours has waiting when it goes
    Taken taken[kMost];
    int count = 0;
    QPostEventList& queue = thread->postEventList;
    lockUnseen(&queue.mutex);
    AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
    for (int i = 0; i < queue.size() && count < kMost; ++i) {
        const QPostEvent& posting = queue.at(i);
        if (posting.receiver != receiver || !posting.event)
            continue;
        const bool call = posting.event->type() == QEvent::MetaCall;
        const auto* callEvent = call ? static_cast<const QAbstractMetaCallEvent*>(posting.event) : nullptr;
        const QObject* sender = call ? callEvent->sender() : nullptr;
        taken[count++] = {posting.event, sender ? sender : receiver, call && !blocksItsEmitter(callEvent)};
    }
    AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
    unlockUnseen(&queue.mutex);
    for (int i = 0; i < count; ++i) {
        if (taken[i].waits) {
            if (const Unreleased unreleased = unreleasedBy(taken[i].owner, taken[i].event); unreleased.emission)
                awaitFill(unreleased, taken[i].event);
        }
        __tsan_acquire(eventKey(taken[i].event));
    }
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

// A thread's very last steps are Qt's: after QThread::finished (which releases the thread's
// own key, above) it deletes its event dispatcher (closing the dispatcher's wake-up
// descriptor) and wakes the waiters on the QThread's "done" condition, all before it unlocks
// the QThread's own QMutex, which wait() then locks to see the thread finished and return,
// possibly at once, without waiting on the condition. That condition wraps a pthread mutex,
// the first member of its private part, which Qt locks and unlocks around the wake-up (and
// around a wait on it, which only waiters for that same thread make): ThreadSanitizer sees
// that unlock as a release, and wait() acquires it, so the thread's end up to that point comes
// before whatever follows wait() (the QThread's destruction with its condition among it).
void acquireThreadsEnd(QThread* thread)
{
    __tsan_acquire(threadsEndKey(thread));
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

// A holder of implicitly shared data (a QByteArray's, a QString's, a QVector's, a QList's) that
// finds it no longer shared, by a relaxed look at the count at its start after another thread
// dropped its copy, grows it in place, or moves it, with the C library's realloc, inside Qt.
// The reallocation acquires the releases of that count (the other thread's decrement, seen), as
// Qt takes that drop to come before it. Our code reallocates nothing; the C libraries beside Qt
// do, blocks that hold no atomic at their start, which acquire nothing. Not instrumented
// itself: the C library reallocates while it starts a thread, before ThreadSanitizer knows it.
extern "C" void* __interceptor_realloc(void* block, size_t size) noexcept;

extern "C" __attribute__((no_sanitize_thread)) void* realloc(void* block, size_t size) noexcept
{
    if (block)
        __tsan_acquire(block);
    return __interceptor_realloc(block, size);
}

// QObject's destructor, as the destructors of our classes (and of Qt's libraries other than its
// core) call it, for a whole object and as a base: both entries are one function in Qt.
extern "C" void zvQObjectDestroyed(QObject* self) __asm__("_ZN7QObjectD2Ev");
extern "C" void zvQObjectDestroyedWhole(QObject* self) __asm__("_ZN7QObjectD1Ev");

extern "C" void zvQObjectDestroyed(QObject* self)
{
    using Destroy = void (*)(QObject*);
    static const Destroy real = realQt<Destroy>("_ZN7QObjectD2Ev");
    undeliveredEventsAreOrdered(self);
    real(self);
}

extern "C" void zvQObjectDestroyedWhole(QObject* self)
{
    zvQObjectDestroyed(self);
}

bool QMetaObject::invokeMethodImpl(QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type, void* ret)
{
    using Invoke = bool (*)(QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType, void*);
    static const Invoke real = realQt<Invoke>("_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
    if (object && slot && !ret
        && (type == Qt::QueuedConnection
            || (type == Qt::AutoConnection && object->thread() != QThread::currentThread()))) {
        // Qt's own queued path makes the event and posts it unseen, and the receiving thread
        // may deliver and free it before Qt returns here; so the event is made here, as Qt
        // makes it (it takes its own reference to the function), and released when posted.
        auto* event = new QMetaCallEvent(slot, nullptr, -1, 1);
        slot->destroyIfLastRef();
        QCoreApplication::postEvent(object, event);
        return true;
    }
    if (!object)
        return real(object, slot, type, ret);
    // A direct call, or a blocking one: for the hooks an emission of the receiver, whose
    // event (when Qt makes one) is delivered as a blocking queued signal's.
    emissionBegins(object);
    const bool invoked = real(object, slot, type, ret);
    __tsan_acquire(blockingReturnOf(thisThread()));
    emissionEnds();
    queueMayHaveGrown(object);
    return invoked;
}

// An event our code posts carries what came before it to its delivery.
void QCoreApplication::postEvent(QObject* receiver, QEvent* event, int priority)
{
    using Post = void (*)(QObject*, QEvent*, int);
    static const Post real = realQt<Post>("_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
    if (event)
        __tsan_release(eventKey(event));
    real(receiver, event, priority);
    if (receiver)
        queueMayHaveGrown(receiver);
}

// Qt's mutexes, wait conditions and semaphores, as our code calls them: each forwards to Qt
// and tells ThreadSanitizer the ordering it gives, keyed by the object's address (the address
// the inline fast paths of QBasicMutex use as well). Qt's own calls inside its library do not
// pass through here, and are left to the suppressions.
void QMutex::lock() QT_MUTEX_LOCK_NOEXCEPT
{
    lockUnseen(this);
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
    __tsan_release(this);
    unlockUnseen(this);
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
