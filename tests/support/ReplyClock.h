#pragma once
// Whether a reply that the plug-in did not take came too late for it, by the clock. The
// simulated transceiver logs when each request reached it and when each reply left it; the
// plug-in waits for a reply from the moment it sends the request, as long as its protocol gives
// that request. A reply that left after that wait had ended came late (a busy machine can hold
// one that long), and a test may try again. A reply that left inside the wait was there to be
// taken: a plug-in that lost it is at fault, and the test fails at once, naming the request.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace zvtest
{

// One datagram of the command port, as the simulated transceiver logged it.
struct Logged {
    std::int64_t ns = 0; // steady clock: when the request reached it, or when the reply left
    bool request = false; // toward the transceiver; false: from it
    std::uint16_t signature = 0;
    std::uint16_t code = 0;
    QByteArray bytes;
    // A reply: when its send returned (0: not known, taken as ns). It left between the two.
    std::int64_t sentNs = 0;
    std::int64_t leftByNs() const { return sentNs > 0 ? sentNs : ns; }
};
using CommandLog = std::function<std::vector<Logged>()>;

// A request that the plug-in waits for, and the wait its protocol gives it.
struct Awaited {
    const char* name;
    std::uint16_t signature;
    std::uint16_t code;
    int waitMs;
    // Sent with the command channel's start count 0: the channel may send it once more, alike,
    // as the wait ends.
    bool resentAtItsEnd;
};

struct ReplyVerdict {
    enum Kind {
        NoRequest, // the request is not in the log
        Unanswered, // no reply of its code after it
        Late, // the first reply left after the wait had ended
        Inside, // the first reply left inside the wait
        // The first reply's send began inside the wait and returned after it: a busy machine
        // held the simulator in between, and which side it left on is not known
        Straddling
    };
    Kind kind = NoRequest;
    // The clock leaves room for a reply that came after the wait: a try may be made again.
    bool mayHaveComeLate() const { return kind == Late || kind == Straddling; }
    std::int64_t requestNs = 0;
    std::int64_t replyNs = 0;
    // What happened, naming the request and the times.
    QString text;
};

// The first such request that reached the transceiver at or after sinceNs, and its reply.
ReplyVerdict firstExchange(const std::vector<Logged>& log, const Awaited& awaited, std::int64_t sinceNs);
// The last such request that reached it at or before untilNs (taken at its first sending, not at
// the channel's second one), and its reply.
ReplyVerdict lastExchange(const std::vector<Logged>& log, const Awaited& awaited, std::int64_t untilNs);

// The steady clock's time now, as the simulator's log counts it.
std::int64_t steadyNowNs();

} // namespace zvtest
