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

#include "host/fake/FakeBridge.h"
#include "host/fake/FakeDeviceManager.h"
#include "host/testhost/BoxWatcher.h"
#include "host/testhost/Soak.h"

class DeviceAbstract;
class QMenu;
class QPluginLoader;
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
    bool demo = false;     // the demo's receiver 0 (AM on its station), audio WAV and panorama PNG
    // A soak of this many stream packets in place of the streaming, the setters, the
    // recording and the MOX round (Soak.h); 0: none.
    qint64 soakPackets = 0;
    std::uint64_t soakSeed = 1;
};

// What the road saw, for its summary and for a test's checks.
struct RoadReport
{
    bool ok = false;
    QString failure;
    QVector<SeenBox> boxes;
    QString iqFile;
    qint64 iqBytes = 0;
    QString audioFile;
    qint64 audioFrames = 0;
    QString panoramaFile;
    int panoramaLines = 0;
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
    const RoadReport& report() const { return m_report; }
    fakehost::FakeBridge& bridge() { return *m_bridge; }
    fakehost::FakeDeviceManager& manager() { return *m_manager; }
    // The whole time from the road's start, as printed.
    double elapsedSeconds() const { return m_clock.nsecsElapsed() / 1e9; }

    // Threads of this process, as /proc/self/task lists them.
    static int threadCount();

private:
    bool drive(DeviceAbstract& device);
    bool step(const QString& call, bool ok, const QString& detail = QString());
    void say(const QString& line);
    bool readSettings(DeviceAbstract& device);
    bool stream(DeviceAbstract& device, int seconds, const QString& phase);
    void applySetters(DeviceAbstract& device);
    bool record(DeviceAbstract& device);
    void moxRound(DeviceAbstract& device);
    void onSpectrum(DeviceAbstract& device, unsigned int receiver);
    void startSoundCard();
    void stopSoundCard();
    void finishAudio();
    void paintPanorama();
    void summary();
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
    QPointer<QMenu> m_deviceMenu;
    QString m_tempDir;
    std::vector<std::vector<float>> m_panorama;
    std::atomic<qint64> m_audioFrames{0};
    std::vector<std::int16_t> m_audio; // the sound card's stereo output, kept for the WAV
    bool m_keepAudio = false;
};

} // namespace zvroad
