#pragma once
#include <cstdint>
#include <string>

#include "Simulator.h"

namespace zvsim {

// Ports of the whole simulated transceiver. Every protocol adds its responder in
// addStandardResponders, so the executable, the namespace runner and in-process tests all
// get the same device.
struct StandardPorts
{
    std::uint16_t command = 50001;
    std::uint16_t stream = 0; // 0: the command port + 1
    // Where discovery queries arrive: the directed broadcast address of the device's
    // network. Empty leaves discovery out, so that a simulator on a shared network never
    // answers a broadcast that is not meant for it.
    std::string discoveryBroadcast;
    // Discovery listens on the command port and the numbers below it, as far as a searcher
    // whose own command port is taken falls back.
    std::uint16_t discoveryPorts = 2;
};

// false when a port could not be bound (the message is on stderr).
bool addStandardResponders(Simulator& sim, const StandardPorts& ports);

} // namespace zvsim
