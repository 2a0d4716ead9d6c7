// The stand-alone transceiver simulator, for demos and manual runs inside a network
// namespace of their own.
#include <csignal>
#include <cstdio>
#include <memory>

#include "Options.h"
#include "cli/CommandLine.h"
#include "sim/core/ControlServer.h"
#include "sim/core/Simulator.h"
#include "sim/core/Standard.h"

namespace {
// A signal handler gets no argument of the program's own, so it finds the simulator through this
// pointer. It is set just before the handlers are installed and cleared once wait has returned.
zvsim::Simulator* g_sim = nullptr;

void onSignal(int)
{
    // A signal may still arrive after main has cleared the pointer; it is then ignored.
    if (g_sim)
        g_sim->stop();
}
}

int main(int argc, char** argv)
{
    const zvcli::CommandLine cli("zavrin2-sim", zvsim::usage());
    zvsim::SimOptions o;
    std::string error;
    bool help = false;
    if (!zvsim::parseOptions(argc, argv, o, error, help))
        return cli.refuse(error);
    if (help)
        return cli.help();

    zvsim::Simulator sim(o.address, o.secondAddress);
    sim.device().setVersions(static_cast<std::uint16_t>(o.versionMajor), static_cast<std::uint16_t>(o.versionMinor));
    if (o.serial >= 0) {
        // Changes a copy of the identity and puts it back whole, so that its other fields keep
        // their values.
        auto id = sim.device().identity();
        id.serial = static_cast<std::uint32_t>(o.serial);
        sim.device().setIdentity(id);
    }
    if (o.boot)
        sim.device().setMode(zvsim::DeviceState::Mode::BootLoader);
    for (auto [code, count] : o.drops)
        sim.faults().dropFirst(code, count);
    for (auto [code, size] : o.shorts)
        sim.faults().setShortReply(code, size);
    sim.faults().setDelayMs(o.delayMs);
    sim.faults().setReplyFromOtherPort(o.otherPort);
    sim.faults().setReplyFromSecondAddress(o.secondAddressReplies);
    sim.faults().setDoubleReply(o.doubleReply);
    sim.setMaxRunTime(std::chrono::seconds(o.maxSeconds));

    zvsim::StandardPorts ports;
    ports.command = o.port;
    // The socket that failed has said why.
    if (!zvsim::addStandardResponders(sim, ports)) {
        cli.error("cannot serve the transceiver's ports on " + o.address);
        return 1;
    }
    // The scene and microphone options go the way of the control channel's requests, before the loop runs.
    zvsim::ControlServer setup(sim);
    // Stops at the first request that is refused, before the loop has started.
    for (const std::string& request : o.startRequests) {
        const std::string answer = setup.execute(request);
        // The answer has to begin with "ok", so a request that returns data lines first would
        // count as refused here. The last character, the line's newline, is cut from the message.
        if (answer.rfind("ok", 0) != 0) {
            cli.error("\"" + request + "\": " + answer.substr(0, answer.size() - 1));
            return 1;
        }
    }
    if (o.controlFd >= 0)
        sim.setControlFd(o.controlFd);

    // Set before the handlers go in; the other way round, an early signal would find null and be
    // lost.
    g_sim = &sim;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    if (!sim.start()) {
        cli.error("the simulator's loop did not start");
        return 1;
    }
    std::printf("zavrin2-sim: command port %s:%u\n", o.address.c_str(), o.port);
    // Output to a pipe is held in a buffer, so without the flush a program waiting for this line
    // would not see it while the simulator runs.
    std::fflush(stdout);
    sim.wait();
    // sim is destroyed when main returns, and a late signal must not reach it then.
    g_sim = nullptr;
    return 0;
}
