#include "ThreadCounters.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace zvtest {
namespace {

std::string taskFile(pid_t tid, const char* file)
{
    return "/proc/self/task/" + std::to_string(tid) + "/" + file;
}

std::string firstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Where the value after "key:" begins in a status file, blanks skipped; npos when it is not there.
std::size_t statusAt(const std::string& status, const char* key)
{
    const std::string wanted = std::string("\n") + key + ":";
    const std::size_t at = status.find(wanted);
    return at == std::string::npos ? at : status.find_first_not_of(" \t", at + wanted.size());
}

// The number after "key:"; -1 when it is not there.
long long statusValue(const std::string& status, const char* key)
{
    const std::size_t at = statusAt(status, key);
    return at == std::string::npos ? -1 : std::atoll(status.c_str() + at);
}

// The second field of a schedstat text: time spent on a run queue; -1 where there is none.
long long waitedOf(const char* text)
{
    char* end = nullptr;
    std::strtoll(text, &end, 10);
    if (end == text)
        return -1;
    char* after = nullptr;
    const long long waiting = std::strtoll(end, &after, 10);
    return after == end ? -1 : waiting;
}

long long readWaited(int fd)
{
    char text[96];
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return -1;
    text[n] = '\0';
    return waitedOf(text);
}
} // namespace

std::vector<ThreadSample> sampleThreads()
{
    std::vector<ThreadSample> out;
    DIR* dir = ::opendir("/proc/self/task");
    if (dir == nullptr)
        return out;
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t tid = pid_t(std::atol(entry->d_name));
        if (tid <= 0)
            continue;
        ThreadSample s;
        s.tid = tid;
        s.name = tid == self ? std::string("main") : firstLine(taskFile(tid, "comm"));
        // The first field: nanoseconds on a processor, exact where the stat file's clock
        // ticks are 10 ms coarse; the second: nanoseconds on a run queue.
        std::istringstream schedstat(firstLine(taskFile(tid, "schedstat")));
        if (!(schedstat >> s.cpuNs))
            continue; // ended while we looked
        schedstat >> s.waitingNs;
        std::ifstream statusFile(taskFile(tid, "status"));
        std::stringstream status;
        status << "\n" << statusFile.rdbuf();
        const std::string text = status.str();
        s.voluntary = statusValue(text, "voluntary_ctxt_switches");
        s.involuntary = statusValue(text, "nonvoluntary_ctxt_switches");
        const std::size_t state = statusAt(text, "State");
        if (state != std::string::npos)
            s.state = text[state];
        out.push_back(std::move(s));
    }
    ::closedir(dir);
    return out;
}

long long runQueueWaitNs()
{
    // The second field of the thread's own schedstat: time spent on a run queue. Read into the
    // stack, with no heap: the GUI thread's watch reads it at every tick and at every wait of
    // its event loops, and a stream's buffer freed each time filled the sanitizer's quarantine,
    // whose emptying then fell on the watched thread itself for tens of milliseconds. The file
    // stays open, one per thread that reads it, and is read again from its start.
    struct Stat {
        int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        ~Stat()
        {
            if (fd >= 0)
                ::close(fd);
        }
    };
    thread_local const Stat stat;
    return stat.fd < 0 ? -1 : readWaited(stat.fd);
}

namespace
{
long long monotonicNs()
{
    timespec clock {};
    ::clock_gettime(CLOCK_MONOTONIC, &clock);
    return (long long)clock.tv_sec * 1000000000LL + clock.tv_nsec;
}

// Calls each(tid, waited) for every thread of the process, with no heap.
template <typename Each> void eachThreadsWait(Each each)
{
    const int dir = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return;
    char entries[4096];
    long got = 0;
    while ((got = ::syscall(SYS_getdents64, dir, entries, sizeof entries)) > 0) {
        for (long at = 0; at < got;) {
            const auto* e = reinterpret_cast<const dirent64*>(entries + at);
            at += e->d_reclen;
            const pid_t tid = pid_t(std::atoi(e->d_name));
            if (tid <= 0)
                continue;
            char path[64];
            std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", int(tid));
            const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue; // ended meanwhile
            const long long waited = readWaited(fd);
            ::close(fd);
            if (waited >= 0)
                each(tid, waited);
        }
    }
    ::close(dir);
}
} // namespace

OtherThreadsWaits::OtherThreadsWaits(pid_t waiter)
    : m_waiter(waiter)
{
}

void OtherThreadsWaits::mark()
{
    const std::lock_guard<std::mutex> lock(m_lock);
    m_marker = pid_t(::syscall(SYS_gettid));
    m_count = 0;
    m_markNs = monotonicNs();
    eachThreadsWait([this](pid_t tid, long long waited) {
        if (tid != m_waiter && tid != m_marker && m_count < kMost)
            m_threads[m_count++] = { tid, waited, false };
    });
}

long long OtherThreadsWaits::longestSinceMark()
{
    const std::lock_guard<std::mutex> lock(m_lock);
    if (m_markNs < 0)
        return 0;
    const long long now = monotonicNs();
    long long longest = 0;
    for (int i = 0; i < m_count; ++i)
        m_threads[i].seen = false;
    eachThreadsWait([&](pid_t tid, long long waited) {
        if (tid == m_waiter || tid == m_marker)
            return;
        int i = 0;
        while (i < m_count && m_threads[i].tid != tid)
            ++i;
        if (i == m_count) {
            longest = std::max(longest, waited); // began since the mark
            return;
        }
        m_threads[i].seen = true;
        longest = std::max(longest, waited - m_threads[i].waitedNs);
    });
    for (int i = 0; i < m_count; ++i)
        if (!m_threads[i].seen)
            longest = std::max(longest, now - m_markNs);
    return longest;
}

std::vector<ThreadUse> threadUse(const std::vector<ThreadSample>& before, const std::vector<ThreadSample>& after)
{
    std::map<pid_t, const ThreadSample*> earlier;
    for (const ThreadSample& s : before)
        earlier[s.tid] = &s;
    std::map<std::string, ThreadUse> groups;
    for (const ThreadSample& s : after) {
        ThreadUse& g = groups[s.name];
        g.name = s.name;
        ++g.threads;
        const auto it = earlier.find(s.tid);
        // A tid of the same name: the kernel may give an ended thread's number to a new one.
        const ThreadSample* from = it != earlier.end() && it->second->name == s.name ? it->second : nullptr;
        g.cpuNs += s.cpuNs - (from ? from->cpuNs : 0);
        g.waitingNs += s.waitingNs - (from ? from->waitingNs : 0);
        g.wakeUps += std::max(0LL, s.voluntary) - (from ? std::max(0LL, from->voluntary) : 0);
        g.preemptions += std::max(0LL, s.involuntary) - (from ? std::max(0LL, from->involuntary) : 0);
    }
    std::vector<ThreadUse> out;
    for (auto& [name, g] : groups)
        out.push_back(g);
    std::stable_sort(out.begin(), out.end(), [](const ThreadUse& a, const ThreadUse& b) { return a.cpuNs > b.cpuNs; });
    return out;
}

double percentOfCore(long long cpuNs, double wallSeconds)
{
    return wallSeconds > 0.0 ? 100.0 * double(cpuNs) * 1e-9 / wallSeconds : 0.0;
}

} // namespace zvtest
