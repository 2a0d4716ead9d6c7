#include "Standard.h"

#include <memory>

#include "CommandResponder.h"
#include "StreamResponder.h"

namespace zvsim {

bool addStandardResponders(Simulator& sim, const StandardPorts& ports)
{
    const std::uint16_t stream = ports.stream ? ports.stream : std::uint16_t(ports.command + 1);
    return sim.addResponder(ports.command, std::make_unique<CommandResponder>(sim.device())) != 0
        && sim.addResponder(stream, std::make_unique<StreamResponder>()) != 0;
}

} // namespace zvsim
