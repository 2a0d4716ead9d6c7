#include "DeathTest.h"
#include "GuiWatch.h"
#include "ThreadCounters.h"
#include "TimeFactor.h"

#include <QElapsedTimer>
#include <QStringList>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

namespace zvtest {
namespace
{

// The process's threads but the caller, by thread id.
std::vector<ThreadSample> otherThreads()
{
    const pid_t self = pid_t(::syscall(SYS_gettid));
    std::vector<ThreadSample> threads = sampleThreads();
    threads.erase(std::remove_if(threads.begin(), threads.end(),
                      [self](const ThreadSample& t) { return t.tid == self; }),
        threads.end());
    std::sort(threads.begin(), threads.end(),
        [](const ThreadSample& a, const ThreadSample& b) { return a.tid < b.tid; });
    return threads;
}

bool allAsleep(const std::vector<ThreadSample>& threads)
{
    return std::all_of(threads.begin(), threads.end(), [](const ThreadSample& t) { return t.state == 'S'; });
}

// Two samples of one thread between which it did not run.
bool stayed(const ThreadSample& a, const ThreadSample& b)
{
    return a.tid == b.tid && a.cpuNs == b.cpuNs && a.voluntary == b.voluntary
        && a.involuntary == b.involuntary;
}

// The same threads, none of which ran between the two samples.
bool noneRan(const std::vector<ThreadSample>& before, const std::vector<ThreadSample>& after)
{
    return std::equal(before.begin(), before.end(), after.begin(), after.end(), stayed);
}

// The threads that were awake in the second sample, or ran between the two.
QString awake(const std::vector<ThreadSample>& before, const std::vector<ThreadSample>& after)
{
    QStringList names;
    for (const ThreadSample& t : after) {
        const auto was = std::find_if(
            before.begin(), before.end(), [&t](const ThreadSample& b) { return b.tid == t.tid; });
        const bool ran = was == before.end() || !stayed(*was, t);
        if (t.state != 'S' || ran)
            names << QStringLiteral("%1 (%2, %3%4)")
                         .arg(QString::fromStdString(t.name))
                         .arg(t.tid)
                         .arg(QChar(t.state))
                         .arg(ran ? QStringLiteral(", ran") : QString());
    }
    return names.join(QStringLiteral(", "));
}

// A fork copies the forking thread alone: a lock that another thread held at that moment is
// held in the child for good, and the child hangs at its first use of it. QtTest's watchdog,
// woken as a test function begins, takes Qt's lock of the environment, which the child's first
// thread or settings path takes too. So the fork waits until every other thread sleeps in a
// wait of its own and has not run since it was last seen asleep: none is then inside a short
// hold of a lock. A thread that sleeps while it holds a lock the child needs is beyond this.
// False, with the threads that never slept, when the bound ran out first.
bool waitForSleepingThreads(const QElapsedTimer& clock, int boundMs, QString* busy)
{
    std::vector<ThreadSample> seen = otherThreads();
    for (;;) {
        ::usleep(1000);
        const std::vector<ThreadSample> now = otherThreads();
        if (allAsleep(seen) && allAsleep(now) && noneRan(seen, now))
            return true;
        if (clock.elapsed() >= boundMs) {
            *busy = awake(seen, now);
            return false;
        }
        seen = now;
    }
}

} // namespace

DeathResult runInChild(const std::function<void()>& fn, int timeoutMs)
{
    const GuiWatch::OwnWork own;
    // A guard against a hang: longer where the child runs several times slower.
    timeoutMs = scaledMs(timeoutMs);
    DeathResult result;
    QElapsedTimer clock;
    clock.start();
    QString busy;
    if (!waitForSleepingThreads(clock, timeoutMs, &busy)) {
        result.busy = true;
        result.stderrText
            = QStringLiteral("(no child was started: other threads of the test never all slept at once "
                             "within %1 ms; still awake: %2)")
                  .arg(timeoutMs)
                  .arg(busy);
        return result;
    }
    int fds[2];
    if (pipe(fds) != 0)
        return result;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], STDERR_FILENO);
        fn();
        _exit(0);
    }
    close(fds[1]);
    QByteArray text;
    char buf[4096];
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        const int left = timeoutMs - static_cast<int>(clock.elapsed());
        if (left <= 0) {
            kill(pid, SIGKILL);
            result.hung = true;
            break;
        }
        if (poll(&p, 1, left) <= 0)
            continue;
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        text.append(buf, static_cast<int>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // The guard's own kill is no death of the child's: a hang must not pass for an abort.
    result.died = WIFSIGNALED(status) && !result.hung;
    result.signal = result.died ? WTERMSIG(status) : 0;
    result.stderrText = QString::fromLocal8Bit(text);
    if (result.hung)
        result.stderrText += QStringLiteral("\n(the child was still running after %1 ms and was stopped)").arg(timeoutMs);
    return result;
}

} // namespace zvtest
