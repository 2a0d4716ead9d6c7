#pragma once
#include <cstdint>

#include "Simulator.h"

namespace zvsim {

// Ports of the whole simulated transceiver. Every protocol adds its responder in
// addStandardResponders, so the executable, the namespace runner and in-process tests all
// get the same device.
struct StandardPorts
{
    std::uint16_t command = 50001;
    std::uint16_t stream = 0; // 0: the command port + 1
};

// false when a port could not be bound (the message is on stderr).
bool addStandardResponders(Simulator& sim, const StandardPorts& ports);

} // namespace zvsim
