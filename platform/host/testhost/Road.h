#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "LinkCounters.h"
#include "host/fake/FakeBridge.h"
#include "host/fake/FakeDeviceManager.h"
#include "host/testhost/Books.h"
#include "host/testhost/BoxWatcher.h"
#include "host/testhost/DemoBand.h"
#include "host/testhost/Listen.h"
#include "scene/SceneSignal.h"
#include "sim/core/StreamCounters.h"
#include "host/testhost/Soak.h"
#include "support/LateStart.h"

class DeviceAbstract;
class QMenu;
class QPluginLoader;
class QTemporaryDir;
class QVBoxLayout;
class QWidget;

namespace zvsim {
class SimControl;
}

namespace zvroad {

// What an installed host has in its settings folder before it loads the plug-in: the voice
// folder, where the voice recorders open their files at init.
void prepareSettingsFolder();

// What a road drives and where it leaves its files.
struct RoadOptions
{
    QString address = QStringLiteral("198.18.0.2");
    int port = 50001;
    int streamSeconds = 3;
    int recordSeconds = 2;
    int rateIndex = 1;     // the sample-rate box's index: 39062.5 * 2^k Hz
    int iqFormat = 0;      // the host's IQ recording layout
    QString outDir;        // IQ recording, audio and panorama; a temporary folder when empty
    // The demo: both receivers on a band of stations, receiver 0 on its AM station, the
    // options pages, each receiver's panorama with its stations marked and summary.txt.
    bool demo = false;
    // With demo, seconds of the sound card kept and measured for each mode on its station
    // of receiver 0 (one WAV each); 0 leaves the modes out.
    double modeSeconds = 0.0;
    // With demo, seconds of the sound card kept and measured for a wideband FM stereo station
    // on receiver 0, the stream switched to 312500 Hz for it (one WAV); 0 leaves it out.
    double wfmSeconds = 0.0;
    // A soak of this many stream packets in place of the streaming, the setters, the
    // recording and the MOX round (Soak.h); 0: none.
    qint64 soakPackets = 0;
    std::uint64_t soakSeed = 1;
    bool soakRemote = false; // the soak on a remote station's command link (Soak.h)
};

// One mode as the demo listened to it.
struct ModeHeard
{
    QString mode;
    double toneHz = 0.0;
    ToneResult tone;
    QString file;
    // Why the figure is what it is where the station, not the chain, sets it; said beside it.
    QString why;
    int underruns = 0; // periods the sound card played as silence, left out of the measure
};

// The transceiver's address, port and sample rate as an installed host keeps them, handed to
// the device's readSettings from an INI file in folder.
void readHostSettings(DeviceAbstract& device, const QString& folder, const RoadOptions& options);

// What the process spent, for the CPU share the summary gives.
struct CpuMark
{
    double cpuSeconds = 0.0; // user and system, every thread
    double wallSeconds = 0.0;
    static CpuMark now();
    // The share of one core between two marks, in percent.
    static double percentOfCore(const CpuMark& from, const CpuMark& to);
};

// What the road saw, for its summary and for a test's checks.
struct RoadReport
{
    bool ok = false;
    QString failure;
    QVector<SeenBox> boxes; // but those of a late reply while starting
    int lateStarts = 0;     // starts repeated because a reply came after the plug-in's wait
    QString iqFile;
    qint64 iqBytes = 0;
    QString audioFile;
    qint64 audioFrames = 0;
    QString panoramaFile; // receiver 0's
    QStringList panoramaFiles; // one per receiver
    std::vector<std::vector<float>> panorama; // demo: each receiver's last line before the transmit round
    double panoramaSpanHz = 0.0; // what the device says its lines cover
    int panoramaLines = 0;
    QStringList optionPages; // the pictures of the options pages, in the panel's order
    QString summaryFile;
    std::vector<ModeHeard> modes;
    // The demo's WFM stereo station: its file and each channel's separation.
    QString wfmFile;
    StereoHeard wfm;
    QString wfmNote; // what the decoder said of the pilot, and the packets the receivers lost
    double cpuPercent = -1.0; // the process's share of one core while it streamed
    // Datagrams the plug-in's stream received over the whole road, by its own count once it
    // had stopped; -1 when the library does not tell.
    qint64 pluginReceived = -1;
    // Datagrams the kernel dropped for a full socket buffer in the road's network between the
    // open and the close; -1 when it does not tell.
    qint64 bufferDrops = -1;
    // Closes the device made of itself (devClosed), when and why (the watchdog's line in the
    // plug-in's log, the simulator's pauses), and what the simulator sent while the device
    // stayed closed.
    int selfCloses = 0;
    QStringList closeReasons;
    qint64 sentWhileClosed = 0;
    bool unloaded = false;
    int threadsBefore = 0;
    int threadsAfter = 0;
    // After deinit: each endpoint's callback was empty and the manager's timer called nothing.
    bool callbacksEmptyAfterDeinit = false;
    std::size_t timerCallbacksAfterDeinit = 0;
    SoakReport soak;
};

// The whole road a host drives the plug-in along, from load to unload: init with the fake
// host, settings, open, start, streaming with the sound card playing, the host's setters, an IQ
// recording, a short MOX round, stop, close, deinit, the host's teardown and the unload. Each
// host call is printed with its elapsed time and result; streaming prints a line a second.
class Road : public QObject
{
public:
    using Print = std::function<void(const QString&)>;
    Road(const RoadOptions& options, Print print, zvsim::SimControl* sim = nullptr);
    ~Road() override;

    // Runs the road on the library the loader names; false (and report().failure) on the
    // first step that failed. The loader is unloaded at the end of a successful road.
    bool run(QPluginLoader& loader);
    // The road in two halves around what a caller does with the streaming device: bringUp
    // loads, inits, hands over the manager and the settings, opens, starts and plays the
    // sound card; takeDown stops, closes, deinits, deletes the root and unloads. takeDown
    // after a failed bringUp undoes what was done. Both false on a failed step.
    bool bringUp(QPluginLoader& loader);
    bool takeDown();
    // The stream's rate 39062.5 * 2^index Hz, picked in the options panel's rate box as the
    // user picks it (the started device restarts its stream); false when it did not take.
    bool setRateIndex(int index);
    // The started device and the sound card between the halves.
    DeviceAbstract* device() const { return m_device; }
    SoundCard& soundCard() { return *m_card; }
    zvsim::SimControl* sim() const { return m_sim; }
    const RoadReport& report() const { return m_report; }
    // The boxes seen so far, each answered as the host's user would, but the "Can't start" of a
    // START answered too late, after which the road started again (the report has them too
    // once the road is down).
    QVector<SeenBox> boxesSeen() const;
    fakehost::FakeBridge& bridge() { return *m_bridge; }
    fakehost::FakeDeviceManager& manager() { return *m_manager; }
    // The whole time from the road's start, as printed.
    double elapsedSeconds() const { return m_clock.nsecsElapsed() / 1e9; }

    // Threads of this process, as /proc/self/task lists them.
    static int threadCount();

private:
    bool start(DeviceAbstract& device);
    bool finish(DeviceAbstract& device);
    bool step(const QString& call, bool ok, const QString& detail = QString());
    // Starts (start: what the host does) and tells what came of it and which boxes it showed.
    zvtest::StartTry tryStart(const std::function<bool()>& start);
    // True when the device runs after the first try and any repeat of a START answered late.
    bool startAgainWhileLate(DeviceAbstract& device, const zvtest::StartTry& first);
    void say(const QString& line);
    // devClosed: the simulator's count of what it had sent, until the device opens again.
    void onDevClosed();
    // Why the device closed itself: the watchdog's line in the plug-in's log and what the
    // simulator says of its own pauses.
    QString closeReason();
    // A time of the steady clock (ms) in seconds of the road.
    double roadSeconds(double steadyMs) const;
    void noteOpenAgain();
    qint64 sentSinceClosed(const zvsim::StreamCounters& c) const;
    // The device open and started (a device that closed itself stays started until stopped).
    bool running() const;
    bool readSettings(DeviceAbstract& device);
    // The plug-in's entry point to its running totals (LinkCounters.h), null when it has none.
    zavrin2dx::LinkCountersEntry linkCounters() const;
    // One of the plug-in's running totals (LinkCounters.h), -1 unknown.
    qint64 pluginCount(const char* name) const;
    // The kernel's count of UDP datagrams dropped for a full receive buffer in this network
    // namespace (the road runs in one of its own), -1 unknown.
    static qint64 udpBufferDrops();
    bool stream(DeviceAbstract& device, int seconds, const QString& phase);
    void applySetters(DeviceAbstract& device);
    // Receiver 0 on the demo's AM station at the demo's filter, as the sound card's file has it.
    void tuneToListenedStation(DeviceAbstract& device);
    bool record(DeviceAbstract& device);
    void moxRound(DeviceAbstract& device);
    void onSpectrum(DeviceAbstract& device, unsigned int receiver);
    void finishAudio();
    void paintPanorama();
    void grabOptionsPages();
    void listenToEachMode(DeviceAbstract& device);
    void listenToWfmStereo(DeviceAbstract& device);
    void setUpDemoBand();
    void summary();
    void writeSummaryFile(const QStringList& lines);
    bool checkAfterDeinit();
    QString startDetail() const;
    QString outPath(const QString& name) const;

    RoadOptions m_options;
    Print m_print;
    zvsim::SimControl* m_sim;
    RoadReport m_report;
    QElapsedTimer m_clock;
    std::unique_ptr<fakehost::FakeBridge> m_bridge;
    std::unique_ptr<fakehost::FakeDeviceManager> m_manager;
    std::unique_ptr<QWidget> m_panel;
    std::unique_ptr<BoxWatcher> m_boxes;
    QList<int> m_lateStartBoxes; // indices into m_boxes->seen()
    QPointer<QMenu> m_deviceMenu;
    std::unique_ptr<QTemporaryDir> m_temp;
    QString m_tempDir;
    QPluginLoader* m_loader = nullptr;
    QObject* m_root = nullptr;
    DeviceAbstract* m_device = nullptr;
    bool m_initialised = false;
    bool m_started = false;
    std::unique_ptr<SoundCard> m_card;
    std::unique_ptr<Soak> m_soak;
    std::vector<std::vector<float>> m_panorama; // demo: each receiver's latest line
    bool m_panoramaFrozen = false;
    bool m_bareSaid = false; // the first streaming line with the answers says what a bare one is
    double m_panoramaSpanHz = 0.0;
    CpuMark m_streamStart;
    qint64 m_dropsAtOpen = -1; // the kernel's count of full-buffer drops when the road opened
    qint64 m_sentAtClose = -1; // the simulator's count of what it sent when the device closed itself
    int m_watchdogCloses = 0;  // the watchdog's lines in the plug-in's log so far
    bool m_starting = false;   // inside a start the road made
    Span m_lastStart;          // the last start the road made, in which the stream opened
    bool m_keepAudio = false;
};

} // namespace zvroad
