// What answering the stream costs before any of the plug-in's own work: one thread that does
// nothing but what the packet rules ask of the socket thread, a blocking read of each datagram
// and an immediate full-size reply to it, against a sender in a process of its own that paces
// receive frames as the transceiver does (two receivers, 200-pair packets, one frame per 200
// samples of the rate). Both sit on loopback here (the plug-in's link is a veth pair between
// two namespaces, which the kernel handles no more cheaply). Pin it with taskset to two cores,
// as bench_e2e. For each of the four stream rates it prints:
//   case=socket_floor_2x<rate> ours=<the answering thread's share of one core> unit=pct_core
//     packets_per_s, wakeups_per_s (blocking reads that had to sleep), us_per_packet
// bench_e2e's socket thread (StreamZavrin2 in its threads=) and its plugin_pct_core set beside
// this show how much of them no implementation could save, and its dsp_alone_pct_core plus
// this floor is the least plugin_pct_core any plug-in that answers every datagram can reach.
//   bench_socket_floor [seconds per rate, default 10]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Control/driver/Stream/_STRHDR.h"
#include "cli/CommandLine.h"

namespace
{
const char* const kUsage = "usage: bench_socket_floor [seconds]\n"
                           "  Answers a paced stream of receive datagrams on loopback with nothing but a\n"
                           "  read and a reply per datagram, at each stream rate, and prints what that\n"
                           "  thread cost: the floor under the plug-in's socket thread.\n"
                           "  seconds  measured per rate, 2-600 (10)\n"
                           "  --help   this text\n";
const zvcli::Arg kSeconds{"seconds", "a whole number of seconds (2-600)"};

constexpr double kBaseRate = 39062.5;
constexpr int kReceivers = 2;
constexpr int kRates = 4;
constexpr long long kNsPerSecond = 1000000000LL;

long long nowNs(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec * kNsPerSecond + t.tv_nsec;
}

struct Usage
{
    long long cpuNs = 0;
    long long sleeps = 0;
};

Usage threadUsage()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return {nowNs(CLOCK_THREAD_CPUTIME_ID), u.ru_nvcsw};
}

int loopbackSocket(sockaddr_in& address)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return -1;
    address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    const int bytes = 1 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    return fd;
}

struct Result
{
    long long packets = 0;
    Usage used;
};

// The transceiver's side: one frame (a packet per receiver, back to back) per packet's worth
// of samples, the replies taken as they come; then an empty datagram.
void send(int sender, const sockaddr_in& echoAddress, double rate, int seconds)
{
    const long long periodNs = (long long)(double(StreamLayout::kPairs) / rate * double(kNsPerSecond));
    const long long frames = (long long)(double(seconds) * rate / double(StreamLayout::kPairs));
    const auto to = reinterpret_cast<const sockaddr*>(&echoAddress);
    _STRHDR out{};
    out.length = StreamLayout::kPayloadBytes;
    out.receivers = kReceivers;
    char replies[StreamLayout::kDatagramBytes];
    long long due = nowNs(CLOCK_MONOTONIC);
    for (long long f = 0; f < frames; ++f) {
        for (int r = 0; r < kReceivers; ++r) {
            out.index = quint8(r);
            ::sendto(sender, &out, sizeof out, 0, to, sizeof echoAddress);
            ++out.sequence;
        }
        while (::recv(sender, replies, sizeof replies, MSG_DONTWAIT) > 0) {
        }
        due += periodNs;
        const timespec at{time_t(due / kNsPerSecond), long(due % kNsPerSecond)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
    }
    // Time for the last replies to leave.
    const timespec settle{0, 20 * 1000 * 1000};
    nanosleep(&settle, nullptr);
    ::sendto(sender, replies, 0, 0, to, sizeof echoAddress);
}

// One rate: the answering loop runs on this thread until the sender's empty datagram.
bool measure(double rate, int seconds, Result& result)
{
    sockaddr_in echoAddress{}, senderAddress{};
    const int echo = loopbackSocket(echoAddress);
    const int sender = loopbackSocket(senderAddress);
    if (echo < 0 || sender < 0) {
        std::fprintf(stderr, "bench_socket_floor: no loopback socket: %s\n", std::strerror(errno));
        return false;
    }

    // The sender is a process of its own, as the transceiver is another machine: the answering
    // thread's every wake-up is then a switch between processes, as the plug-in's is.
    const pid_t child = ::fork();
    if (child < 0) {
        std::fprintf(stderr, "bench_socket_floor: no sender process: %s\n", std::strerror(errno));
        return false;
    }
    if (child == 0) {
        ::close(echo);
        send(sender, echoAddress, rate, seconds);
        ::_exit(0);
    }
    ::close(sender);

    _STRHDR packet{};
    Usage first{};
    bool started = false;
    for (;;) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(echo, &packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        // The sender's empty datagram ends the run.
        if (n <= 0)
            break;
        // Counted from the first datagram, as the sender's clock is.
        if (!started) {
            first = threadUsage();
            started = true;
        }
        ++result.packets;
        ::sendto(echo, &packet, size_t(n), 0, reinterpret_cast<const sockaddr*>(&from), fromLength);
    }
    const Usage last = threadUsage();
    result.used = {last.cpuNs - first.cpuNs, last.sleeps - first.sleeps};
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(echo);
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    const zvcli::CommandLine cli("bench_socket_floor", kUsage);
    std::vector<std::string> args;
    bool help = false;
    std::string problem;
    if (!cli.positionals(argc, argv, {kSeconds}, 0, args, help, problem))
        return cli.refuse(problem);
    if (help)
        return cli.help();
    long long seconds = 10;
    if (!args.empty() && !zvcli::integer(kSeconds, args[0].c_str(), 2, 600, seconds, problem))
        return cli.refuse(problem);

    for (int k = 0; k < kRates; ++k) {
        const double rate = kBaseRate * double(1 << k);
        Result r;
        if (!measure(rate, int(seconds), r))
            return 1;
        const double wall = double(seconds);
        std::printf("case=socket_floor_2x%.0fk ours=%.2f unit=pct_core packets_per_s=%.0f wakeups_per_s=%.0f "
                    "us_per_packet=%.2f\n",
            rate / 1000.0, 100.0 * double(r.used.cpuNs) / (wall * double(kNsPerSecond)), double(r.packets) / wall,
            double(r.used.sleeps) / wall, r.packets > 0 ? double(r.used.cpuNs) / 1000.0 / double(r.packets) : 0.0);
    }
    return 0;
}
