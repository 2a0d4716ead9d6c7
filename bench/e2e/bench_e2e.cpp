// The whole plug-in as the host runs it, loaded from its file through QPluginLoader with the
// fake host's services, against the simulator in its own process: both receivers with the
// default receive settings, the panorama read at every 16 ms line, no IQ recording, the sound
// card playing. After a warm-up each case measures for its seconds:
//   e2e_rx_2x39k, _2x78k, _2x156k, _2x312k   receive only, at each of the four stream rates
//   e2e_rx_2x312k_tx_bursts                  the top rate with a transmit burst (MOX) every 5 s
// and prints one line:
//   ours (= plugin_pct_core), the plug-in's own threads as a share of one core: every thread of
//   this process but the fake host's ("host..."), and the high-resolution timer's
//   ("HighResTimer", "HighResTick", the host's instance in a real host, reported apart as
//   timer_pct_core), from the kernel's per-thread counters. The GUI thread ("main") counts as
//   the plug-in's: the fake host does next to nothing there, so what it does is the plug-in's
//   slots, meters and panorama relays. bound, the goal at the top rate (10 %);
//   ratio = plugin_pct_core / dsp_alone_pct_core, the integration's own overhead:
//   dsp_alone_pct_core is the same two receivers' chains fed the same scene inline on one
//   thread (bench_e2e_dsp, run after the case for the same amount of signal, at most 20 s);
//   receivers_pct_core, the two receiver threads; dsp_paced_pct_core, the same inline run with
//   each pass made when its input would have arrived, sleeping between (bench_e2e_dsp
//   real-time: what the chains cost run in bursts, as a receiver thread must run them), and
//   receivers_ratio = receivers_pct_core / dsp_paced_pct_core, what the receiver threads cost
//   beyond that (their hand-over and wake-up, the caches the other threads leave them);
//   process_pct_core, the whole process (what "ours" was before the split); host_pct_core, the
//   fake host's threads (sound card, worker pool: the panorama's FFT jobs run there);
//   plugin_wakeups_per_s, how often the plug-in's threads went to sleep and were woken again
//   (voluntary context switches, a count that the machine's load does not inflate);
//   rss_mib, the process's resident memory after the warm-up;
//   stream_p999_us, the socket thread's handling of one datagram, reply included;
//   receiver_p999_us, one receiver pass; audio_underruns, sound-card periods that came back
//   silent after the audio had begun, outside the transmit bursts (transmit_silent_periods:
//   from a key-down until the audio is back); queue_drops, what the stream's workers refused
//   (from the line the plug-in logs when the stream closes); allocs_per_packet, the socket
//   thread's heap allocations per datagram (operator new in plain builds); device_closed, the
//   closes the device told the host of (the stream's watchdog); stream_gap_max_us, the
//   socket thread's longest time between two datagrams (waiting, or not running);
//   sim_skipped, packets the simulator did not send because its loop fell behind;
//   sim_pct_core, the simulator's own process beside it; late, replies that reached the
//   simulator not before the next two packets were due after theirs; threads=, last, the
//   split by thread name, largest first, each "name[*threads]:pct_core:wake-ups per second",
//   comma-separated.
// Then the idle cases, 5 s each, one line each with the same split (ours = idle_pct_core, the
// plug-in's threads; bound 0.2 %; ratio = ours / bound):
//   e2e_idle_open     the device open, not started (the command channel up, no stream)
//   e2e_idle_silent   started, then the transceiver falls silent (the stream's watchdog
//                     closes the device within a second; the rest is what stays)
//   e2e_idle_closed   the device closed
// The fake host keeps no record of the calls it gets, so that its own work is not counted as
// the plug-in's. tests/support/ThreadProbes.h says how the threads are watched from outside
// the library. Pin it with taskset (the simulator shares the cores it is given), and note the
// machine's load beside the figures: the wake-up counts hold under load, the times do not.
// ZV_E2E_CASES, a regular expression, runs only the cases whose names it matches (for a
// profile of one of them).
//   zv_netns_run bench_e2e <plug-in library> [seconds, default 60]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPluginLoader>
#include <QProcess>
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

#include "bench/support/KernelBuild.h"
#include "cli/CommandLine.h"
#include "cli/RuntimeFolder.h"
#include "host/fake/FakeBridge.h"
#include "host/fake/FakeDeviceManager.h"
#include "host/fake/Recorder.h"
#include "host/testhost/Road.h"
#include "interfaces/DeviceAbstract.h"
#include "scene/SceneSignal.h"
#include "sim/core/SimControl.h"
#include "support/ThreadCounters.h"
#include "support/ThreadProbes.h"

namespace
{
namespace probes = zvtest::probes;

const char* const kUsage = "usage: zv_netns_run bench_e2e <plug-in library> [seconds]\n"
                           "  Runs the built plug-in in the test host against the simulator, both receivers\n"
                           "  at each stream rate, and prints one line per case: the plug-in's CPU with its\n"
                           "  split by thread and against its DSP alone, the stream's and the receivers'\n"
                           "  p99.9 handling times, underruns, queue drops, allocations; then its idle CPU.\n"
                           "  seconds  measured per case after the warm-up, 5-600 (60)\n"
                           "  --help   this text\n";
const zvcli::Arg kLibrary{"<plug-in library>", "a shared library file (such as build/plain/plugins/libZavrin2dx.so)"};
const zvcli::Arg kSeconds{"seconds", "a whole number of seconds (5-600)"};

constexpr int kTopRateIndex = 3;
constexpr int kWarmUpMs = 5000;
constexpr unsigned kPanoramaMs = 16;
constexpr int kBurstEveryMs = 5000;
constexpr int kBurstMs = 500;
constexpr double kBoundPct = 10.0;
constexpr double kIdleBoundPct = 0.2;
constexpr int kIdleMs = 5000;
constexpr int kDspAloneMaxSeconds = 20;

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

// Whose a thread is, by its name: the fake host names its threads "host...", the timer's
// two threads are the host's instance in a real host; the rest is the plug-in's.
enum class Side { Plugin, Host, Timer };

Side sideOf(const std::string& name)
{
    if (name.rfind("host", 0) == 0)
        return Side::Host;
    if (name == "HighResTimer" || name == "HighResTick")
        return Side::Timer;
    return Side::Plugin;
}

// What the threads of this process did over a window, by side and by name.
struct Split
{
    double wall = 0.0;
    long long pluginNs = 0;
    long long hostNs = 0;
    long long timerNs = 0;
    long long receiversNs = 0;
    long long pluginWakeUps = 0;
    std::string threads; // name[*n]:pct:wake-ups per second, ...

    double pct(long long ns) const { return zvtest::percentOfCore(ns, wall); }
};

Split splitOf(const std::vector<zvtest::ThreadSample>& before, const std::vector<zvtest::ThreadSample>& after,
    double wall)
{
    Split s;
    s.wall = wall;
    for (const zvtest::ThreadUse& u : zvtest::threadUse(before, after)) {
        switch (sideOf(u.name)) {
        case Side::Plugin:
            s.pluginNs += u.cpuNs;
            s.pluginWakeUps += u.wakeUps;
            if (u.name == probes::kReceiverThread)
                s.receiversNs += u.cpuNs;
            break;
        case Side::Host:
            s.hostNs += u.cpuNs;
            break;
        case Side::Timer:
            s.timerNs += u.cpuNs;
            break;
        }
        if (u.cpuNs == 0 && u.wakeUps == 0)
            continue;
        char item[96];
        std::string name = u.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        std::replace(name.begin(), name.end(), ',', '_');
        if (u.threads > 1)
            name += "*" + std::to_string(u.threads);
        std::snprintf(item, sizeof item, "%s:%.2f:%.0f", name.c_str(), s.pct(u.cpuNs),
            wall > 0.0 ? double(u.wakeUps) / wall : 0.0);
        if (!s.threads.empty())
            s.threads += ',';
        s.threads += item;
    }
    if (s.threads.empty())
        s.threads = "na";
    return s;
}

// The process's resident memory in MiB; 0 when it cannot be read.
double residentMib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0; // kB
    return 0.0;
}

// The two receivers' chains alone (bench_e2e_dsp, beside this program) over seconds of
// signal at the rate: their processor time as a share of one core in real time; a negative
// value when it could not run.
// pace: "free" or "real-time" (bench_e2e_dsp's).
double dspAlonePercent(int rateIndex, int seconds, const char* pace)
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/bench_e2e_dsp");
    QProcess run;
    run.start(program, {QString::number(rateIndex), QString::number(seconds), QLatin1String(pace)});
    if (!run.waitForFinished(600000) || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0) {
        std::fprintf(stderr, "bench_e2e: %s did not run: %s\n", qPrintable(program), qPrintable(run.errorString()));
        return -1.0;
    }
    static const QRegularExpression figures(QStringLiteral(R"(cpu_seconds=([0-9.]+) signal_seconds=([0-9.]+))"));
    const QRegularExpressionMatch m = figures.match(QString::fromLatin1(run.readAllStandardOutput()));
    const double signal = m.hasMatch() ? m.captured(2).toDouble() : 0.0;
    return signal > 0.0 ? 100.0 * m.captured(1).toDouble() / signal : -1.0;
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
    std::string name;
    int rateIndex;
    bool bursts;
};

struct Host
{
    fakehost::FakeBridge bridge;
    fakehost::FakeDeviceManager manager;
    QWidget panel;
    QVBoxLayout* layout = new QVBoxLayout(&panel);
    SoundCard soundCard;
    QString settingsFolder;
    long long spectrumLines = 0;
    long long closed = 0; // the device told the host it closed (the stream's watchdog)
};

// The stream rate for the next start: the host's setting, read as the host reads it.
void setRate(DeviceAbstract& device, Host& host, int rateIndex)
{
    zvroad::RoadOptions options;
    options.rateIndex = rateIndex;
    zvroad::readHostSettings(device, host.settingsFolder, options);
}

std::string figure(bool seen, double v)
{
    return seen ? QString::number(v, 'f', 1).toStdString() : std::string("na");
}

bool runCase(const Case& c, DeviceAbstract& device, Host& host, zvsim::SimControl& sim, int seconds, pid_t simPid)
{
    const long long dropsBefore = std::max(0LL, queueDropsLogged());
    setRate(device, host, c.rateIndex);
    if (!device.open() || !device.start()) {
        std::fprintf(stderr, "bench_e2e: %s: the device did not start\n", c.name.c_str());
        return false;
    }
    host.soundCard.attach(host.bridge);
    zvroad::pause(kWarmUpMs);
    const double rss = residentMib();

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
    const std::vector<zvtest::ThreadSample> threadsBefore = zvtest::sampleThreads();
    const double simStart = processCpuSeconds(simPid);
    probes::measure(true);
    zvroad::pause(seconds * 1000);
    probes::measure(false);
    const std::vector<zvtest::ThreadSample> threadsAfter = zvtest::sampleThreads();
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

    const double wall = end.wallSeconds - start.wallSeconds;
    const Split split = splitOf(threadsBefore, threadsAfter, wall);
    const double plugin = split.pct(split.pluginNs);
    // The receivers alone, after the case, so that neither disturbs the other.
    const int dspSeconds = std::min(seconds, kDspAloneMaxSeconds);
    const double dspAlone = dspAlonePercent(c.rateIndex, dspSeconds, "free");
    const double dspPaced = dspAlonePercent(c.rateIndex, dspSeconds, "real-time");
    const double receivers = split.pct(split.receiversNs);
    const probes::ProbeFigures stream = probes::figures(probes::Probe::Stream);
    const probes::ProbeFigures receiver = probes::figures(probes::Probe::Receiver);
    const auto sent = (long long)(after.rxSent + after.txSent - before.rxSent - before.txSent);
    const auto answered = (long long)(after.rxReplies + after.txReplies - before.rxReplies - before.txReplies);
    const auto perEvent = [](long long n, long long events) {
        return events ? QString::number(double(n) / double(events), 'f', 4).toStdString() : std::string("na");
    };
    std::printf("case=%s ours=%.2f unit=pct_core bound=%.0f ratio=%s plugin_pct_core=%.2f dsp_alone_pct_core=%s "
                "receivers_pct_core=%.2f dsp_paced_pct_core=%s receivers_ratio=%s "
                "process_pct_core=%.2f host_pct_core=%.2f timer_pct_core=%.2f plugin_wakeups_per_s=%.0f rss_mib=%.1f "
                "stream_p999_us=%s receiver_p999_us=%s "
                "audio_underruns=%lld queue_drops=%s allocs_per_packet=%s stream_p50_us=%s stream_max_us=%s "
                "receiver_p50_us=%s receiver_max_us=%s receiver_passes=%lld allocs_per_pass=%s packets=%lld "
                "unanswered=%lld late=%llu spectrum_lines=%lld transmit_silent_periods=%lld device_closed=%lld "
                "stream_gap_max_us=%s sim_skipped=%llu sim_pct_core=%.2f seconds=%.1f threads=%s\n",
        c.name.c_str(), plugin, kBoundPct,
        dspAlone > 0.0 ? QString::number(plugin / dspAlone, 'f', 3).toStdString().c_str() : "na", plugin,
        dspAlone >= 0.0 ? QString::number(dspAlone, 'f', 2).toStdString().c_str() : "na", receivers,
        dspPaced >= 0.0 ? QString::number(dspPaced, 'f', 2).toStdString().c_str() : "na",
        dspPaced > 0.0 ? QString::number(receivers / dspPaced, 'f', 3).toStdString().c_str() : "na",
        zvroad::CpuMark::percentOfCore(start, end), split.pct(split.hostNs), split.pct(split.timerNs),
        wall > 0.0 ? double(split.pluginWakeUps) / wall : 0.0, rss,
        figure(probes::seen(probes::Probe::Stream), stream.p999Us).c_str(),
        figure(probes::seen(probes::Probe::Receiver), receiver.p999Us).c_str(), underruns,
        drops < 0 ? "na" : std::to_string(drops).c_str(), perEvent(stream.allocations, stream.events).c_str(),
        figure(stream.events > 0, stream.p50Us).c_str(), figure(stream.events > 0, stream.maxUs).c_str(),
        figure(receiver.events > 0, receiver.p50Us).c_str(), figure(receiver.events > 0, receiver.maxUs).c_str(),
        receiver.events, perEvent(receiver.allocations, receiver.events).c_str(), stream.events,
        std::max(0LL, sent - answered), (unsigned long long)(after.late - before.late), lines, keyedSilent, closed,
        figure(stream.events > 0, stream.maxGapUs).c_str(), (unsigned long long)(after.skipped - before.skipped),
        wall > 0.0 ? 100.0 * simSeconds / wall : 0.0, wall, split.threads.c_str());
    std::fflush(stdout);
    return true;
}

// One idle line: what the threads did over kIdleMs in the state the caller left.
void printIdle(const char* name)
{
    const zvroad::CpuMark start = zvroad::CpuMark::now();
    const std::vector<zvtest::ThreadSample> before = zvtest::sampleThreads();
    zvroad::pause(kIdleMs);
    const std::vector<zvtest::ThreadSample> after = zvtest::sampleThreads();
    const zvroad::CpuMark end = zvroad::CpuMark::now();
    const double wall = end.wallSeconds - start.wallSeconds;
    const Split split = splitOf(before, after, wall);
    const double idle = split.pct(split.pluginNs);
    std::printf("case=%s ours=%.3f unit=pct_core bound=%.1f ratio=%.3f idle_pct_core=%.3f process_pct_core=%.3f "
                "host_pct_core=%.3f timer_pct_core=%.3f plugin_wakeups_per_s=%.0f seconds=%.1f threads=%s\n",
        name, idle, kIdleBoundPct, idle / kIdleBoundPct, idle, zvroad::CpuMark::percentOfCore(start, end),
        split.pct(split.hostNs), split.pct(split.timerNs), wall > 0.0 ? double(split.pluginWakeUps) / wall : 0.0,
        wall, split.threads.c_str());
    std::fflush(stdout);
}

// The device open but not started, started with the transceiver falling silent, and closed.
bool runIdle(DeviceAbstract& device, Host& host, zvsim::SimControl& sim)
{
    setRate(device, host, kTopRateIndex);
    if (!device.open()) {
        std::fprintf(stderr, "bench_e2e: idle: the device did not open\n");
        return false;
    }
    zvroad::pause(kWarmUpMs / 5);
    printIdle("e2e_idle_open");
    if (!device.start()) {
        std::fprintf(stderr, "bench_e2e: idle: the device did not start\n");
        device.close();
        return false;
    }
    zvroad::pause(kWarmUpMs / 5);
    const bool silenced = sim.setSilent(true);
    if (silenced)
        printIdle("e2e_idle_silent");
    else
        std::fprintf(stderr, "bench_e2e: idle: the simulator refused to fall silent: %s\n", sim.lastError().c_str());
    // The watchdog has closed the device by now, as it tells the host.
    if (device.isStart())
        device.stop();
    if (device.isOpen())
        device.close();
    sim.resetFaults();
    zvroad::pause(kWarmUpMs / 5);
    printIdle("e2e_idle_closed");
    return silenced;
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
    // Judged before the application, which makes a runtime folder (cli/RuntimeFolder.h).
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

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    zvcli::provideRuntimeFolder();
    QApplication app(argc, argv);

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
    printKernelBuild();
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
        host.settingsFolder = folder.path();
        if (!device->init(host.bridge, host.layout, false, true)) {
            cli.error("the device's init failed");
            return 1;
        }
        device->setManager(&host.manager);
        // The fake host keeps no calls: the receivers report their meters to it every pass,
        // and a kept call's allocations and growth would be counted as the plug-in's.
        fakehost::Recorder::setKeeping(false);
        setRate(*device, host, kTopRateIndex);
        device->receiverEnabled(1, true);
        device->setFftUpdateTime(kPanoramaMs);
        // The host reads both receivers' lines as each is announced.
        QObject::connect(device, &DeviceAbstract::devClosed, [&host] { ++host.closed; });
        QObject::connect(device, &DeviceAbstract::rxSpectrum, [&host, device](unsigned int r) {
            if (device->receiverSpectrum(r).size > 0)
                ++host.spectrumLines;
        });
        const std::vector<Case> cases = {{"e2e_rx_2x39k", 0, false}, {"e2e_rx_2x78k", 1, false},
            {"e2e_rx_2x156k", 2, false}, {"e2e_rx_2x312k", kTopRateIndex, false},
            {"e2e_rx_2x312k_tx_bursts", kTopRateIndex, true}};
        const QRegularExpression only(qEnvironmentVariable("ZV_E2E_CASES", QStringLiteral(".")));
        if (!only.isValid()) {
            cli.error("ZV_E2E_CASES is no regular expression: " + only.errorString().toStdString());
            status = 2;
        }
        for (const Case& c : cases)
            if (only.isValid() && only.match(QString::fromStdString(c.name)).hasMatch()
                && !runCase(c, *device, host, *sim, int(seconds), simPid))
                status = 1;
        if (only.isValid() && only.match(QStringLiteral("e2e_idle")).hasMatch() && !runIdle(*device, host, *sim))
            status = 1;
        device->deinit();
        delete device;
    }
    loader.unload();
    qInstallMessageHandler(g_previousHandler);
    return status;
}
