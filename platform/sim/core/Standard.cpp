/*
 * Builds the whole simulated device on one simulator: the command side, the stream side it steers
 * through hooks, and discovery when a broadcast address is given. The responders share the
 * simulator's device state, and the first port that cannot be bound ends the setup with false.
 */
#include "Standard.h"

#include <memory>

#include "CommandResponder.h"
#include "DiscoveryResponder.h"
#include "StreamResponder.h"

namespace zvsim {

bool addStandardResponders(Simulator& sim, const StandardPorts& ports)
{
    auto command = std::make_unique<CommandResponder>(sim.device());
    auto streamSide = std::make_unique<StreamResponder>(&sim.device());
    // Both run on the simulator's loop thread, so START and STOP reach the stream side directly.
    StreamResponder* streamer = streamSide.get();
    // The hooks hold a bare pointer, taken before ownership moves to the simulator; moving a
    // unique_ptr leaves the object where it is.
    command->setStreamHooks(
        [streamer](const std::string& address, std::uint16_t port, int exponent, int receivers) {
            streamer->startFromCommand(address, port, exponent, receivers);
        },
        [streamer] { streamer->stopFromCommand(); },
        [streamer](bool transmit) { streamer->transmitFromCommand(transmit); });
    if (sim.addResponder(ports.command, std::move(command)) == 0)
        return false;
    const std::uint16_t stream = ports.stream ? ports.stream : std::uint16_t(ports.command + 1);
    if (sim.addResponder(stream, std::move(streamSide)) == 0)
        return false;
    if (ports.discoveryBroadcast.empty())
        return true;
    // With the defaults this binds 50001 and 50000; the second condition stops before port 0.
    for (int i = 0; i < ports.discoveryPorts && ports.command - i > 0; ++i) {
        const auto port = static_cast<std::uint16_t>(ports.command - i);
        auto responder = std::make_unique<DiscoveryResponder>(sim.device(), sim.address(), ports.command);
        if (sim.addResponder(port, std::move(responder), ports.discoveryBroadcast) == 0)
            return false;
    }
    return true;
}

} // namespace zvsim
