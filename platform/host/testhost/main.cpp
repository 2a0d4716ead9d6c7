// Loads the built plug-in the way the host does and drives it with the fake host services:
//   zv-testhost <plug-in library> [--road [--out DIR] [--seconds N] [--rate K] [--demo]]
//   zv-testhost <plug-in library> --soak PACKETS [--seed N] [--remote] [--out DIR]
// Prints the plug-in's metadata, its name and the capability lists, then runs init (and prints
// the panel's pages and the audio endpoints it bound), setManager (and waits for the device
// menu the plug-in hands over after it) and deinit against the fake bridge and radio-state
// manager; with --road, the whole road against the simulated transceiver instead (inside the
// namespace runner).
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMessageBox>
#include <QPluginLoader>
#include <QTabWidget>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/RuntimeFolder.h"
#include "host/fake/FakeBridge.h"
#include "host/fake/FakeDeviceManager.h"
#include "host/testhost/Road.h"
#include "interfaces/DeviceAbstract.h"
#include "interfaces/DeviceFunctionsAbstract.h"
#include "sim/core/SimControl.h"

namespace
{

const char* const kUsage = "usage: zv-testhost <plug-in library> [--road [--out DIR] [--seconds N] [--rate K] [--demo]]\n"
                           "       zv-testhost <plug-in library> --soak PACKETS [--seed N] [--remote] [--out DIR]\n"
                           "  Loads the plug-in as the host application does, prints its metadata, its name\n"
                           "  and its capability lists, then runs init, setManager and deinit against a\n"
                           "  fake host, with the panel's pages, the audio endpoints and the device menu\n"
                           "  that the plug-in sets up.\n"
                           "  --road       drives the whole road instead: settings, open, start, streaming,\n"
                           "               the setters, an IQ recording, a MOX round, stop, close, deinit and\n"
                           "               the unload, against the simulator at 198.18.0.2 (run it inside\n"
                           "               zv_netns_run); one line per host call, one per second of streaming\n"
                           "  --out DIR    where the road leaves its IQ recording and audio (a temporary folder)\n"
                           "  --seconds N  seconds of streaming before the setters, 1-600 (3)\n"
                           "  --rate K     the sample rate 39062.5 * 2^K Hz: 0, 1, 2 or 3 (1)\n"
                           "  --demo       both receivers on the simulator's band of stations, receiver 0 on\n"
                           "               its AM station; under DIR the recording in format 1, the sound\n"
                           "               card's audio, one WAV per mode on its station with its tone's SINAD,\n"
                           "               one of a WFM stereo station at 312500 Hz with its separation, the\n"
                           "               options pages and each receiver's panorama as pictures, and\n"
                           "               summary.txt with what the road measured\n"
                           "  --soak PACKETS  the road with a soak in place of its streaming: both receivers at\n"
                           "               312500 Hz on a link that loses, doubles and reorders datagrams, a\n"
                           "               transmit burst every 4 s, each followed by both receivers retuned,\n"
                           "               the drive changed and a dot keyed, an IQ recording on, until the\n"
                           "               simulator has sent PACKETS stream packets (1000-1000000000); a line\n"
                           "               every 5 s, then the books and where the transceiver ends; fails when\n"
                           "               a count does not reconcile, the resident memory grew by 1 MiB or more\n"
                           "               after the warm-up, the stream stopped (the device closed itself, or\n"
                           "               the simulator sent nothing for 10 s), or the transceiver does not\n"
                           "               end at the key, MOX, frequencies and drive the plug-in last set\n"
                           "  --seed N     the link's seed (1)\n"
                           "  --remote     the soak on a remote station's command link instead (100 ms each\n"
                           "               way, 20 ms of jitter, 2 % loss, some reordering; the stream untouched)\n"
                           "  --help       this text\n";
const zvcli::Arg kLibrary { "<plug-in library>",
    "a shared library file (such as build/plain/plugins/libZavrin2dx.so)" };
const zvcli::Arg kOut{"--out", "a folder name"};
const zvcli::Arg kSeconds{"--seconds", "a whole number of seconds (1-600)"};
const zvcli::Arg kRate{"--rate", "one of 0, 1, 2, 3"};
const zvcli::Arg kSoak{"--soak", "a number of packets (1000-1000000000)"};
const zvcli::Arg kSeed{"--seed", "a whole number (0-9223372036854775807)"};

QTextStream& out();

// Qt's offscreen platform says this each time a window of the options panel is shown: a remark
// on the platform, not on the plug-in, which a person reading the road has no use for.
const QLatin1String kOffscreenSizeHints("This plugin does not support propagateSizeHints()");
QtMessageHandler g_qtHandler = nullptr;

// What the plug-in logs (and Qt on its behalf) goes to standard error as a host's log would
// hold it, each line marked, so that a person tells it from the test host's own lines; the
// plug-in's messages name the function that wrote them.
void markLogLines(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message == kOffscreenSizeHints)
        return;
    if (g_qtHandler)
        g_qtHandler(type, context, QStringLiteral("log: ") + message);
}

// What the demo keeps of each mode: long enough for a listener to hear the tone.
constexpr double kModeSeconds = 2.0;

struct RoadArgs
{
    bool road = false;
    zvroad::RoadOptions options;
};

// Takes the road's options out of argv, leaving the positional words to the common parser.
bool takeRoadArgs(int& argc, char** argv, RoadArgs& out, std::string& problem)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        long long n = 0;
        std::string text;
        if (word == "--road") {
            out.road = true;
        } else if (word == "--demo") {
            out.options.demo = true;
            out.options.iqFormat = 1;
            out.options.modeSeconds = kModeSeconds;
            out.options.wfmSeconds = kModeSeconds;
        } else if (word == "--out") {
            if (!zvcli::path(kOut, value, text, problem))
                return false;
            out.options.outDir = QString::fromLocal8Bit(text.c_str());
            ++i;
        } else if (word == "--seconds") {
            if (!zvcli::integer(kSeconds, value, 1, 600, n, problem))
                return false;
            out.options.streamSeconds = int(n);
            ++i;
        } else if (word == "--soak") {
            if (!zvcli::integer(kSoak, value, 1000, 1000000000, n, problem))
                return false;
            out.road = true;
            out.options.soakPackets = n;
            out.options.rateIndex = 3;
            ++i;
        } else if (word == "--seed") {
            if (!zvcli::integer(kSeed, value, 0, std::numeric_limits<long long>::max(), n, problem))
                return false;
            out.options.soakSeed = std::uint64_t(n);
            ++i;
        } else if (word == "--remote") {
            out.options.soakRemote = true;
        } else if (word == "--rate") {
            if (!zvcli::integer(kRate, value, 0, 3, n, problem))
                return false;
            out.options.rateIndex = int(n);
            ++i;
        } else {
            argv[kept++] = argv[i];
        }
    }
    const bool soak = out.options.soakPackets > 0;
    const bool roadOnly = !out.options.outDir.isEmpty() || out.options.demo || out.options.streamSeconds != 3
        || (out.options.rateIndex != 1 && !soak);
    if (roadOnly && !out.road) {
        problem = "--out, --seconds, --rate and --demo go with --road";
        return false;
    }
    if (soak && (out.options.demo || out.options.streamSeconds != 3 || out.options.rateIndex != 3)) {
        problem = "--soak runs at its own rate and length: no --seconds, --rate or --demo with it";
        return false;
    }
    if (!soak && (out.options.soakSeed != 1 || out.options.soakRemote)) {
        problem = "--seed and --remote go with --soak";
        return false;
    }
    argc = kept;
    return true;
}

int runRoad(QPluginLoader& loader, const zvroad::RoadOptions& options)
{
    const std::unique_ptr<zvsim::SimControl> sim = zvsim::SimControl::fromEnvironment();
    zvroad::Road road(options, [](const QString& line) {
        out() << line << '\n';
        out().flush();
    }, sim.get());
    if (road.run(loader))
        return 0;
    out().flush();
    std::fprintf(stderr, "zv-testhost: the road failed: %s\n", qPrintable(road.report().failure));
    return 1;
}

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

template <typename T, typename F> QString joined(const QList<T>& items, F text)
{
    QStringList parts;
    for (const T& item : items)
        parts << text(item);
    return parts.join(QStringLiteral("; "));
}

QString range(quint64 low, quint64 high)
{
    return QStringLiteral("%1-%2").arg(low).arg(high);
}

void printMetaData(const QPluginLoader& loader)
{
    const QJsonObject meta = loader.metaData();
    out() << "IID: " << meta.value("IID").toString() << '\n';
    out() << "className: " << meta.value("className").toString() << '\n';
    out() << "MetaData: " << QJsonDocument(meta.value("MetaData").toObject()).toJson(QJsonDocument::Compact)
          << '\n';
}

void printCapability(DeviceFunctionsAbstract& f)
{
    out() << "sample rates: " << joined(f.sampleRates(), [](double r) { return QString::number(r, 'g', 10); })
          << '\n';
    out() << "microphones: " << joined(f.listMicrophones(), [](const DeviceFunctionsAbstract::MIC& m) {
        return QStringLiteral("%1 %2").arg(m.id).arg(m.name);
    }) << '\n';
    out() << "AGC: " << f.listAgc().join(QStringLiteral("; ")) << '\n';
    out() << "preamps: " << f.preamps().join(QStringLiteral("; ")) << '\n';
    out() << "modes: " << joined(f.listModes(), [](const DeviceFunctionsAbstract::ModeItem& m) {
        return QStringLiteral("%1 %2").arg(int(m.mode)).arg(m.name);
    }) << '\n';
    out() << "bands: " << joined(f.listBands(), [](const DeviceFunctionsAbstract::GlobalBand& b) {
        return QStringLiteral("%1 %2").arg(b.name, range(b.low, b.high));
    }) << '\n';
    out() << "amateur bands: "
          << joined(f.listAmatureBands(),
                 [](const DeviceFunctionsAbstract::AmatureBand& b) {
                     return QStringLiteral("%1 %2").arg(b.name, range(b.low, b.high));
                 })
          << '\n';
}

// Nobody sits at the test host: a message box the plug-in shows (a voice file it cannot open,
// say) is printed and closed, so the run goes on as after a click on its default button.
class BoxCloser : public QObject
{
public:
    BoxCloser()
    {
        connect(&m_timer, &QTimer::timeout, this, [] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            out() << "message box: " << box->text() << '\n';
            out().flush();
            box->done(QMessageBox::Ok);
        });
        m_timer.start(20);
    }

private:
    QTimer m_timer;
};

// The services the host lends the plug-in. They outlive the root: the host deletes the
// device before its own window, its manager and its audio.
struct FakeHost {
    fakehost::FakeBridge bridge;
    fakehost::FakeDeviceManager manager;
    QWidget panel;
    QVBoxLayout* layout = new QVBoxLayout(&panel);
};

QString endpointState(const fakehost::AudioPump& pump)
{
    return pump.hasCallback() ? QStringLiteral("bound") : QStringLiteral("not bound");
}

void printWhatInitBuilt(FakeHost& host)
{
    QStringList pages;
    if (auto* tabs = host.panel.findChild<QTabWidget*>(QStringLiteral("tabWidget")))
        for (int i = 0; i < tabs->count(); ++i)
            pages << tabs->tabText(i);
    out() << "pages: " << pages.join(QStringLiteral("; ")) << '\n';
    fakehost::FakeBridge& b = host.bridge;
    QStringList endpoints { QStringLiteral("sound output ") + endpointState(b.fakeSoundOut().audio()) };
    for (unsigned int i = 0; i < 2; ++i)
        endpoints
            << QStringLiteral("VAC %1 %2").arg(i).arg(endpointState(b.fakeVacManager().fakeVac(i)->audio()));
    for (unsigned int i = 0; i < 2; ++i)
        endpoints << QStringLiteral("line-out %1 %2")
                         .arg(i)
                         .arg(endpointState(b.fakeLineOutManager().fakeLineOut(i)->audio()));
    out() << "endpoints: " << endpoints.join(QStringLiteral("; ")) << '\n';
}

// The host shows the device menu the plug-in hands it some time after setManager.
void waitForDeviceMenu(FakeHost& host)
{
    QElapsedTimer clock;
    clock.start();
    const int limitMs = 3000;
    while (host.manager.calls().count(QStringLiteral("setDeviceMenu")) == 0 && clock.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const fakehost::Call call = host.manager.calls().last(QStringLiteral("setDeviceMenu"));
    if (call.name.isEmpty()) {
        out() << "device menu: none within " << limitMs << " ms\n";
        return;
    }
    auto* menu = reinterpret_cast<QMenu*>(call.args.value(0).value<quintptr>());
    out() << "device menu: after " << clock.elapsed() << " ms, " << (menu ? menu->actions().size() : 0)
          << " action(s)\n";
}

// The host's order: init with its services and the panel's layout, then the radio-state
// manager; deinit before the object goes.
void driveWithFakeHost(DeviceAbstract& device, FakeHost& host)
{
    BoxCloser boxes;
    const bool initialised = device.init(host.bridge, host.layout, false, true);
    if (initialised) {
        out() << "init: done\n";
        printWhatInitBuilt(host);
        device.setManager(&host.manager);
        out() << "setManager: done\n";
        out().flush();
        waitForDeviceMenu(host);
    } else {
        out() << "init: not done (the plug-in's init() answered false)\n";
        out() << "setManager: skipped (the host does not go on after a failed init)\n";
    }
    out().flush();
    device.deinit();
    out() << "deinit: done\n";
}

} // namespace

int main(int argc, char** argv)
{
    // Judged before the application, which makes a runtime folder (cli/RuntimeFolder.h).
    const zvcli::CommandLine cli("zv-testhost", kUsage);
    std::vector<std::string> args;
    bool help = false;
    std::string problem;
    RoadArgs road;
    if (!takeRoadArgs(argc, argv, road, problem))
        return cli.refuse(problem);
    if (!cli.positionals(argc, argv, { kLibrary }, 1, args, help, problem))
        return cli.refuse(problem);
    if (help)
        return cli.help();

    // Runnable without a display, as in the demo.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    zvcli::provideRuntimeFolder();
    g_qtHandler = qInstallMessageHandler(markLogLines);
    QApplication app(argc, argv);

    // The loader looks for a relative name in Qt's plug-in folders, not the working folder.
    QPluginLoader loader(QFileInfo(QString::fromLocal8Bit(args.at(0).c_str())).absoluteFilePath());
    out() << "plugin: " << loader.fileName() << '\n';
    if (loader.metaData().isEmpty()) {
        cli.error("no plug-in metadata in " + args.at(0) + ": " + loader.errorString().toStdString());
        return 1;
    }
    printMetaData(loader);
    if (road.road)
        return runRoad(loader, road.options);

    QObject* root = loader.instance();
    auto* device = qobject_cast<DeviceAbstract*>(root);
    if (!device) {
        cli.error("no device object: " + loader.errorString().toStdString());
        return 1;
    }
    out() << "name: " << device->name() << '\n';
    DeviceFunctionsAbstract* functions = device->getAvalibleFunctions();
    if (!functions) {
        cli.error("the device offers no capability description");
        return 1;
    }
    printCapability(*functions);

    {
        FakeHost host;
        driveWithFakeHost(*device, host);
        out().flush();
        delete root;
    }
    return 0;
}
