#pragma once
#include <QString>
#include <functional>

namespace zvtest {

struct DeathResult
{
    bool died = false;      // ended by a signal (abort) rather than returning
    int signal = 0;
    QString stderrText;     // everything the child wrote to stderr
};

// Runs fn in a forked child with stderr captured; the child exits 0 if fn returns.
// Use it for code that must end the process (fatal assertions).
DeathResult runInChild(const std::function<void()>& fn, int timeoutMs = 10000);

} // namespace zvtest
