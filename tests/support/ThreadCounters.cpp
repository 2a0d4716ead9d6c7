#include "ThreadCounters.h"

#include <dirent.h>
#include <fcntl.h>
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

// The value after "key:" in a status file; -1 when it is not there.
long long statusValue(const std::string& status, const char* key)
{
    const std::string wanted = std::string("\n") + key + ":";
    const std::size_t at = status.find(wanted);
    if (at == std::string::npos)
        return -1;
    return std::atoll(status.c_str() + at + wanted.size());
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
        s.voluntary = statusValue(status.str(), "voluntary_ctxt_switches");
        s.involuntary = statusValue(status.str(), "nonvoluntary_ctxt_switches");
        out.push_back(std::move(s));
    }
    ::closedir(dir);
    return out;
}

long long runQueueWaitNs()
{
    // The second field of the thread's own schedstat: time spent on a run queue. Read into the
    // stack, with no heap: the GUI thread's watch reads it at every tick, and a stream's
    // buffer freed each time filled the sanitizer's quarantine, whose emptying then fell on
    // the watched thread itself for tens of milliseconds.
    const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[96];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return -1;
    text[n] = '\0';
    char* end = nullptr;
    std::strtoll(text, &end, 10);
    if (end == text)
        return -1;
    char* after = nullptr;
    const long long waiting = std::strtoll(end, &after, 10);
    return after == end ? -1 : waiting;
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
