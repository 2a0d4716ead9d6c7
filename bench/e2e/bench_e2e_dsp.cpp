// The DSP that bench_e2e's plug-in must do, alone: the same two receivers' chains, started as
// the hub starts them (ReceiverStart.h) at the stream rate, fed the bench's scene (receiver 0
// an AM station at the centre, receiver 1 one 3000 Hz above it, each at -40 dBFS over noise of
// -70 dBFS, seeded as the simulator seeds them) in 200-sample packets, inline on this one thread
// (no stream, no hub threads, no sound card). It prints the processor time that took:
//   cpu_seconds=<s> signal_seconds=<s>
// Paced "free", the passes follow each other at once: the chains' cost with warm caches and a
// busy core. Paced "real-time", each pass waits for the moment its last packet would arrive,
// as a receiver thread waits for its input, and its time includes going to sleep and waking:
// on a virtual machine the same passes made in bursts cost markedly more (a core that idled
// is slow to run again, and its caches are cold), a cost no receiver thread can escape.
// bench_e2e runs it beside each case, so its ratio plugin/dsp_alone is the integration's
// overhead on whatever machine it runs on. A program of its own because bench_e2e loads the
// plug-in, which carries its own copy of these classes.
//   bench_e2e_dsp <rate exponent 0-3> <seconds> [free|real-time]
#include <time.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Dsp/receiver/orvxReceiver.h"
#include "Dsp/receiver/ReceiverStart.h"
#include "cli/CommandLine.h"
#include "scene/Scene.h"

namespace
{
const char* const kUsage = "usage: bench_e2e_dsp <rate exponent> <seconds> [free|real-time]\n"
                           "  Runs bench_e2e's two receivers inline on one thread over its scene for that\n"
                           "  much signal and prints the processor time they took.\n"
                           "  rate exponent  0-3: the stream rate 39062.5 x 2^k Hz\n"
                           "  seconds        1-600 seconds of signal\n"
                           "  free           the passes at once, one after the other (the default)\n"
                           "  real-time      each pass when its input would have arrived, sleeping between\n"
                           "  --help         this text\n";
const zvcli::Arg kRate{"<rate exponent>", "a whole number 0-3"};
const zvcli::Arg kSeconds{"<seconds>", "a whole number of seconds (1-600)"};
const zvcli::Arg kPace{"[free|real-time]", "free or real-time"};

constexpr double kBaseRate = 39062.5;
constexpr int kPacket = orvxReceiverZavrin2::kPacket;
constexpr int kReceivers = 2;
constexpr double kStationDbfs = -40.0;
constexpr double kNoiseDbfs = -70.0;
constexpr double kStationSpacingHz = 3000.0;

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}
} // namespace

int main(int argc, char** argv)
{
    const zvcli::CommandLine cli("bench_e2e_dsp", kUsage);
    std::vector<std::string> args;
    bool help = false;
    std::string problem;
    if (!cli.positionals(argc, argv, {kRate, kSeconds, kPace}, 2, args, help, problem))
        return cli.refuse(problem);
    if (help)
        return cli.help();
    long long exponent = 0;
    long long seconds = 0;
    std::size_t pace = 0;
    if (!zvcli::integer(kRate, args[0].c_str(), 0, 3, exponent, problem)
        || !zvcli::integer(kSeconds, args[1].c_str(), 1, 600, seconds, problem)
        || (args.size() > 2 && !zvcli::oneOf(kPace, args[2].c_str(), {"free", "real-time"}, pace, problem)))
        return cli.refuse(problem);
    const bool realTime = pace == 1;

    const double rate = kBaseRate * double(1 << exponent);
    std::array<std::unique_ptr<orvxReceiverZavrin2>, kReceivers> receivers;
    std::vector<std::unique_ptr<zvscene::Scene>> scenes;
    for (int r = 0; r < kReceivers; ++r) {
        receivers[std::size_t(r)] = std::make_unique<orvxReceiverZavrin2>(unsigned(r));
        rxstart::apply(*receivers[std::size_t(r)], rate);
        // The simulator's default seed for a receiver's own scene.
        scenes.push_back(std::make_unique<zvscene::Scene>(rate, unsigned(r + 1)));
        scenes.back()->add(zvscene::SceneSignal::am(r * kStationSpacingHz, kStationDbfs));
        scenes.back()->setNoiseDbfs(kNoiseDbfs);
    }

    const long long packets = (long long)(double(seconds) * rate) / kPacket;
    // A pass runs on the packet that completes its input: every 2^k-th at rate exponent k.
    const long long packetsPerPass = 1LL << exponent;
    const double packetSeconds = double(kPacket) / rate;
    std::array<std::vector<COMPLEX>, kReceivers> in;
    for (std::vector<COMPLEX>& x : in)
        x.resize(kPacket);
    std::vector<COMPLEX> out(kPacket);
    const auto start = std::chrono::steady_clock::now();
    double cpu = 0.0;
    for (long long p = 0; p < packets; ++p) {
        // The scene's cost is the simulator's, not the receivers'.
        for (int r = 0; r < kReceivers; ++r)
            scenes[std::size_t(r)]->generate(reinterpret_cast<double*>(in[std::size_t(r)].data()), kPacket);
        const double from = threadCpuSeconds();
        if (realTime && p % packetsPerPass == packetsPerPass - 1)
            std::this_thread::sleep_until(start + std::chrono::duration<double>(double(p + 1) * packetSeconds));
        for (int r = 0; r < kReceivers; ++r)
            receivers[std::size_t(r)]->processInline(in[std::size_t(r)].data(), out.data(), kPacket);
        cpu += threadCpuSeconds() - from;
    }
    std::printf("cpu_seconds=%.4f signal_seconds=%.2f\n", cpu, double(packets * kPacket) / rate);
    return 0;
}
