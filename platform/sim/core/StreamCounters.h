#pragma once
#include <cstdint>
#include <string>

namespace zvsim {

// What the stream side sent and what came back, as the control channel reports it.
struct StreamCounters
{
    std::uint64_t rxSent = 0;      // receive packets sent to the plug-in
    std::uint64_t txSent = 0;      // transmit requests sent
    std::uint64_t sideSent = 0;    // band-scope, sensor and button packets
    std::uint64_t rxReplies = 0;   // replies to receive packets
    std::uint64_t txReplies = 0;   // replies to transmit requests
    std::uint64_t bare = 0;        // replies to receive packets of 10 bytes (no audio)
    std::uint64_t full = 0;        // replies to receive packets of 1210 bytes (with audio)
    std::uint64_t late = 0;        // replies that took longer than until the packet after next
                                   // (receive) or the next request (transmit) was due
    std::uint64_t faults = 0;      // faults injected
    std::uint64_t skipped = 0;     // packets not sent because the loop fell behind
    std::uint64_t malformed = 0;   // replies of another size or type
    // Times the stream's loop sent nothing for 100 ms or more while it streamed, because it
    // was not run (a busy machine; a silence it was told to keep is none), and the last such
    // pause: how long, and when it ended on the monotonic clock, which the plug-in's host
    // reads too.
    std::uint64_t pauses = 0;
    std::uint64_t lastPauseMs = 0;
    std::uint64_t lastPauseEndMs = 0;

    std::string format() const;
    static bool parse(const std::string& line, StreamCounters& out);
};

// One pause of the stream's loop while it streamed (StreamCounters::pauses): from the tick
// before it to the tick that ended it, in ms of the monotonic clock.
struct StreamPause
{
    std::uint64_t fromMs = 0;
    std::uint64_t toMs = 0;
};

} // namespace zvsim
