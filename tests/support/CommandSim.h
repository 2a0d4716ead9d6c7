#pragma once
// A simulated transceiver of a test's own, in its process on the loopback network: the command
// side, and the control channel the test drives it by, as the namespace runner would hand one
// over (for the tests that link zv_sim).
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>

#include "sim/core/CommandResponder.h"
#include "sim/core/SimControl.h"
#include "sim/core/Simulator.h"

namespace zvtest
{

class CommandSim
{
public:
    ~CommandSim() { closeControl(); }

    // The command port bound, the control channel set and the loop started; false when any
    // of them failed.
    bool start()
    {
        port = sim.addResponder(0, std::make_unique<zvsim::CommandResponder>(sim.device()));
        int fds[2];
        if (port == 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            return false;
        sim.setControlFd(fds[1]);
        m_controlFd = fds[0];
        control = std::make_unique<zvsim::SimControl>(fds[0]);
        return sim.start();
    }
    // The test's end of the control channel closes, which stops the simulator.
    void closeControl()
    {
        if (m_controlFd >= 0)
            ::close(m_controlFd);
        m_controlFd = -1;
    }

    // The test's end of the control channel, for a client that reads its answers itself.
    int controlFd() const { return m_controlFd; }

    zvsim::Simulator sim { "127.0.0.1" };
    std::uint16_t port = 0;
    std::unique_ptr<zvsim::SimControl> control;

private:
    int m_controlFd = -1;
};

} // namespace zvtest
