// Runs one program (a link test or the demo) in a network of its own: a fresh user and
// network namespace with the plug-in's side at 198.18.0.1/24, and the simulated
// transceiver in a nested network namespace at 198.18.0.2/24 (second address
// 198.18.0.3/24), joined by a veth pair. The program gets the simulator's control channel
// as descriptor ZV_SIM_CONTROL_FD. Nothing here touches the machine's own network.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "Namespaces.h"
#include "cli/CommandLine.h"
#include "sim/core/SimControl.h"
#include "sim/core/Simulator.h"
#include "sim/core/Standard.h"

namespace {
constexpr const char* kHostSide = "vA";
constexpr const char* kSimSide = "vB";
constexpr const char* kHostAddress = "198.18.0.1/24";
constexpr const char* kSimAddress = "198.18.0.2";
constexpr const char* kSimSecondAddress = "198.18.0.3";
// The link's broadcast address, where the plug-in's discovery queries arrive.
constexpr const char* kLinkBroadcast = "198.18.0.255";
// ctest's code for a skipped test: the kernel does not give us namespaces.
constexpr int kSkip = 77;

bool readByte(int fd, char& c)
{
    for (;;) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n == 1)
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
}

void writeByte(int fd, char c)
{
    while (::write(fd, &c, 1) < 0 && errno == EINTR) {
    }
}

int exitCode(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 1;
}

// The simulator's process: its own network namespace, its end of the veth pair, then the
// simulator until the control channel closes.
[[noreturn]] void runSimulator(int controlFd, int readyFd, int goFd, zvsim::StandardPorts ports)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::string error;
    if (!zvsim::netns::enterNetwork(error)) {
        std::fprintf(stderr, "zv_netns_run: %s\n", error.c_str());
        writeByte(readyFd, 'f');
        ::_exit(1);
    }
    writeByte(readyFd, 'r');
    char c = 0;
    if (!readByte(goFd, c) || c != 'g')
        ::_exit(1);
    const std::string dev = kSimSide;
    const bool up = zvsim::netns::ip({"link", "set", "lo", "up"})
        && zvsim::netns::ip({"addr", "add", std::string(kSimAddress) + "/24", "dev", dev})
        && zvsim::netns::ip({"addr", "add", std::string(kSimSecondAddress) + "/24", "dev", dev})
        && zvsim::netns::ip({"link", "set", dev, "up"});
    if (!up) {
        writeByte(readyFd, 'f');
        ::_exit(1);
    }
    int status = 0;
    {
        zvsim::Simulator sim(kSimAddress, kSimSecondAddress);
        sim.setMaxRunTime(std::chrono::hours(2));
        if (!zvsim::addStandardResponders(sim, ports) || (sim.setControlFd(controlFd), !sim.start())) {
            writeByte(readyFd, 'f');
            ::_exit(1);
        }
        writeByte(readyFd, 's');
        sim.wait();
    }
    ::_exit(status);
}

const char* const kUsage = "usage: zv_netns_run [--sim-port P] [--] <program> [arguments...]\n"
                           "  Runs the program in a network of its own with the simulated transceiver\n"
                           "  beside it at 198.18.0.2 (user namespaces, no root needed).\n"
                           "  --sim-port P  the simulator's command port (50001); its stream port is P + 1\n"
                           "  --help        this text\n";
const zvcli::Arg kSimPort{"--sim-port", "a command port number (1-65534; the stream port is the next one)"};
const zvcli::Arg kProgram{"<program>", "a program to run"};
}

int main(int argc, char** argv)
{
    const zvcli::CommandLine cli("zv_netns_run", kUsage);
    zvsim::StandardPorts ports;
    ports.discoveryBroadcast = kLinkBroadcast;
    // Options end at "--" or at the program's name; what follows is the program's.
    int first = 1;
    while (first < argc && zvcli::isOption(argv[first])) {
        const std::string a = argv[first];
        if (a == "--") {
            ++first;
            break;
        }
        if (a == "--help" || a == "-h")
            return cli.help();
        if (a != "--sim-port")
            return cli.refuse(zvcli::unknownOption(cli.program(), a));
        long long port = 0;
        std::string problem;
        if (!zvcli::integer(kSimPort, first + 1 < argc ? argv[first + 1] : nullptr, 1, 65534, port, problem))
            return cli.refuse(problem);
        ports.command = static_cast<std::uint16_t>(port);
        first += 2;
    }
    if (first >= argc)
        return cli.refuse(zvcli::missing(kProgram));

    std::string error;
    if (!zvsim::netns::enterUserAndNetwork(error)) {
        // A test reports itself skipped on this status; a person reads why.
        std::fprintf(stderr,
            "zv_netns_run: the kernel gives no user and network namespaces here (%s); nothing was run "
            "(status %d). It needs unprivileged user namespaces: kernel.unprivileged_userns_clone=1 "
            "and user.max_user_namespaces above 0, or a container that allows unshare.\n",
            error.c_str(), kSkip);
        return kSkip;
    }
    if (!zvsim::netns::ip({"link", "set", "lo", "up"}))
        return 1;

    int control[2];
    int ready[2];
    int go[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, control) != 0 || ::pipe2(ready, O_CLOEXEC) != 0
        || ::pipe2(go, O_CLOEXEC) != 0) {
        std::perror("zv_netns_run: channels");
        return 1;
    }

    const pid_t simPid = ::fork();
    if (simPid < 0) {
        std::perror("zv_netns_run: fork");
        return 1;
    }
    if (simPid == 0) {
        ::close(control[0]);
        ::close(ready[0]);
        ::close(go[1]);
        runSimulator(control[1], ready[1], go[0], ports);
    }
    ::close(control[1]);
    ::close(ready[1]);
    ::close(go[0]);

    auto fail = [&](const char* what) {
        std::fprintf(stderr, "zv_netns_run: %s\n", what);
        ::kill(simPid, SIGKILL);
        ::waitpid(simPid, nullptr, 0);
        return 1;
    };

    char c = 0;
    if (!readByte(ready[0], c) || c != 'r')
        return fail("the simulator's namespace could not be made");
    const std::string host = kHostSide;
    if (!zvsim::netns::ip({"link", "add", host, "type", "veth", "peer", "name", kSimSide, "netns", std::to_string(simPid)})
        || !zvsim::netns::ip({"addr", "add", kHostAddress, "dev", host}) || !zvsim::netns::ip({"link", "set", host, "up"}))
        return fail("the veth pair could not be set up");
    writeByte(go[1], 'g');
    if (!readByte(ready[0], c) || c != 's')
        return fail("the simulator did not start");
    if (!zvsim::netns::waitRunning(host, 3000))
        return fail("the veth link did not come up");

    const pid_t testPid = ::fork();
    if (testPid < 0)
        return fail("fork");
    if (testPid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The one descriptor the program inherits on purpose.
        ::fcntl(control[0], F_SETFD, 0);
        ::setenv(zvsim::SimControl::kEnvironment, std::to_string(control[0]).c_str(), 1);
        ::execvp(argv[first], argv + first);
        std::fprintf(stderr, "zv_netns_run: cannot run %s: %s\n", argv[first], std::strerror(errno));
        ::_exit(127);
    }
    // From here on only the program holds the control channel, so the simulator sees its
    // end when the program ends.
    ::close(control[0]);

    int status = 0;
    while (::waitpid(testPid, &status, 0) < 0 && errno == EINTR) {
    }

    int simStatus = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (::waitpid(simPid, &simStatus, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "zv_netns_run: the simulator did not end within 5 s of the program; it was killed\n");
            ::kill(simPid, SIGKILL);
            ::waitpid(simPid, nullptr, 0);
            return exitCode(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A simulator that crashed, or whose sanitizer found a fault (ThreadSanitizer ends it with
    // its own status), fails a run whose program passed: its report is in the output above
    // and would otherwise go unnoticed.
    const int simCode = exitCode(simStatus);
    if (simCode != 0) {
        std::fprintf(stderr, "zv_netns_run: the simulator ended with status %d (the program's: %d)\n", simCode,
            exitCode(status));
        if (exitCode(status) == 0)
            return simCode;
    }
    return exitCode(status);
}
