#include "DeathTest.h"
#include "GuiWatch.h"
#include "TimeFactor.h"

#include <QElapsedTimer>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zvtest {

DeathResult runInChild(const std::function<void()>& fn, int timeoutMs)
{
    const GuiWatch::OwnWork own;
    // A guard against a hang: longer where the child runs several times slower.
    timeoutMs = scaledMs(timeoutMs);
    DeathResult result;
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
    QElapsedTimer clock;
    clock.start();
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
