#pragma once
// The simulated transceiver's log of its command port as tests/support/ReplyClock.h judges it;
// for the tests and programs that talk to the simulator (they link zv_sim).
#include "ReplyClock.h"
#include "sim/core/SimControl.h"

namespace zvtest
{

inline std::vector<Logged> commandLog(zvsim::SimControl& sim)
{
    std::vector<Logged> out;
    for (const zvsim::Record& r : sim.records()) {
        if (r.bytes.size() < 4)
            continue;
        out.push_back({ r.steadyNs, r.direction == zvsim::Record::Direction::In, r.signature(), r.code(),
            QByteArray(reinterpret_cast<const char*>(r.bytes.data()), int(r.bytes.size())), r.sentNs });
    }
    return out;
}

inline CommandLog commandLogOf(zvsim::SimControl& sim)
{
    return [&sim] { return commandLog(sim); };
}

} // namespace zvtest
