/*
 * Takes a plug-in through the life a host gives it: load, init, settings, open, start, use, stop,
 * close, deinit and unload. run() calls bringUp(), then either a soak or the plain round of
 * streaming, setters, recording, listening and transmitting, and ends in takeDown(), also after a
 * failure. What the steps find gathers in m_report; step() prints a result and keeps the first
 * failure, which decides the final verdict. Signals from the device feed the same report while
 * runEvents() lets the event loop turn. The simulator pointer may be null, and the parts that need
 * its control channel are then left out or fail their step.
 */
#include "host/testhost/Road.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLibrary>
#include <QMenu>
#include <QPluginLoader>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>
#include <QEventLoop>
#include <QTabWidget>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "Common.h"
#include "LinkCounters.h"
#include "host/testhost/Books.h"
#include "host/testhost/PanoramaPicture.h"
#include "interfaces/CwParam.h"
#include "interfaces/DeviceAbstract.h"
#include "interfaces/DeviceFunctionsAbstract.h"
#include "scene/SceneSignal.h"
#include "sim/core/SimControl.h"
#include "support/GuiWatch.h"
#include "support/RerunLog.h"
#include "support/SimCommandLog.h"

namespace zvroad {

namespace
{
// The stream rate of index 0 in Hz; each index doubles it, so index 3 gives 39062.5 * 8 = 312500
// Hz.
constexpr double kBaseRate = 39062.5;
// Used twice in moxRound(): the time keyed and the time after the release, 600 ms together.
constexpr int kMoxMs = 300;
// One edge of the AM filter, set as -4000 and 4000 Hz around the station, so the passband is 8 kHz
// wide.
constexpr double kDemoFilterHz = 4000.0;
// How far the tone a mode gives back may lie from its station's tone.
constexpr double kToneSlackHz = 5.0;

// The noise given to a receiver's scene each time the road clears it, for the demo's band and
// again for the WFM station.
constexpr double kDemoNoiseDbfs = -100.0;
// The stream watchdog's line in the plug-in's log, before what it says of the silence.
constexpr char kWatchdogMark[] = "StreamZavrin2::checkStream()";

// The host's main volume the setters set, in dB: every level the sound card plays after it.
constexpr int kMainVolumeDb = -10;

// The sign is turned for the sentence: a volume of -10 reads as "10 dB lower".
QString mainVolumeNote()
{
    return QStringLiteral("the sound card plays %1 dB lower than before it").arg(-kMainVolumeDb);
}

// The demo's wideband FM stereo station on receiver 0, heard at the top stream rate through a
// filter wide enough for the multiplex up to its 38 kHz difference subcarrier (the mode's
// default filter ends below it and gives mono).
constexpr int kWfmRateIndex = 3;
// Together with the 60000 Hz filter edges the station takes -48000 to 72000 Hz around the centre,
// inside the 156250 Hz on either side that the top rate offers.
constexpr double kWfmOffsetHz = 12000.0;
constexpr double kWfmDbfs = -40.0;
// One edge of the filter; the tuning uses it with both signs, 120 kHz in all.
constexpr double kWfmFilterHz = 60000.0;
// The AM station receiver 0 listens to and the sound card's file carries.
const DemoStation& demoListened()
{
    // The first entry of the band is taken by position, so that list must not be empty and must
    // begin with receiver 0's AM station: the tuning sets AM on receiver 0 whatever the entry
    // says.
    return demoBand().front();
}


QString yesNo(bool ok)
{
    return ok ? QStringLiteral("true") : QStringLiteral("false");
}

// Said beside a measurement of the sound card's audio that left periods out.
QString underrunNote(int underruns)
{
    // No text for zero, so callers can append the note without a test of their own.
    if (underruns == 0)
        return QString();
    return QStringLiteral(" (measured without the %1 period(s) of 10 ms the sound card played as silence "
                          "because the plug-in's audio was not ready yet on this busy machine)")
        .arg(underruns);
}

// A keyed carrier's tone is measured in the pieces within this of the loudest: the key down.
constexpr double kKeyDownDb = 0.5;

// A carrier sent in keyed elements, whose gaps are the sending, not noise of the chain.
bool keyedCarrier(const zvscene::SceneSignal& s)
{
    // A CW signal with no off time is a steady carrier and is measured over its whole stretch like
    // the other modes.
    return s.kind == zvscene::SceneSignal::Kind::Cw && s.offMs > 0.0;
}

// What the station, not the chain, does to a mode's SINAD, said beside the figure; empty when
// nothing. filter: the edges of the mode's default filter, with which the demo listens.
QString stationNote(const zvscene::SceneSignal& s, const QPair<double, double>& filter)
{
    using K = zvscene::SceneSignal::Kind;
    // Keying comes first, since it explains the figure whatever the filter's width is.
    if (keyedCarrier(s))
        return QStringLiteral("while the key is down (keyed %1 ms on, %2 ms off)")
            .arg(s.onMs)
            .arg(s.offMs);
    // Carson's rule: an FM station takes twice its deviation plus its tone.
    const double occupiedHz = 2.0 * (s.deviationHz + s.toneHz);
    // Example: 5000 Hz deviation and a 1000 Hz tone occupy 2 * 6000 = 12000 Hz; a filter from
    // -5000 to 5000 Hz is 10000 Hz wide and brings the note, one from -6000 to 6000 Hz does not.
    const double widthHz = filter.second - filter.first;
    if (s.kind == K::Nfm && widthHz < occupiedHz)
        return QStringLiteral("low: the default %1 kHz filter cuts this %2 kHz wide station")
            .arg(widthHz / 1000.0)
            .arg(occupiedHz / 1000.0);
    return QString();
}

} // namespace

// Pairs the CPU time of the whole process, user and system over its threads, with the monotonic
// clock, which a change of the system's date does not move. One mark means little alone;
// percentOfCore() takes the difference of two.
CpuMark CpuMark::now()
{
    rusage use{};
    ::getrusage(RUSAGE_SELF, &use);
    timespec wall{};
    ::clock_gettime(CLOCK_MONOTONIC, &wall);
    CpuMark m;
    m.cpuSeconds = double(use.ru_utime.tv_sec + use.ru_stime.tv_sec)
        + double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    m.wallSeconds = double(wall.tv_sec) + double(wall.tv_nsec) / 1e9;
    return m;
}

// Relative to one core, so several busy threads can pass 100: 3 s of CPU time in 2 s gives 150.
// Marks with no time between them, or in the wrong order, give 0 instead of a division by zero.
double CpuMark::percentOfCore(const CpuMark& from, const CpuMark& to)
{
    const double wall = to.wallSeconds - from.wallSeconds;
    return wall > 0.0 ? 100.0 * (to.cpuSeconds - from.cpuSeconds) / wall : 0.0;
}

// Writes the options to an ini file and has the device read them back from it, the way a host
// hands over stored settings. The device gets the settings at their root with no group open, and
// the pointer is good only during the call, because the object lives on this stack frame.
void readHostSettings(DeviceAbstract& device, const QString& folder, const RoadOptions& options)
{
    const QString path = QDir(folder).filePath(QStringLiteral("host.ini"));
    {
        // The inner scope ends the writer, after its sync(), before the reader opens the same
        // file.
        QSettings ini(path, QSettings::IniFormat);
        ini.beginGroup(QStringLiteral("Zavrin2"));
        ini.setValue(QStringLiteral("ip_addr"), options.address);
        ini.setValue(QStringLiteral("port"), options.port);
        ini.setValue(QStringLiteral("sample_rate"), options.rateIndex);
        ini.endGroup();
        ini.sync();
    }
    QSettings ini(path, QSettings::IniFormat);
    device.readSettings(&ini);
}

void prepareSettingsFolder()
{
    // mkpath also makes the parent folders and succeeds when the folder is already there, so
    // repeated roads can call this freely.
    QDir().mkpath(Common::settingsPath() + QStringLiteral("/voice"));
}

// Makes the host's side, which outlives the plug-in: bridge, device manager and sound card. sim is
// borrowed and may be null; a print function may be missing too, in which case say() stays silent.
Road::Road(const RoadOptions& options, Print print, zvsim::SimControl* sim)
    : m_options(options)
    , m_print(std::move(print))
    , m_sim(sim)
{
    // Before the card, which keeps a reference to the bridge.
    m_bridge = std::make_unique<fakehost::FakeBridge>();
    m_manager = std::make_unique<fakehost::FakeDeviceManager>();
    m_card = std::make_unique<SoundCard>(*m_bridge);
    // The zero of the times the road prints; roadSeconds() maps other steady times onto the same
    // scale.
    m_clock.start();
}

// Stops the card while the bridge it plays from still exists, also for a road that never came as
// far as finish().
Road::~Road()
{
    m_card->stop();
}

// Linux lists one folder per thread of the process there, so this counts the host's threads as
// well as the plug-in's. takeDown() sets the figure beside the one taken before the load.
int Road::threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

void Road::say(const QString& line)
{
    if (m_print)
        m_print(QStringLiteral("[%1 s] %2").arg(elapsedSeconds(), 6, 'f', 2).arg(line));
}

// Prints a step's result and hands it back, so that callers can test or chain it. The report keeps
// the first failure alone: later ones are often its consequences and appear in the printout. A
// failed step fails the road even when its caller ignores the result, because takeDown() asks for
// an empty failure.
bool Road::step(const QString& call, bool ok, const QString& detail)
{
    say(call + QStringLiteral(": ") + yesNo(ok) + (detail.isEmpty() ? QString() : QStringLiteral(" (") + detail + ')'));
    if (!ok && m_report.failure.isEmpty())
        m_report.failure = call + QStringLiteral(" failed") + (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail);
    return ok;
}

// Without an output folder the files go to the temporary one, which exists from bringUp() until
// the end of takeDown() and vanishes with its contents.
QString Road::outPath(const QString& name) const
{
    return QDir(m_options.outDir.isEmpty() ? m_tempDir : m_options.outDir).filePath(name);
}

// Runs the whole road once. The steps in the middle go on after a failure, so that one bad step
// does not hide what the later ones would show.
bool Road::run(QPluginLoader& loader)
{
    // When this fails the work is skipped, but the teardown below still has to undo whatever part
    // was reached.
    bool ok = bringUp(loader);
    if (ok && m_soak) {
        ok = step(QStringLiteral("soak"), m_soak->run(*m_device), m_soak->report().failures.join(QStringLiteral("; ")));
        m_report.soak = m_soak->report();
    } else if (ok) {
        ok = stream(*m_device, m_options.streamSeconds, QStringLiteral("streaming"));
        applySetters(*m_device);
        // The call stands left of && so that the recording is made even when the streaming before
        // it failed.
        ok = record(*m_device) && ok;
        listenToEachMode(*m_device);
        // The panorama as it stood while receiving the band: transmit lines would show the
        // monitor, the WFM station's rate another span.
        m_panoramaFrozen = true;
        // After the mode listens, because it clears receiver 0's scene, and with it the stations
        // they tune to, and raises the stream rate.
        listenToWfmStereo(*m_device);
        moxRound(*m_device);
    }
    // takeDown() stands first for the same reason: with ok on the left a failure would leave the
    // plug-in loaded.
    return takeDown() && ok;
}

// Prepares what must be in place before any plug-in code runs: the folders, the watch for message
// boxes and the thread count. Then it loads the library and goes on to start().
bool Road::bringUp(QPluginLoader& loader)
{
    m_temp = std::make_unique<QTemporaryDir>();
    m_tempDir = m_temp->path();
    if (!m_options.outDir.isEmpty())
        QDir().mkpath(m_options.outDir);
    m_boxes = std::make_unique<BoxWatcher>([this](const SeenBox& box) {
        say(QStringLiteral("box \"%1\": \"%2\" -> %3").arg(box.title, QString(box.text).replace('\n', "\\n"), box.pressed));
    });
    // Taken before instance() loads the library, or threads the plug-in starts would already be in
    // the figure it is compared with.
    m_report.threadsBefore = threadCount();

    m_loader = &loader;
    // Kept apart from m_device: a root that is not a DeviceAbstract fails the cast, yet takeDown()
    // must still delete it.
    m_root = loader.instance();
    m_device = qobject_cast<DeviceAbstract*>(m_root);
    if (!step(QStringLiteral("load"), m_device != nullptr, m_device ? loader.fileName() : loader.errorString()))
        return false;
    return start(*m_device);
}

// The boxes without those that belong to a repeated start, which m_lateStartBoxes holds as indices
// into the watcher's list. Empty before bringUp() has made the watcher.
QVector<SeenBox> Road::boxesSeen() const
{
    QVector<SeenBox> out;
    if (!m_boxes)
        return out;
    for (int i = 0; i < m_boxes->seen().size(); ++i)
        if (!m_lateStartBoxes.contains(i))
            out << m_boxes->seen()[i];
    return out;
}

// Runs one attempt to start or restart the stream and notes when it began, whether it worked and
// which boxes appeared meanwhile. The first start, its repeats and the change of rate go through
// here, so that m_lastStart, m_starting and the count of packets sent while closed stay right for
// each.
zvtest::StartTry Road::tryStart(const std::function<bool()>& start)
{
    // The watcher's list grows over the whole road; the entries from this index on belong to this
    // attempt.
    const int before = m_boxes->seen().size();
    zvtest::StartTry t;
    t.beganNs = zvtest::steadyNowNs();
    // closeReason() reads this flag when the device closes itself from inside the start.
    m_starting = true;
    {
        // A test's watch of the GUI thread holds a start to a start's bound (support/GuiWatch.h).
        const zvtest::GuiWatch::Starting starting;
        t.started = start();
    }
    m_starting = false;
    // The steady times are in nanoseconds; divided by 1e6 they are the milliseconds roadSeconds()
    // takes.
    m_lastStart = { roadSeconds(double(t.beganNs) / 1e6), roadSeconds(double(zvtest::steadyNowNs()) / 1e6) };
    noteOpenAgain();
    for (int i = before; i < m_boxes->seen().size(); ++i)
        t.boxes << m_boxes->seen()[i].text;
    return t;
}

// Returns whether the stream runs in the end, after the first attempt or a repeat of it.
bool Road::startAgainWhileLate(DeviceAbstract& device, const zvtest::StartTry& first)
{
    // A reply the transceiver sent after the plug-in had stopped waiting for it (START's 30 ms),
    // by the simulator's clock: a busy machine can hold a reply that long; the plug-in then
    // shows a box and closes, and a person starts it again, as the road does
    // (support/LateStart.h). That box is the last one seen when the repeat is said; it stays
    // out of the boxes the road reports. A reply that left inside the wait and was lost fails
    // the start.
    const zvtest::StartOutcome out = zvtest::startAgainWhileLate(
        first,
        [&] {
            // A start that failed has closed the device but may leave it marked as started, so
            // both are ended in order before it is opened afresh.
            device.stop();
            device.close();
            return tryStart([&] { return device.open() && device.start(); });
        },
        [this] { return m_sim != nullptr ? zvtest::commandLog(*m_sim) : std::vector<zvtest::Logged>(); },
        [this](const QString& line) {
            // An index, not a copy: the newest box at this moment is the one of the attempt about
            // to be repeated, and boxesSeen() skips it by its place.
            m_lateStartBoxes << m_boxes->seen().size() - 1;
            say(QStringLiteral("start: false (%1)").arg(line));
            zvtest::noteTryAgain(line);
        });
    // Reported here, ahead of the caller's own failed step, so that the report keeps this precise
    // reason as its first failure.
    if (!out.lost.isEmpty())
        return step(QStringLiteral("start"), false, out.lost);
    return out.last.started;
}

// Runs when the device closes without the road having asked. It counts the close, remembers how
// many packets the simulator had sent by then and asks closeReason() why.
void Road::onDevClosed()
{
    ++m_report.selfCloses;
    zvsim::StreamCounters c;
    const bool counted = m_sim && m_sim->streamStats(c);
    // A value of 0 or more means a close is still being counted. A second close before the stream
    // is back must not move the mark, or the packets between the two would be lost from the sum.
    if (counted && m_sentAtClose < 0)
        m_sentAtClose = sentBy(c);
    const QString why = closeReason();
    m_report.closeReasons << QStringLiteral("at %1 s: %2").arg(elapsedSeconds(), 0, 'f', 2).arg(why);
    say(QStringLiteral("devClosed(): ") + why);
}

// Puts together what selfCloseReason() judges by: a new watchdog line from the log, the
// simulator's pauses, the span of the last start and whether a start is running now. It advances
// m_watchdogCloses, so it is to be called once per close.
QString Road::closeReason()
{
    // The plug-in's log file holds the watchdog's line of each close for a silent transceiver.
    QFile log(Common::logFile());
    // The text after the mark in each watchdog line, oldest first; a log that cannot be opened
    // leaves the list empty.
    QStringList watchdog;
    if (log.open(QIODevice::ReadOnly | QIODevice::Text))
        for (const QString& line : QString::fromUtf8(log.readAll()).split('\n'))
            if (line.contains(QLatin1String(kWatchdogMark)))
                watchdog << line.mid(line.indexOf(QLatin1String(kWatchdogMark)) + int(qstrlen(kWatchdogMark))).trimmed();
    QString line;
    // Only a line added since the last close explains this one: with 2 lines known and 3 found,
    // the third is taken; with 2 found, the reason is sought without a line.
    if (watchdog.size() > m_watchdogCloses) {
        m_watchdogCloses = watchdog.size();
        line = watchdog.last();
    }
    // Brought from the simulator's milliseconds to the road's seconds, the scale m_lastStart uses,
    // so that the two can be compared.
    std::vector<Span> pauses;
    std::vector<zvsim::StreamPause> simPauses;
    if (m_sim && m_sim->streamPauses(simPauses))
        for (const zvsim::StreamPause& p : simPauses)
            pauses.push_back({ roadSeconds(double(p.fromMs)), roadSeconds(double(p.toMs)) });
    return selfCloseReason(line, pauses, m_lastStart, m_starting);
}

// Example: with the clock's reference at 5000000 ms, a steady time of 5002500 ms is 2.5 s on the
// road. This holds for times of the same steady clock that m_clock runs on.
double Road::roadSeconds(double steadyMs) const
{
    return (steadyMs - double(m_clock.msecsSinceReference())) / 1000.0;
}

// Closes the account onDevClosed() opened: 1000 packets sent at the close and 1250 now add 250 to
// sentWhileClosed. Called after every attempt to start.
void Road::noteOpenAgain()
{
    zvsim::StreamCounters c;
    // A device that still does not run keeps the account open for the next attempt. m_sim needs no
    // test of its own, as m_sentAtClose reaches 0 or more only with a simulator.
    if (m_sentAtClose < 0 || !running() || !m_sim->streamStats(c))
        return;
    m_report.sentWhileClosed += sentSinceClosed(c);
    m_sentAtClose = -1;
}

// The part not yet added to the report, 0 while no close is open; summary() adds it for a device
// that stayed closed to the end.
qint64 Road::sentSinceClosed(const zvsim::StreamCounters& c) const
{
    return m_sentAtClose >= 0 ? sentBy(c) - m_sentAtClose : 0;
}

// Undoes the road in the order the library requires: finish() ends the device, the root is
// deleted, the library is unloaded, and then come the thread count and the summary. It also runs
// after a failed load, where there is no device to finish and the failed step keeps the verdict
// false.
bool Road::takeDown()
{
    const bool finished = m_device == nullptr || finish(*m_device);
    // The host's teardown: the menu it was handed is its own to delete, then the root goes.
    delete m_deviceMenu.data();
    // The root's destructor is code in the library, so it must run before the unload; deleting a
    // null root does nothing.
    delete m_root;
    m_root = nullptr;
    m_device = nullptr;
    say(QStringLiteral("root deleted"));
    m_report.unloaded = m_loader != nullptr && m_loader->unload();
    // The thread pool and the timer are the host's and stay; anything of the plug-in's is gone.
    m_report.threadsAfter = threadCount();
    step(QStringLiteral("unload"), m_report.unloaded,
        QStringLiteral("threads %1 before the load, %2 now").arg(m_report.threadsBefore).arg(m_report.threadsAfter));
    m_report.boxes = boxesSeen();
    m_report.lateStarts = m_lateStartBoxes.size();
    // While the temporary folder still exists, because the summary reads the sizes of the files in
    // it.
    summary();
    // After summary(), whose file can itself fail a step.
    m_report.ok = finished && m_report.unloaded && m_report.failure.isEmpty();
    m_temp.reset();
    return m_report.ok;
}

// Takes the loaded device from init to a running stream. A false return leaves it as far as it
// came: finish() tells by m_initialised and m_started what there is to undo.
bool Road::start(DeviceAbstract& device)
{
    prepareSettingsFolder();
    // A member, because the plug-in's option widgets live in it for the whole road: setRateIndex()
    // later finds the rate box here.
    m_panel = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(m_panel.get());
    // The same folder record() searches for the new file.
    m_bridge->fakeIqRecorderConfigure().setPath(m_options.outDir.isEmpty() ? m_tempDir : m_options.outDir);
    m_bridge->fakeIqRecorderConfigure().setFormat(tq::file::IQFile::Format(m_options.iqFormat));
    m_initialised = step(QStringLiteral("init"), device.init(*m_bridge, layout, false, true));
    if (!m_initialised)
        return false;
    // Before the settings are read, so the pictures show the panel as init left it.
    if (m_options.demo)
        grabOptionsPages();
    // Connected ahead of setManager(), so a menu announced from within that call is caught;
    // takeDown() deletes the menu kept here.
    QObject::connect(m_manager.get(), &DeviceManagerAbstract::deviceMenuChanged, this,
        [this](QMenu* menu) { m_deviceMenu = menu; });
    device.setManager(m_manager.get());
    say(QStringLiteral("setManager: done"));
    QObject::connect(&device, &DeviceAbstract::rxSpectrum, this, [this, &device](uint r) { onSpectrum(device, r); });
    QObject::connect(&device, &DeviceAbstract::devClosed, this, [this] { onDevClosed(); });
    if (!readSettings(device))
        return false;
    if (m_options.demo) {
        // One line for each of the two receivers; onSpectrum() indexes this by receiver and turns
        // higher numbers away.
        m_panorama.resize(2);
        setUpDemoBand();
        device.receiverEnabled(1, true);
        say(QStringLiteral("receiverEnabled(1, true): done"));
    }
    // A soak needs both the simulator and the plug-in's counters. They are checked before the
    // device is opened, so that a long run does not begin without its means of counting.
    if (m_options.soakPackets > 0) {
        if (!step(QStringLiteral("soak"), m_sim != nullptr, QStringLiteral("needs the simulator's control channel")))
            return false;
        SoakOptions o;
        o.packets = m_options.soakPackets;
        o.seed = m_options.soakSeed;
        o.remote = m_options.soakRemote;
        o.recordDir = m_options.outDir.isEmpty() ? m_tempDir : m_options.outDir;
        o.linkCounters = linkCounters();
        if (!step(QStringLiteral("soak"), o.linkCounters != nullptr,
                QStringLiteral("needs the plug-in's entry point %1").arg(QLatin1String(zavrin2dx::kLinkCountersEntry))))
            return false;
        m_soak = std::make_unique<Soak>(o, *m_sim, [this](const QString& line) { say(line); });
        m_soak->prepare(device);
    }

    // The starting point for the receive drops finish() reports; -1 when the system's counter
    // cannot be read.
    m_dropsAtOpen = udpBufferDrops();
    if (!step(QStringLiteral("open"), device.open()))
        return false;
    // Repeats belong to the same step: the result is false only when the last attempt did not
    // start or a reply was lost.
    m_started = startAgainWhileLate(device, tryStart([&] { return device.start(); }));
    if (!step(QStringLiteral("start"), m_started, m_started ? startDetail() : QStringLiteral("the device did not start")))
        return false;
    // The host opens its sound output once the device streams and plays what the callback gives.
    // A soak's hour of audio would be the memory growth it looks for.
    m_keepAudio = (m_options.demo || !m_options.outDir.isEmpty()) && m_options.soakPackets == 0;
    m_card->start(m_keepAudio);
    if (m_options.demo) {
        // The sound card's file carries receiver 0 alone.
        device.setMute(1, 0, true);
        say(QStringLiteral("setMute(1, 0, true): done"));
        tuneToListenedStation(device);
    }
    // After the start and the tuning, so the CPU share covers streaming and not the loading.
    m_streamStart = CpuMark::now();
    // Read at the demo's own rate. The lines stored for the pictures are frozen before the WFM
    // listen changes that rate, so span and lines belong together.
    if (DeviceFunctionsAbstract* functions = device.getAvalibleFunctions())
        m_panoramaSpanHz = functions->getCurrentPanSampleRateRX();
    return true;
}

// Ends the device and collects what can be read only on the way down. After a failed init there is
// nothing to end; after a failed open or start the device is still closed and deinitialised.
bool Road::finish(DeviceAbstract& device)
{
    if (!m_initialised)
        return false;
    if (m_started) {
        // Negative means not measured yet: listenToWfmStereo() has already set it in a demo that
        // came that far, before the rate went up.
        if (m_report.cpuPercent < 0.0)
            m_report.cpuPercent = CpuMark::percentOfCore(m_streamStart, CpuMark::now());
        m_report.panorama = m_panorama;
        m_report.panoramaSpanHz = m_panoramaSpanHz;
        device.stop();
        say(QStringLiteral("stop: done"));
    }
    // The card's thread calls the plug-in's audio callback, so it has to end before deinit takes
    // that callback away and the library goes.
    m_card->stop();
    device.close();
    say(QStringLiteral("close: done"));
    // After the close, so that the count is final, and before takeDown() deletes the root that
    // answers for it.
    m_report.pluginReceived = pluginCount("received");
    const qint64 dropsAtClose = udpBufferDrops();
    // The difference counts only with both readings known and the counter not gone back; otherwise
    // the report keeps its initial value.
    if (m_dropsAtOpen >= 0 && dropsAtClose >= m_dropsAtOpen)
        m_report.bufferDrops = dropsAtClose - m_dropsAtOpen;
    device.deinit();
    say(QStringLiteral("deinit: done"));
    const bool ok = checkAfterDeinit();
    // The card has stopped by now, so what it kept no longer grows while it is written.
    finishAudio();
    paintPanorama();
    return ok;
}

// Needs the loader that bringUp() stores. The result is null when the library does not export the
// entry, which the callers test.
zavrin2dx::LinkCountersEntry Road::linkCounters() const
{
    // Resolved in the library the loader holds, which stays loaded until the unload.
    return reinterpret_cast<zavrin2dx::LinkCountersEntry>(
        QLibrary::resolve(m_loader->fileName(), zavrin2dx::kLinkCountersEntry));
}

// Datagrams the system dropped because a socket's receive buffer was full, or -1 when that is
// unknown. The counter covers the system's UDP sockets, not the plug-in's alone, so only its
// growth between two readings is used.
qint64 Road::udpBufferDrops()
{
    QFile snmp(QStringLiteral("/proc/net/snmp"));
    if (!snmp.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    // Two lines per protocol: the names of its counters, then their values.
    const QStringList lines = QString::fromLatin1(snmp.readAll()).split('\n');
    // Looks at neighbouring lines in pairs. The space in the prefix matters: it keeps the UdpLite
    // lines out.
    for (int i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].startsWith(QLatin1String("Udp: ")) || !lines[i + 1].startsWith(QLatin1String("Udp: ")))
            continue;
        const QStringList names = lines[i].split(' ', Qt::SkipEmptyParts);
        const QStringList values = lines[i + 1].split(' ', Qt::SkipEmptyParts);
        const int at = names.indexOf(QStringLiteral("RcvbufErrors"));
        bool ok = false;
        // Names and values share their positions: in "Udp: InDatagrams NoPorts RcvbufErrors" the
        // name is word 3, so value word 3 belongs to it. Position 0 is the "Udp:" label, and -1
        // means the name is absent.
        const qint64 v = at > 0 && at < values.size() ? values[at].toLongLong(&ok) : -1;
        return ok ? v : -1;
    }
    return -1;
}

// One of the plug-in's own counters by name. -1 stands for unknown (no entry point, refused or no
// such name), so that it is not taken for a count of zero.
qint64 Road::pluginCount(const char* name) const
{
    const zavrin2dx::LinkCountersEntry entry = linkCounters();
    QVariantMap counts;
    if (entry == nullptr || !entry(m_root, &counts) || !counts.contains(QLatin1String(name)))
        return -1;
    return counts.value(QLatin1String(name)).toLongLong();
}

bool Road::readSettings(DeviceAbstract& device)
{
    readHostSettings(device, m_tempDir, m_options);
    say(QStringLiteral("readSettings: done (ip_addr %1, port %2, sample_rate %3)")
            .arg(m_options.address)
            .arg(m_options.port)
            .arg(m_options.rateIndex));
    // There is no result from the device to judge here, so this step does not stop the road.
    return true;
}

// The text beside a successful start. The firmware part comes from the simulator's state line and
// is left out without it.
QString Road::startDetail() const
{
    QString firmware;
    std::vector<std::string> lines;
    if (m_sim && m_sim->request("state", &lines) && !lines.empty()) {
        const QStringList w = QString::fromStdString(lines.front()).split(' ');
        const int at = w.indexOf(QStringLiteral("version"));
        // Two words must follow "version": "version 2 7" becomes "firmware 2/7".
        if (at >= 0 && at + 2 < w.size())
            firmware = QStringLiteral("firmware %1/%2, ").arg(w[at + 1], w[at + 2]);
    }
    // The index is a power of two: index 1 gives 78125 Hz, index 2 gives 156250 Hz.
    const double rate = kBaseRate * double(1 << m_options.rateIndex);
    const int receivers = m_options.demo || m_options.soakPackets > 0 ? 2 : 1;
    return firmware + QStringLiteral("%1 receiver%2, %3 Hz").arg(receivers).arg(receivers > 1 ? "s" : "").arg(rate, 0, 'g', 10);
}

// Lets the stream run in slices of one second with a progress line after each. It returns false at
// the first slice that ends with the device closed or stopped, so a close is noticed up to a
// second late; 0 seconds succeed at once.
bool Road::stream(DeviceAbstract& device, int seconds, const QString& phase)
{
    for (int s = 0; s < seconds; ++s) {
        // The device's signals arrive in this event loop: without it no panorama line would be
        // counted.
        runEvents(1000);
        // Stays empty without the simulator's counters, which also holds back the explanation of
        // "bare" below.
        QString counts;
        zvsim::StreamCounters c;
        if (m_sim && m_sim->streamStats(c))
            counts = QStringLiteral("%1 receive packets answered (%2 with audio, %3 bare), ")
                         .arg(c.rxReplies)
                         .arg(c.full)
                         .arg(c.bare);
        // Frames over the card's rate: 96000 frames are 2.00 s.
        say(QStringLiteral("%1: %2%3 panorama lines read, %4 s of audio written")
                .arg(phase, counts)
                .arg(m_report.panoramaLines)
                .arg(double(m_card->framesPlayed()) / kSoundCardRate, 0, 'f', 2));
        // Once per road, though this method runs for the streaming and again for the recording.
        if (!counts.isEmpty() && !m_bareSaid) {
            m_bareSaid = true;
            say(QStringLiteral("bare: an answer without audio; the audio goes back at its own rate, %1 Hz, "
                               "not with every receive packet")
                    .arg(kReplyAudioRate, 0, 'g', 10));
        }
        if (!device.isOpen() || !device.isStart())
            return step(phase, false, QStringLiteral("the device stopped streaming"));
    }
    return true;
}

// Answers the device's word that a receiver has a new panorama line. The line is read in every
// run, since that is what a host does, but it is kept in the demo alone and no longer after the
// freeze.
void Road::onSpectrum(DeviceAbstract& device, unsigned int receiver)
{
    // The host reads every receiver's panorama it is told of; the road counts receiver 0's.
    if (receiver > 1)
        return;
    const SpectrumView view = device.receiverSpectrum(receiver);
    if (!view.spectrum || view.size == 0)
        return;
    if (receiver == 0)
        ++m_report.panoramaLines;
    if (!m_options.demo || m_panoramaFrozen)
        return;
    // A copy in the road's own memory, as the pictures are painted after the device has been
    // closed; each line replaces the one before.
    m_panorama[receiver].assign(view.spectrum, view.spectrum + view.size);
}

// Calls the setters a host would call on a streaming device. Those that return a result become
// steps and can fail the road; the others are only printed as done.
void Road::applySetters(DeviceAbstract& device)
{
    const auto call = [this](const QString& what, bool result) { step(what, result); };
    const auto done = [this](const QString& what) { say(what + QStringLiteral(": done")); };
    for (int r = 0; r < 2; ++r)
        call(QStringLiteral("setRxFreq(%1, %2)").arg(r).arg(roadFrequencyHz(r), 0, 'f', 0),
            device.setRxFreq(r, roadFrequencyHz(r)));
    call(QStringLiteral("setPreamp(3)"), device.setPreamp(3));
    call(QStringLiteral("setDrive(0, 50)"), device.setDrive(0, 50));
    call(QStringLiteral("setMonValue(50)"), device.setMonValue(50));
    call(QStringLiteral("setMicId(0, 1)"), device.setMicId(0, 1));
    device.setPA(0, true);
    done(QStringLiteral("setPA(0, true)"));
    // Switched on and off again at once, so that voice keying does not key the transmitter during
    // the later steps.
    device.setVoxEnable(0, true);
    done(QStringLiteral("setVoxEnable(0, true)"));
    device.setVoxEnable(0, false);
    done(QStringLiteral("setVoxEnable(0, false)"));
    device.setBandScope(true, 14100000, 2);
    done(QStringLiteral("setBandScope(true, 14100000, 2)"));
    // Changes one field of the device's current values, so the rest stays as it was. The CW listen
    // reads the pitch back from the device and so expects the raised tone.
    SDR::CwParam cw = device.cwParam();
    cw.pitch = std::uint16_t(cw.pitch + 100);
    device.setCwParam(cw);
    done(QStringLiteral("setCwParam(pitch %1)").arg(cw.pitch));
    // Stays in force to the end of the road, so the levels measured later include it.
    device.setMainVolume(kMainVolumeDb);
    say(QStringLiteral("setMainVolume(%1): done (%2)").arg(kMainVolumeDb).arg(mainVolumeNote()));
    // The recording that follows plays the listened station, so its mode, offset and filter are
    // set once more after the setters.
    if (m_options.demo)
        tuneToListenedStation(device);
}

// Mode, offset and filter of receiver 0's first channel. The offset counts from the receiver's
// centre and the filter's edges from the station.
void Road::tuneToListenedStation(DeviceAbstract& device)
{
    const auto done = [this](const QString& what) { say(what + QStringLiteral(": done")); };
    device.setDspMode(0, 0, DeviceFunctionsAbstract::AM);
    done(QStringLiteral("setDspMode(0, 0, AM)"));
    const double station = demoListened().signal.offsetHz;
    device.setDownConverter(0, 0, station);
    done(QStringLiteral("setDownConverter(0, 0, %1)").arg(station));
    device.setBandFilterIf(0, 0, -kDemoFilterHz, kDemoFilterHz);
    done(QStringLiteral("setBandFilterIf(0, 0, %1, %2)").arg(-kDemoFilterHz).arg(kDemoFilterHz));
}

// Has the plug-in record the receiver's IQ data while the stream runs on, then finds the file by
// comparing the folder before and after, since the plug-in chooses the name.
bool Road::record(DeviceAbstract& device)
{
    const QDir folder(m_options.outDir.isEmpty() ? m_tempDir : m_options.outDir);
    const QStringList before = folder.entryList({ QStringLiteral("*.wav") }, QDir::Files);
    bool refused = false;
    // A refusal comes as this signal, not as a return value. The lambda writes to a local
    // variable, so the connection must be cut before the method returns.
    const auto connection = QObject::connect(&device, &DeviceAbstract::sWriteIQ, this, [&](bool state, int) {
        if (!state)
            refused = true;
    });
    device.writeIQ(true, 0);
    say(QStringLiteral("writeIQ(true, 0): %1").arg(refused ? QStringLiteral("refused") : QStringLiteral("recording")));
    const bool ok = stream(device, m_options.recordSeconds, QStringLiteral("recording"));
    device.writeIQ(false, 0);
    QObject::disconnect(connection);
    say(QStringLiteral("writeIQ(false, 0): done"));
    // Newest first, so the first name that was not there before is the recording; the road's own
    // audio file is not to be mistaken for it.
    for (const QString& name : folder.entryList({ QStringLiteral("*.wav") }, QDir::Files, QDir::Time))
        if (!before.contains(name) && name != QStringLiteral("rx0-audio.wav")) {
            m_report.iqFile = folder.filePath(name);
            break;
        }
    // The writer finishes its file on its own thread; its size settles once the header is in.
    runEvents(100);
    // No file counts as 0 bytes, and a size of 0 fails the step below.
    m_report.iqBytes = m_report.iqFile.isEmpty() ? 0 : QFileInfo(m_report.iqFile).size();
    return step(QStringLiteral("IQ recording"), !refused && m_report.iqBytes > 0,
               m_report.iqFile.isEmpty() ? QStringLiteral("no file") : QFileInfo(m_report.iqFile).fileName()) && ok;
}

// Keys the transmitter and releases it, with the event loop running after both so that the device
// can carry out the change. Nothing is checked here; a close on the way is counted by
// onDevClosed().
void Road::moxRound(DeviceAbstract& device)
{
    device.setTrxMode(0, 0, true);
    say(QStringLiteral("setTrxMode(0, 0, true): done"));
    runEvents(kMoxMs);
    device.setTrxMode(0, 0, false);
    say(QStringLiteral("setTrxMode(0, 0, false): done"));
    runEvents(kMoxMs);
}

// After deinit the host must hold no callback of the plug-in: one left in a sound output, a
// virtual cable, a line output or the timer would point into a library about to be unloaded.
bool Road::checkAfterDeinit()
{
    fakehost::FakeBridge& b = *m_bridge;
    bool empty = !b.fakeSoundOut().audio().hasCallback();
    for (unsigned i = 0; i < 2; ++i) {
        empty = empty && !b.fakeVacManager().fakeVac(i)->audio().hasCallback();
        empty = empty && !b.fakeLineOutManager().fakeLineOut(i)->audio().hasCallback();
    }
    m_report.callbacksEmptyAfterDeinit = empty;
    m_report.timerCallbacksAfterDeinit = m_manager->fakeTimer().callbackCount();
    step(QStringLiteral("after deinit"), empty && m_report.timerCallbacksAfterDeinit == 0,
        QStringLiteral("audio callbacks %1, timer callbacks %2")
            .arg(empty ? QStringLiteral("empty") : QStringLiteral("still set"))
            .arg(m_report.timerCallbacksAfterDeinit));
    return empty && m_report.timerCallbacksAfterDeinit == 0;
}

// Writes what the card played from start to stop, if it was told to keep it.
void Road::finishAudio()
{
    if (!m_keepAudio)
        return;
    m_report.audioFile = outPath(QStringLiteral("rx0-audio.wav"));
    const std::vector<float> audio = m_card->kept();
    // A frame is one sample for each of the two channels: 96000 samples are 48000 frames, one
    // second.
    m_report.audioFrames = qint64(audio.size() / SoundCard::kChannels);
    step(QStringLiteral("audio file"), writeWav(m_report.audioFile, audio, SoundCard::kChannels, kSoundCardRate),
        QStringLiteral("%1 frames").arg(m_report.audioFrames));
}

// Paints the last line kept for each receiver. This runs after the close, from the road's own
// copies, with the span read at the start.
void Road::paintPanorama()
{
    if (!m_options.demo)
        return;
    for (std::size_t r = 0; r < m_panorama.size(); ++r) {
        // A receiver that delivered no line gets no picture, and that is not a failure.
        if (m_panorama[r].empty())
            continue;
        PanoramaPicture picture;
        const double centre = roadFrequencyHz(r);
        picture.title = QStringLiteral("Receiver %1 at %2 MHz: the panorama the host reads")
                            .arg(r)
                            .arg(centre / 1e6, 0, 'f', 3);
        picture.subtitle = QStringLiteral("%1 points over %2 Hz, the last line before the transmit round")
                               .arg(m_panorama[r].size())
                               .arg(m_panoramaSpanHz, 0, 'f', 0);
        picture.levelAxis = QStringLiteral("level (dB)");
        picture.spanHz = m_panoramaSpanHz;
        picture.line = m_panorama[r];
        picture.marks = demoMarks(int(r), centre, m_panoramaSpanHz);
        const QString file = outPath(QStringLiteral("rx%1-panorama.png").arg(r));
        // The qualifier picks the free function; the plain name would find this method.
        const QImage image = zvroad::paintPanorama(picture);
        if (step(QStringLiteral("panorama picture %1").arg(r), !image.isNull() && image.save(file),
                QStringLiteral("%1 points, %2 marks").arg(picture.line.size()).arg(picture.marks.size()))) {
            m_report.panoramaFiles << file;
            if (r == 0)
                m_report.panoramaFile = file;
        }
    }
}

// Plays the demo's stations one mode after another and measures the tone that comes back. Each
// result goes into the report, failed ones too, so the summary shows the whole table.
void Road::listenToEachMode(DeviceAbstract& device)
{
    if (!m_options.demo || m_options.modeSeconds <= 0.0)
        return;
    using M = DeviceFunctionsAbstract;
    // Each mode on receiver 0's station of its kind (SAM on the AM station), at the mode's
    // default filter and AGC, as a host tunes when the user picks the station.
    struct ModeStation
    {
        M::Mode mode;
        const char* name;
        const char* station;
    };
    static const ModeStation modes[] = {
        { M::AM, "AM", "AM" },
        { M::SAM, "SAM", "AM" },
        { M::USB, "USB", "USB" },
        { M::LSB, "LSB", "LSB" },
        { M::CW, "CW", "CW" },
        { M::NFM, "NFM", "NFM" },
    };
    Listener listener(device, *m_card, m_sim);
    for (const ModeStation& m : modes) {
        const auto station = std::find_if(demoBand().begin(), demoBand().end(),
            [&](const DemoStation& d) { return d.receiver == 0 && qstrcmp(d.name, m.station) == 0; });
        // A band without a station of this kind skips the mode without a failed step.
        if (station == demoBand().end())
            continue;
        Tuning t;
        t.mode = m.mode;
        t.centreHz = roadFrequencyHz(0);
        t.stationHz = t.centreHz + station->signal.offsetHz;
        // Asked before and after the listen, because the card may still deliver audio from before
        // a close, and that must not pass as a heard station.
        const bool before = running();
        const bool tuned = listener.tune(t);
        const std::vector<float> audio = listener.listen(m_options.modeSeconds);
        ModeHeard heard;
        heard.mode = QString::fromLatin1(m.name);
        // CW sounds at the pitch; the others give back their modulating tone.
        heard.toneHz = m.mode == M::CW ? double(device.cwParam().pitch) : station->signal.toneHz;
        heard.file = outPath(QStringLiteral("audio-%1.wav").arg(heard.mode.toLower()));
        const bool kept = !audio.empty() && writeWav(heard.file, audio, SoundCard::kChannels, kSoundCardRate);
        const zvscene::SceneSignal& signal = station->signal;
        if (kept)
            heard.tone = Listener::measure(audio, 0, heard.toneHz, kSoundCardRate, keyedCarrier(signal) ? kKeyDownDb : 0.0);
        // A device that closed itself is no receiver to listen to, whatever the sound card still
        // played of what it had before.
        const bool ranThrough = before && running();
        // A close outranks the station's own explanation, since it makes the figures meaningless.
        heard.why = !before ? QStringLiteral("the device had closed itself before the listen (\"closed itself\")")
            : !ranThrough   ? QStringLiteral("the device closed itself during the listen (\"closed itself\")")
                            : stationNote(signal, listener.defaultFilter(m.mode));
        heard.underruns = listener.underruns();
        // A tone off its frequency means the receiver listened to something else.
        const bool heardIt = heard.tone.valid && std::abs(heard.tone.frequencyHz - heard.toneHz) <= kToneSlackHz;
        step(QStringLiteral("listen in %1").arg(heard.mode), tuned && kept && heardIt && ranThrough,
            QStringLiteral("%1 at %2 Hz: tone %3 Hz, SINAD %4 dB, level %5 dBFS%6%7")
                .arg(QFileInfo(heard.file).fileName())
                .arg(t.stationHz, 0, 'f', 0)
                .arg(heard.tone.frequencyHz, 0, 'f', 1)
                .arg(heard.tone.sinadDb, 0, 'f', 1)
                .arg(heard.tone.levelDbfs, 0, 'f', 1)
                .arg(heard.why.isEmpty() ? QString() : QStringLiteral("; ") + heard.why)
                .arg(underrunNote(heard.underruns)));
        // An empty name keeps a file that was not written out of the summary's list.
        if (!kept)
            heard.file.clear();
        m_report.modes.push_back(heard);
    }
}

// Replaces receiver 0's band by one stereo station, raises the rate and measures how well left and
// right stay apart. It needs the simulator to place the station. The scene and the rate are not
// put back, so steps after it find both changed.
void Road::listenToWfmStereo(DeviceAbstract& device)
{
    if (!m_options.demo || m_options.wfmSeconds <= 0.0 || !m_sim)
        return;
    // The CPU share the summary gives is the demo's rate's.
    m_report.cpuPercent = CpuMark::percentOfCore(m_streamStart, CpuMark::now());
    // The rate goes up before the station is placed, and without it the listen is dropped:
    // setRateIndex() has already reported the failure.
    if (!setRateIndex(kWfmRateIndex))
        return;
    const zvscene::SceneSignal station = zvscene::SceneSignal::wfmStereo(kWfmOffsetHz, kWfmDbfs);
    const bool placed = m_sim->sceneClear(0) && m_sim->sceneNoise(0, kDemoNoiseDbfs) && m_sim->sceneAdd(0, station);
    if (!step(QStringLiteral("WFM stereo station on receiver 0"), placed,
            placed ? QStringLiteral("at %1 Hz").arg(kWfmOffsetHz) : QString::fromStdString(m_sim->lastError())))
        return;
    Tuning t;
    t.mode = DeviceFunctionsAbstract::WFM;
    t.centreHz = roadFrequencyHz(0);
    t.stationHz = t.centreHz + kWfmOffsetHz;
    t.filterLowHz = -kWfmFilterHz;
    t.filterHighHz = kWfmFilterHz;
    Listener listener(device, *m_card, m_sim, &m_manager->fakeSensors());
    // Read before and after the listen, so the note speaks of this stretch alone and not of drops
    // from earlier on the road.
    const qint64 dropsBefore = pluginCount("queueDrops");
    zvsim::StreamCounters simBefore;
    const bool simCounted = m_sim->streamStats(simBefore);
    m_report.wfm = listener.listenStereo(t, station.toneHz, station.rightToneHz, m_options.wfmSeconds);
    const StereoHeard& h = m_report.wfm;
    // What the decoder said of the pilot, and the receive packets the receivers never got.
    QString pilot = h.pilotLocked ? QStringLiteral("the decoder reported the pilot after %1 ms%2")
                                        .arg(h.lockMs)
                                        .arg(h.lockLost ? QStringLiteral(", then lost it") : QString())
                                  : QStringLiteral("the decoder never reported the pilot");
    const qint64 dropsAfter = pluginCount("queueDrops");
    // Needs the first reading to be known; an unknown second one is -1 and cannot be greater.
    if (dropsBefore >= 0 && dropsAfter > dropsBefore)
        pilot += QStringLiteral("; the receivers' queue refused %1 receive packets meanwhile (their thread fell "
                                "behind on this busy machine)")
                     .arg(dropsAfter - dropsBefore);
    // A gap in what the simulated transceiver sent is a gap in the station's pilot too.
    zvsim::StreamCounters simAfter;
    // Without a first reading the difference would count the whole stream, so both must have
    // worked.
    if (simCounted && m_sim->streamStats(simAfter) && simAfter.skipped > simBefore.skipped)
        pilot += QStringLiteral("; the simulated transceiver skipped %1 packets of its stream meanwhile (its loop was not run "
                                "in time on this busy machine)")
                     .arg(simAfter.skipped - simBefore.skipped);
    // The same note goes into the step's line and the summary, so that a poor separation stands
    // beside its likely cause.
    m_report.wfmNote = pilot;
    m_report.wfmFile = outPath(QStringLiteral("audio-wfm-stereo.wav"));
    const bool kept = !h.audio.empty() && writeWav(m_report.wfmFile, h.audio, SoundCard::kChannels, kSoundCardRate);
    if (!kept)
        m_report.wfmFile.clear();
    // Mono, or the channels the wrong way round, means the decoder gave no stereo.
    step(QStringLiteral("listen in WFM stereo"), kept && h.leftSeparationDb > 0.0 && h.rightSeparationDb > 0.0,
        QStringLiteral("%1 at %2 Hz: left %3 Hz, right %4 Hz; separation left %5 dB, right %6 dB; %7")
            .arg(QFileInfo(m_report.wfmFile).fileName())
            .arg(t.stationHz, 0, 'f', 0)
            .arg(h.leftHz, 0, 'f', 0)
            .arg(h.rightHz, 0, 'f', 0)
            .arg(h.leftSeparationDb, 0, 'f', 1)
            .arg(h.rightSeparationDb, 0, 'f', 1)
            .arg(pilot));
}

// Both are needed: a device whose restart failed can be closed and still say it is started.
bool Road::running() const
{
    return m_device != nullptr && m_device->isOpen() && m_device->isStart();
}

// Changes the stream rate the way a user does, through the combo box in the plug-in's panel, and
// checks the rate the device then reports.
bool Road::setRateIndex(int index)
{
    auto* rates = m_panel ? m_panel->findChild<QComboBox*>(QStringLiteral("cbSampleRate")) : nullptr;
    if (!step(QStringLiteral("sample rate"), m_device != nullptr && rates != nullptr && index >= 0 && index < rates->count(),
            QStringLiteral("the options panel's rate box")))
        return false;
    // The user picks the rate in the options panel; the device restarts the stream with it. A
    // restart whose START failed has closed the device but is still started until the host
    // stops it: running means open as well.
    const zvtest::StartTry restart = tryStart([&] {
        // The restart hangs on the box's change signal, so running() on the next line already
        // tells how it went.
        rates->setCurrentIndex(index);
        return running();
    });
    // The result is not used, because the step below judges by the device's state.
    startAgainWhileLate(*m_device, restart);
    const double rate = kBaseRate * double(1 << index);
    DeviceFunctionsAbstract* functions = m_device->getAvalibleFunctions();
    const double now = functions ? functions->getCurrentSampleRateRX() : 0.0;
    // Exact comparison works here: 39062.5 times a power of two has an exact double. Without the
    // functions object the rate reads 0 and the step fails.
    return step(QStringLiteral("sample rate %1 Hz").arg(rate, 0, 'f', 0), running() && now == rate,
        QStringLiteral("the device streams at %1 Hz").arg(now, 0, 'f', 1));
}

// Saves a picture of each page of the plug-in's options. A panel without the page widget fails the
// step and leaves no pictures.
void Road::grabOptionsPages()
{
    auto* tabs = m_panel->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    if (!step(QStringLiteral("options pages"), tabs != nullptr, tabs ? QString() : QStringLiteral("no page widget in the panel")))
        return;
    // Shown at the size the panel asks for, as the host's dock would show it.
    m_panel->resize(m_panel->sizeHint().expandedTo(QSize(640, 480)));
    m_panel->show();
    // Remembered and set again at the end, so the pictures leave the panel as they found it.
    const int shown = tabs->currentIndex();
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        // Lets the page just chosen be laid out and painted before it is grabbed.
        QCoreApplication::processEvents();
        QString name = tabs->tabText(i).toLower();
        // A run of other characters becomes one hyphen: a second page called "TX / Audio" gives
        // options-2-tx-audio.png. The number keeps pages apart whose names come out alike.
        name.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("-"));
        const QString file = outPath(QStringLiteral("options-%1-%2.png").arg(i + 1).arg(name));
        if (step(QStringLiteral("options page \"%1\"").arg(tabs->tabText(i)), m_panel->grab().save(file),
                QFileInfo(file).fileName()))
            m_report.optionPages << file;
    }
    tabs->setCurrentIndex(shown);
    m_panel->hide();
}

// Gives both receivers their noise and stations in the simulator. Without a control channel the
// simulator's own band stays, and that is not a failure.
void Road::setUpDemoBand()
{
    if (!m_sim) {
        say(QStringLiteral("band: the simulator's own (no control channel)"));
        return;
    }
    for (int r = 0; r < 2; ++r) {
        // A refused request skips the rest of this receiver's, so lastError() still speaks of the
        // one that failed.
        bool ok = m_sim->sceneClear(r) && m_sim->sceneNoise(r, kDemoNoiseDbfs);
        QStringList names;
        for (const DemoStation& station : demoBand())
            if (station.receiver == r) {
                ok = ok && m_sim->sceneAdd(r, station.signal);
                names << QStringLiteral("%1 at %2 Hz").arg(QString::fromLatin1(station.name)).arg(station.signal.offsetHz);
            }
        step(QStringLiteral("band of receiver %1").arg(r), ok,
            ok ? names.join(QStringLiteral(", ")) : QString::fromStdString(m_sim->lastError()));
    }
}

// Gathers the results as lines, printed at once or, in the demo, written to a file. It runs after
// the unload, so it must draw on the report, the simulator and the files and not on the device.
void Road::summary()
{
    QStringList lines;
    // The rate the road was started with; the WFM line further down works out its own.
    const double rate = kBaseRate * double(1 << m_options.rateIndex);
    if (m_soak)
        lines << QStringLiteral("stream: %1 Hz, 2 receivers, a soak of %2 packets in place of the streaming, the "
                                "setters and the recording: %3; a transmit burst of %4 ms every %5 s (%6 bursts), "
                                "each followed by both receivers retuned, the drive changed and a dot keyed (%7 "
                                "dots), an IQ recording throughout (%8 files of %9 s)")
                     .arg(rate, 0, 'g', 10)
                     .arg(m_options.soakPackets)
                     .arg(soakLinkText(m_options.soakSeed, m_options.soakRemote))
                     .arg(m_soak->options().burstMs)
                     .arg(m_soak->options().burstEveryMs / 1000.0)
                     .arg(m_report.soak.bursts)
                     .arg(m_report.soak.keyings)
                     .arg(m_report.soak.recordings)
                     .arg(m_soak->options().recordFileMs / 1000.0);
    else
        lines << QStringLiteral("stream: %1 Hz, %2 receiver(s), %3 s before the setters, %4 s recording")
                     .arg(rate, 0, 'g', 10)
                     .arg(m_options.demo ? 2 : 1)
                     .arg(m_options.streamSeconds)
                     .arg(m_options.recordSeconds);
    if (m_report.selfCloses > 0)
        lines << QStringLiteral("closed itself: the device closed %1 time(s) while the road ran (devClosed): %2")
                     .arg(m_report.selfCloses)
                     .arg(m_report.closeReasons.join(QStringLiteral("; ")));
    if (m_sim) {
        // Counts the commands the simulator received by code, and the map lists them in rising
        // order. The code is two bytes, low byte first: 34 12 is printed as 0x1234.
        std::map<int, int> codes;
        for (const zvsim::Record& r : m_sim->records())
            if (r.direction == zvsim::Record::Direction::In && r.bytes.size() >= 18
                && zvsim::getLe16(r.bytes, 0) == 0xFF32)
                ++codes[zvsim::getLe16(r.bytes, 2)];
        QStringList list;
        for (const auto& [code, count] : codes)
            list << QStringLiteral("0x%1 x%2").arg(code, 4, 16, QLatin1Char('0')).arg(count);
        lines << QStringLiteral("commands: ") + list.join(QStringLiteral(", "));
        if (m_soak) {
            // What the soak's books hold, as they were printed above, and where it left the
            // transceiver.
            lines << soakPacketLines(m_report.soak.books);
            lines << m_report.soak.end.line();
        } else {
            RoadBooks books;
            if (m_sim->streamStats(books.sim)) {
                books.pluginReceived = m_report.pluginReceived;
                books.bufferDrops = m_report.bufferDrops;
                // What was added at each reopening plus what a device still closed has missed up
                // to now.
                books.sentWhileClosed = m_report.sentWhileClosed + sentSinceClosed(books.sim);
                lines << packetLines(books);
            }
        }
    }
    if (m_report.cpuPercent >= 0.0)
        lines << QStringLiteral("CPU: %1 % of one core for the test host's process (plug-in and host) while it streamed "
                                "at %2 Hz")
                     .arg(m_report.cpuPercent, 0, 'f', 1)
                     .arg(rate, 0, 'g', 10);
    if (!m_report.modes.empty())
        lines << QStringLiteral("each mode's listen came after setMainVolume(%1): %2").arg(kMainVolumeDb).arg(mainVolumeNote());
    for (const ModeHeard& m : m_report.modes)
        lines << QStringLiteral("SINAD %1: %2 dB at %3 Hz (tone heard at %4 Hz, %5 dBFS) in the sound card's 48000 Hz output")
                     .arg(m.mode, -3)
                     .arg(m.tone.sinadDb, 0, 'f', 1)
                     .arg(m.toneHz, 0, 'f', 0)
                     .arg(m.tone.frequencyHz, 0, 'f', 1)
                     .arg(m.tone.levelDbfs, 0, 'f', 1)
                 + (m.why.isEmpty() ? QString() : QStringLiteral("; ") + m.why) + underrunNote(m.underruns);
    if (!m_report.wfmFile.isEmpty())
        lines << QStringLiteral("WFM stereo at %1 Hz: separation left %2 dB (%3 Hz), right %4 dB (%5 Hz) in the sound "
                                "card's 48000 Hz output; %6")
                     .arg(kBaseRate * double(1 << kWfmRateIndex), 0, 'f', 0)
                     .arg(m_report.wfm.leftSeparationDb, 0, 'f', 1)
                     .arg(m_report.wfm.leftHz, 0, 'f', 0)
                     .arg(m_report.wfm.rightSeparationDb, 0, 'f', 1)
                     .arg(m_report.wfm.rightHz, 0, 'f', 0)
                     .arg(m_report.wfmNote);
    lines << QStringLiteral("panorama lines read: %1").arg(m_report.panoramaLines);
    lines << QStringLiteral("boxes seen: %1").arg(boxesSeen().size());
    if (!m_lateStartBoxes.isEmpty())
        lines << QStringLiteral("starts repeated after a late reply: %1 (each box left out above)").arg(m_lateStartBoxes.size());
    // Skips empty paths, which stand for files that were not made, and reads the sizes from the
    // disk.
    const auto file = [&](const QString& path) {
        if (!path.isEmpty())
            lines << QStringLiteral("file: %1 (%2 bytes)").arg(path).arg(QFileInfo(path).size());
    };
    file(m_report.iqFile);
    file(m_report.audioFile);
    for (const ModeHeard& m : m_report.modes)
        file(m.file);
    file(m_report.wfmFile);
    for (const QString& f : m_report.panoramaFiles)
        file(f);
    for (const QString& f : m_report.optionPages)
        file(f);
    // The demo's summary goes to its file, which the demo prints once at its end.
    if (m_options.demo) {
        writeSummaryFile(lines);
        return;
    }
    say(QStringLiteral("summary:"));
    for (const QString& line : lines)
        m_print(QStringLiteral("  ") + line);
}

// Writes the demo's summary and replaces an older one. The path enters the report only when every
// byte of the UTF-8 text was taken, and a failure counts as a failed step of the road.
void Road::writeSummaryFile(const QStringList& lines)
{
    const QString path = outPath(QStringLiteral("summary.txt"));
    QFile f(path);
    bool ok = f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
    if (ok) {
        const QByteArray text = (QStringLiteral("What the demo measured\n") + lines.join('\n') + '\n').toUtf8();
        ok = f.write(text) == text.size();
    }
    if (step(QStringLiteral("summary file"), ok, path))
        m_report.summaryFile = path;
}

} // namespace zvroad
