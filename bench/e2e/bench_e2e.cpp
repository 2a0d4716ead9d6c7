// The whole plug-in as the host runs it, loaded from its file through QPluginLoader with the
// fake host's services, against the simulator in its own process: both receivers at
// 312500 Hz with the default receive settings, the panorama read at every 16 ms line, no IQ
// recording, the sound card playing. After a warm-up each case measures for its seconds:
//   e2e_rx_2x312k            receive only
//   e2e_rx_2x312k_tx_bursts  the same with a transmit burst (MOX) every 5 s
// and prints one line: ours, this process's CPU as a share of one core (the plug-in with
// the fake host around it); stream_p999_us, the socket thread's handling of one datagram,
// reply included; receiver_p999_us, one receiver pass; audio_underruns, sound-card
// periods that came back silent after the audio had begun, outside the transmit bursts
// (transmit_silent_periods: from a key-down until the audio is back); queue_drops, what
// the stream's workers refused (from the line the plug-in logs when the stream closes);
// allocs_per_packet, the socket thread's heap allocations per datagram (operator new in
// plain builds); device_closed, the closes the device told the host of (the stream's
// watchdog); stream_gap_max_us, the socket thread's longest time between two datagrams
// (waiting, or not running); sim_skipped, packets the simulator did not send because its
// loop fell behind; sim_pct_core, the simulator's own process beside it. The fake host keeps
// no record of the calls it gets, so that its own work is not counted as the plug-in's.
// tests/support/ThreadProbes.h says how the threads are watched from outside the library.
//   zv_netns_run bench_e2e <plug-in library> [seconds, default 60]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPluginLoader>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/RuntimeFolder.h"
#include "host/fake/FakeBridge.h"
#include "host/fake/FakeDeviceManager.h"
#include "host/fake/Recorder.h"
#include "host/testhost/Road.h"
#include "interfaces/DeviceAbstract.h"
#include "scene/SceneSignal.h"
#include "sim/core/SimControl.h"
#include "support/ThreadProbes.h"

namespace
{
namespace probes = zvtest::probes;

const char* const kUsage = "usage: zv_netns_run bench_e2e <plug-in library> [seconds]\n"
                           "  Runs the built plug-in in the test host against the simulator, both receivers\n"
                           "  at 312500 Hz, and prints one line per case: CPU, the stream's and the\n"
                           "  receivers' p99.9 handling times, underruns, queue drops, allocations.\n"
                           "  seconds  measured per case after the warm-up, 5-600 (60)\n"
                           "  --help   this text\n";
const zvcli::Arg kLibrary{"<plug-in library>", "a shared library file (such as build/plain/plugins/libZavrin2dx.so)"};
const zvcli::Arg kSeconds{"seconds", "a whole number of seconds (5-600)"};

constexpr int kTopRateIndex = 3;
constexpr int kWarmUpMs = 5000;
constexpr unsigned kPanoramaMs = 16;
constexpr int kBurstEveryMs = 5000;
constexpr int kBurstMs = 500;
constexpr double kBoundPct = 5.0;

// The simulator's process: the runner's other child.
pid_t simulatorPid()
{
    const pid_t parent = ::getppid();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number || pid == ::getpid())
            continue;
        std::ifstream stat("/proc/" + entry.toStdString() + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // Fields after the command's closing parenthesis: state, ppid, ...
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        char state = 0;
        long ppid = 0;
        if (rest >> state >> ppid && ppid == parent)
            return pid;
    }
    return 0;
}

// User and system seconds of a process from /proc; 0 when it cannot be read.
double processCpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (pid <= 0 || !std::getline(stat, line))
        return 0.0;
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // utime and stime are fields 14 and 15; the rest starts at field 3.
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

// The stream's close line, as the plug-in logs it, through the host's message handler.
std::mutex g_logMutex;
long long g_queueDrops = -1;
QtMessageHandler g_previousHandler = nullptr;

void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    static const QRegularExpression closed(QStringLiteral(R"((\d+) refused by a full queue)"));
    const QRegularExpressionMatch m = closed.match(text);
    if (m.hasMatch()) {
        std::lock_guard<std::mutex> lock(g_logMutex);
        g_queueDrops = m.captured(1).toLongLong();
    }
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

long long queueDropsLogged()
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    return g_queueDrops;
}

// The host's sound card: counts the periods that came back silent once audio had begun.
// Receive audio stops while the transceiver transmits: the silent periods from a key-down
// until the audio is back after the release are counted apart, not as underruns.
struct SoundCard
{
    std::atomic<bool> sounding{false};
    std::atomic<bool> transmitting{false};
    std::atomic<bool> keyed{false};
    std::atomic<long long> underruns{0};
    std::atomic<long long> keyedSilent{0};
    std::atomic<long long> periods{0};

    void key(bool down)
    {
        transmitting.store(down);
        if (down)
            keyed.store(true);
    }

    void attach(fakehost::FakeBridge& bridge)
    {
        fakehost::AudioPump& pump = bridge.fakeSoundOut().audio();
        pump.setSink([this](const std::vector<float>& out, std::size_t) {
            const bool silent = std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; });
            periods.fetch_add(1);
            if (!silent) {
                sounding.store(true);
                if (!transmitting.load())
                    keyed.store(false);
            } else if (sounding.load()) {
                (keyed.load() ? keyedSilent : underruns).fetch_add(1);
            }
        });
        bridge.fakeSoundOut().open();
        pump.start(zvroad::SoundCard::kFrames, zvroad::SoundCard::kChannels, zvroad::SoundCard::kChannels,
            zvroad::SoundCard::kPeriodMs);
    }
};

struct Case
{
    const char* name;
    bool bursts;
};

struct Host
{
    fakehost::FakeBridge bridge;
    fakehost::FakeDeviceManager manager;
    QWidget panel;
    QVBoxLayout* layout = new QVBoxLayout(&panel);
    SoundCard soundCard;
    long long spectrumLines = 0;
    long long closed = 0; // the device told the host it closed (the stream's watchdog)
};

bool runCase(const Case& c, DeviceAbstract& device, Host& host, zvsim::SimControl& sim, int seconds, pid_t simPid)
{
    const long long dropsBefore = std::max(0LL, queueDropsLogged());
    if (!device.open() || !device.start()) {
        std::fprintf(stderr, "bench_e2e: %s: the device did not start\n", c.name);
        return false;
    }
    host.soundCard.attach(host.bridge);
    zvroad::pause(kWarmUpMs);

    zvsim::StreamCounters before;
    sim.streamStats(before);
    host.soundCard.underruns.store(0);
    host.soundCard.keyedSilent.store(0);
    host.spectrumLines = 0;
    host.closed = 0;
    QTimer bursts;
    if (c.bursts) {
        SoundCard& card = host.soundCard;
        QObject::connect(&bursts, &QTimer::timeout, &device, [&device, &card] {
            card.key(true);
            device.setTrxMode(0, 0, true);
            QTimer::singleShot(kBurstMs, &device, [&device, &card] {
                device.setTrxMode(0, 0, false);
                card.key(false);
            });
        });
        bursts.start(kBurstEveryMs);
    }
    const zvroad::CpuMark start = zvroad::CpuMark::now();
    const double simStart = processCpuSeconds(simPid);
    probes::measure(true);
    zvroad::pause(seconds * 1000);
    probes::measure(false);
    const zvroad::CpuMark end = zvroad::CpuMark::now();
    const double simSeconds = processCpuSeconds(simPid) - simStart;
    bursts.stop();
    device.setTrxMode(0, 0, false);
    zvsim::StreamCounters after;
    sim.streamStats(after);
    const long long underruns = host.soundCard.underruns.load();
    const long long keyedSilent = host.soundCard.keyedSilent.load();
    const long long lines = host.spectrumLines;
    const long long closed = host.closed;

    host.bridge.fakeSoundOut().audio().stop();
    device.stop();
    device.close();
    const long long dropsAfter = queueDropsLogged();
    // The stream's counts run on from its last close unless the stream was built anew.
    const long long drops = dropsAfter < 0 ? -1 : dropsAfter >= dropsBefore ? dropsAfter - dropsBefore : dropsAfter;

    const double ours = zvroad::CpuMark::percentOfCore(start, end);
    const double wall = end.wallSeconds - start.wallSeconds;
    const probes::ProbeFigures stream = probes::figures(probes::Probe::Stream);
    const probes::ProbeFigures receiver = probes::figures(probes::Probe::Receiver);
    const auto sent = (long long)(after.rxSent + after.txSent - before.rxSent - before.txSent);
    const auto answered = (long long)(after.rxReplies + after.txReplies - before.rxReplies - before.txReplies);
    const auto figure = [](bool seen, double v) { return seen ? QString::number(v, 'f', 1) : QStringLiteral("na"); };
    std::printf("case=%s ours=%.2f unit=pct_core bound=%.0f ratio=%.3f stream_p999_us=%s receiver_p999_us=%s "
                "audio_underruns=%lld queue_drops=%s allocs_per_packet=%s stream_p50_us=%s stream_max_us=%s "
                "receiver_p50_us=%s receiver_max_us=%s receiver_passes=%lld allocs_per_pass=%s packets=%lld "
                "unanswered=%lld late=%llu spectrum_lines=%lld transmit_silent_periods=%lld device_closed=%lld "
                "stream_gap_max_us=%s sim_skipped=%llu sim_pct_core=%.2f seconds=%.1f\n",
        c.name, ours, kBoundPct, ours / kBoundPct, qPrintable(figure(probes::seen(probes::Probe::Stream), stream.p999Us)),
        qPrintable(figure(probes::seen(probes::Probe::Receiver), receiver.p999Us)), underruns,
        drops < 0 ? "na" : qPrintable(QString::number(drops)),
        stream.events ? qPrintable(QString::number(double(stream.allocations) / double(stream.events), 'f', 4)) : "na",
        qPrintable(figure(stream.events > 0, stream.p50Us)), qPrintable(figure(stream.events > 0, stream.maxUs)),
        qPrintable(figure(receiver.events > 0, receiver.p50Us)), qPrintable(figure(receiver.events > 0, receiver.maxUs)),
        receiver.events,
        receiver.events ? qPrintable(QString::number(double(receiver.allocations) / double(receiver.events), 'f', 4))
                        : "na",
        stream.events, std::max(0LL, sent - answered), (unsigned long long)(after.late - before.late), lines,
        keyedSilent, closed, qPrintable(figure(stream.events > 0, stream.maxGapUs)),
        (unsigned long long)(after.skipped - before.skipped), wall > 0.0 ? 100.0 * simSeconds / wall : 0.0, wall);
    std::fflush(stdout);
    return true;
}

// Two receivers hear a station and noise, so their audio never falls to exact zeros.
bool setUpBand(zvsim::SimControl& sim)
{
    bool ok = sim.resetFaults() && sim.resetDevice() && sim.setVersions(72, 8) && sim.streamReset();
    for (int r = 0; r < 2; ++r)
        ok = ok && sim.sceneClear(r) && sim.sceneNoise(r, -70.0)
            && sim.sceneAdd(r, zvscene::SceneSignal::am(r == 0 ? 0.0 : 3000.0, -40.0));
    return ok;
}
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    zvcli::provideRuntimeFolder();
    QApplication app(argc, argv);
    const zvcli::CommandLine cli("bench_e2e", kUsage);
    std::vector<std::string> args;
    bool help = false;
    std::string problem;
    if (!cli.positionals(argc, argv, {kLibrary, kSeconds}, 1, args, help, problem))
        return cli.refuse(problem);
    if (help)
        return cli.help();
    long long seconds = 60;
    if (args.size() > 1 && !zvcli::integer(kSeconds, args[1].c_str(), 5, 600, seconds, problem))
        return cli.refuse(problem);

    const std::unique_ptr<zvsim::SimControl> sim = zvsim::SimControl::fromEnvironment();
    if (!sim) {
        cli.error("run it through zv_netns_run");
        return 2;
    }
    if (!setUpBand(*sim)) {
        cli.error("the simulator refused the set-up: " + sim->lastError());
        return 1;
    }
    const pid_t simPid = simulatorPid();
    g_previousHandler = qInstallMessageHandler(onMessage);

    QPluginLoader loader(QFileInfo(QString::fromLocal8Bit(args[0].c_str())).absoluteFilePath());
    auto* device = qobject_cast<DeviceAbstract*>(loader.instance());
    if (!device) {
        cli.error("no device object in " + args[0] + ": " + loader.errorString().toStdString());
        return 1;
    }
    QTemporaryDir folder;
    zvroad::prepareSettingsFolder();
    int status = 0;
    {
        Host host;
        if (!device->init(host.bridge, host.layout, false, true)) {
            cli.error("the device's init failed");
            return 1;
        }
        device->setManager(&host.manager);
        // The fake host keeps no calls: the receivers report their meters to it every pass,
        // and a kept call's allocations and growth would be counted as the plug-in's.
        fakehost::Recorder::setKeeping(false);
        zvroad::RoadOptions options;
        options.rateIndex = kTopRateIndex;
        zvroad::readHostSettings(*device, folder.path(), options);
        device->receiverEnabled(1, true);
        device->setFftUpdateTime(kPanoramaMs);
        // The host reads both receivers' lines as each is announced.
        QObject::connect(device, &DeviceAbstract::devClosed, [&host] { ++host.closed; });
        QObject::connect(device, &DeviceAbstract::rxSpectrum, [&host, device](unsigned int r) {
            if (device->receiverSpectrum(r).size > 0)
                ++host.spectrumLines;
        });
        for (const Case& c : {Case{"e2e_rx_2x312k", false}, Case{"e2e_rx_2x312k_tx_bursts", true}})
            if (!runCase(c, *device, host, *sim, int(seconds), simPid))
                status = 1;
        device->deinit();
        delete device;
    }
    loader.unload();
    qInstallMessageHandler(g_previousHandler);
    return status;
}
