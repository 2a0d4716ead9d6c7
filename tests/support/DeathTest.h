#pragma once
#include <QString>
#include <functional>

namespace zvtest {

struct DeathResult
{
    bool died = false;      // ended by a signal of its own (abort) rather than returning
    int signal = 0;
    bool hung = false;      // still running when the guard ran out, and stopped by it: not a death
    bool busy = false; // never started: the test's other threads did not all sleep in time
    QString stderrText;     // everything the child wrote to stderr
};

// Runs fn in a forked child with stderr captured; the child exits 0 if fn returns.
// Use it for code that must end the process (fatal assertions). The guard only catches a hang:
// a child of a loaded machine's sanitized build can take several seconds to come up. The
// fork waits, within the same guard, until the test's other threads all sleep (see the source).
DeathResult runInChild(const std::function<void()>& fn, int timeoutMs = 30000);

} // namespace zvtest
