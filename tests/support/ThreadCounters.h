#pragma once
// What each thread of this process cost between two moments, from the kernel's own per-thread
// counters (/proc/self/task/<tid>/schedstat and status): its time on a processor and waiting,
// ready, for one, in nanoseconds, and how often it went to sleep by itself (voluntary context
// switches, one per blocking wait that had to sleep, so one per wake-up). A thread that polls with a short
// time-out shows as many wake-ups however little it does per wake-up; a thread that sleeps in
// a blocking wait shows only the wake-ups its work brings.
//
// Threads are told apart by the name the kernel holds (at most 15 characters): Qt names a
// QThread after its object name or class, other threads carry what pthread_setname_np gave
// them, or their creator's name. The main thread (the GUI thread of a Qt program) is named
// "main" here, whatever the program is called.
#include <sys/types.h>

#include <string>
#include <vector>

namespace zvtest {

struct ThreadSample
{
    pid_t tid = 0;
    std::string name;
    long long cpuNs = 0;
    long long waitingNs = 0; // ready to run, waiting for a processor
    long long voluntary = 0; // sleeps, so wake-ups
    long long involuntary = 0; // preemptions
};

// Every thread of this process now.
std::vector<ThreadSample> sampleThreads();

// What a group of threads of one name (and role) did between two samples.
struct ThreadUse
{
    std::string name;
    int threads = 0;
    long long cpuNs = 0;
    long long waitingNs = 0;
    long long wakeUps = 0;
    long long preemptions = 0;
};

// The threads of the second sample, grouped by name and ordered by processor time, largest
// first. A thread that started between the two counts from zero; one that ended between them
// is missing, with what it did.
std::vector<ThreadUse> threadUse(const std::vector<ThreadSample>& before, const std::vector<ThreadSample>& after);

// How long the calling thread has waited so far, ready to run, for a processor (the kernel's
// run-queue delay, in nanoseconds); -1 where the kernel keeps no such count. A gap in a
// thread's work that is this delay is the machine's load, not the thread's own doing.
long long runQueueWaitNs();

// How long a thread of the process that began or ended between two readings may have kept the
// caller waiting for it while the machine held it back: each reading gives, of the threads that
// began since the previous one, the longest wait for a processor they had, and for a thread
// that ended since (as one joined does), the whole time since the previous reading, since the
// kernel adds a wait to its count only once the thread runs, and the count goes with the
// thread. Threads that live on are not counted: what a busy one waited says nothing of what
// the caller waited for. Read with no heap, from one thread only.
class OtherThreadsWaits
{
public:
    long long longestOfNewAndEnded();

private:
    struct Thread {
        int tid = 0;
        bool seen = false;
    };
    static constexpr int kMost = 512;
    Thread m_threads[kMost];
    int m_count = 0;
    long long m_lastReadNs = -1;
};

// The share of one core that cpuNs is over wallSeconds, in percent.
double percentOfCore(long long cpuNs, double wallSeconds);

} // namespace zvtest
