/*
 * Turns the stream counters into one line of names and values and back again; both directions walk
 * one shared table, so their names and order cannot drift apart.
 */
#include "StreamCounters.h"

#include <sstream>

namespace zvsim {

namespace {
template <typename F>
void fields(F f, StreamCounters& c)
{
    f("rx-sent", c.rxSent);
    f("tx-sent", c.txSent);
    f("side-sent", c.sideSent);
    f("rx-replies", c.rxReplies);
    f("tx-replies", c.txReplies);
    f("bare", c.bare);
    f("full", c.full);
    f("late", c.late);
    f("faults", c.faults);
    f("skipped", c.skipped);
    f("malformed", c.malformed);
    f("pauses", c.pauses);
    f("last-pause-ms", c.lastPauseMs);
    f("last-pause-end-ms", c.lastPauseEndMs);
}
}

std::string StreamCounters::format() const
{
    std::ostringstream s;
    s << "stream";
    // The table takes references that parse() can write through, so a const object has to hand it
    // a copy.
    StreamCounters copy = *this;
    fields([&](const char* name, std::uint64_t& v) { s << ' ' << name << ' ' << v; }, copy);
    return s.str();
}

bool StreamCounters::parse(const std::string& line, StreamCounters& out)
{
    std::istringstream in(line);
    std::string tag;
    if (!(in >> tag) || tag != "stream")
        return false;
    bool ok = true;
    fields(
        [&](const char* name, std::uint64_t& v) {
            std::string key;
            // Names must come in table order; after a mismatch out may already hold the earlier
            // values.
            if (!(in >> key >> v) || key != name)
                ok = false;
        },
        out);
    return ok;
}

} // namespace zvsim
