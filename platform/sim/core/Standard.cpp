#include "Standard.h"

#include <memory>

#include "CommandResponder.h"

namespace zvsim {

bool addStandardResponders(Simulator& sim, const StandardPorts& ports)
{
    return sim.addResponder(ports.command, std::make_unique<CommandResponder>(sim.device())) != 0;
}

} // namespace zvsim
