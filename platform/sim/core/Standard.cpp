#include "Standard.h"

#include <memory>

#include "CommandResponder.h"
#include "DiscoveryResponder.h"
#include "StreamResponder.h"

namespace zvsim {

bool addStandardResponders(Simulator& sim, const StandardPorts& ports)
{
    if (sim.addResponder(ports.command, std::make_unique<CommandResponder>(sim.device())) == 0)
        return false;
    const std::uint16_t stream = ports.stream ? ports.stream : std::uint16_t(ports.command + 1);
    if (sim.addResponder(stream, std::make_unique<StreamResponder>(&sim.device())) == 0)
        return false;
    if (ports.discoveryBroadcast.empty())
        return true;
    for (int i = 0; i < ports.discoveryPorts && ports.command - i > 0; ++i) {
        const auto port = static_cast<std::uint16_t>(ports.command - i);
        auto responder = std::make_unique<DiscoveryResponder>(sim.device(), sim.address(), ports.command);
        if (sim.addResponder(port, std::move(responder), ports.discoveryBroadcast) == 0)
            return false;
    }
    return true;
}

} // namespace zvsim
