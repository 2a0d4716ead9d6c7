#include "ReplyClock.h"

#include <chrono>

namespace zvtest
{

namespace
{
constexpr std::int64_t kNsPerMs = 1000000;
// How soon after its first sending the channel may send a request the second time: once its
// wait has passed, at the channel's next pass; a busy machine holds that pass back, at most as
// long as the waiter, which then ends the wait and takes the request out of the queue.
constexpr std::int64_t kResendLatestAfterWaitMs = 50;

bool isRequest(const Logged& l, const Awaited& a)
{
    return l.request && l.signature == a.signature && l.code == a.code;
}

QString requestName(const Awaited& a)
{
    return QStringLiteral("%1 (%2:%3)")
        .arg(QLatin1String(a.name))
        .arg(a.signature, 4, 16, QLatin1Char('0'))
        .arg(a.code, 4, 16, QLatin1Char('0'));
}

// The verdict on the request at index at: the first reply to a request like it (the transceiver
// answers with the request's signature and code) against the request's arrival plus its wait.
ReplyVerdict judge(const std::vector<Logged>& log, const Awaited& a, std::size_t at)
{
    ReplyVerdict v;
    v.requestNs = log[at].ns;
    for (std::size_t k = at + 1; k < log.size(); ++k) {
        const Logged& l = log[k];
        if (l.request || l.signature != a.signature || l.code != a.code || l.ns < v.requestNs)
            continue;
        v.replyNs = l.ns;
        const std::int64_t endNs = v.requestNs + std::int64_t(a.waitMs) * kNsPerMs;
        const double afterMs = double(v.replyNs - v.requestNs) / double(kNsPerMs);
        // Late once its send began after the wait, inside once its send returned inside it.
        const bool late = l.ns > endNs;
        const bool inside = l.leftByNs() <= endNs;
        v.kind = late ? ReplyVerdict::Late : inside ? ReplyVerdict::Inside : ReplyVerdict::Straddling;
        v.text = QStringLiteral(
            "the transceiver's reply to %1 left %2 ms after the request reached it, %3 the %4 ms the "
            "plug-in waits for it")
                     .arg(requestName(a))
                     .arg(afterMs, 0, 'f', 1)
                     .arg(late ? QStringLiteral("after")
                              : inside ? QStringLiteral("inside")
                                       : QStringLiteral("its send returning %1 ms later, across")
                                             .arg(double(l.leftByNs() - l.ns) / double(kNsPerMs), 0, 'f', 1))
                     .arg(a.waitMs);
        return v;
    }
    v.kind = ReplyVerdict::Unanswered;
    v.text = QStringLiteral("the transceiver did not answer %1").arg(requestName(a));
    return v;
}

ReplyVerdict noRequest(const Awaited& a)
{
    ReplyVerdict v;
    v.text = QStringLiteral("%1 never reached the transceiver").arg(requestName(a));
    return v;
}
} // namespace

ReplyVerdict firstExchange(const std::vector<Logged>& log, const Awaited& awaited, std::int64_t sinceNs)
{
    for (std::size_t k = 0; k < log.size(); ++k)
        if (isRequest(log[k], awaited) && log[k].ns >= sinceNs)
            return judge(log, awaited, k);
    return noRequest(awaited);
}

ReplyVerdict lastExchange(const std::vector<Logged>& log, const Awaited& awaited, std::int64_t untilNs)
{
    std::size_t last = log.size();
    std::size_t before = log.size();
    for (std::size_t k = 0; k < log.size(); ++k) {
        if (!isRequest(log[k], awaited) || log[k].ns > untilNs)
            continue;
        before = last;
        last = k;
    }
    if (last == log.size())
        return noRequest(awaited);
    if (awaited.resentAtItsEnd && before != log.size() && log[before].bytes == log[last].bytes) {
        const std::int64_t gap = log[last].ns - log[before].ns;
        const std::int64_t wait = std::int64_t(awaited.waitMs) * kNsPerMs;
        // The channel's second sending of the one before: the wait began with that one.
        if (gap >= wait - kNsPerMs && gap <= wait + kResendLatestAfterWaitMs * kNsPerMs)
            last = before;
    }
    return judge(log, awaited, last);
}

std::int64_t steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace zvtest
