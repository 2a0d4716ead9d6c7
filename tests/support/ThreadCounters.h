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

#include <mutex>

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
    char state = '?'; // the kernel's letter: R running or ready to, S asleep in a wait, D on the disk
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

// How long the process's other threads waited for a processor from a mark on: the longest
// wait of any one of them, in nanoseconds, as a thread the waiter slept on may have been held
// back that long. The waiter is left out, and so is the thread that made the mark (one that
// watches the waiter). The kernel adds a wait to a thread's count only once the thread runs,
// and the count goes with the thread: one that ended since the mark (as one joined does)
// counts as having waited all the time since, one that began since counts all its wait.
// Marked and read from any thread, with no heap.
class OtherThreadsWaits
{
public:
    explicit OtherThreadsWaits(pid_t waiter);
    void mark();
    long long longestSinceMark();

private:
    struct Thread {
        pid_t tid = 0;
        long long waitedNs = 0;
        bool seen = false;
    };
    static constexpr int kMost = 512;
    std::mutex m_lock;
    pid_t m_waiter;
    pid_t m_marker = 0;
    Thread m_threads[kMost];
    int m_count = 0;
    long long m_markNs = -1;
};

// The share of one core that cpuNs is over wallSeconds, in percent.
double percentOfCore(long long cpuNs, double wallSeconds);

} // namespace zvtest
