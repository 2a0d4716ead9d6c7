#include "host/testhost/Road.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QPluginLoader>
#include <QSettings>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <map>

#include "Common.h"
#include "interfaces/CwParam.h"
#include "interfaces/DeviceAbstract.h"
#include "interfaces/DeviceFunctionsAbstract.h"
#include "sim/core/SimControl.h"

namespace zvroad {

namespace
{
constexpr double kBaseRate = 39062.5;
constexpr int kSoundCardRate = 48000;
constexpr std::size_t kSoundCardFrames = 480; // 10 ms
constexpr int kSoundCardPeriodMs = 10;
constexpr int kMoxMs = 300;
// The demo's station: the scene's AM signal, its carrier 6 kHz below the centre.
constexpr double kDemoStationHz = -6000.0;
constexpr double kDemoFilterHz = 4000.0;
constexpr double kRoadFrequencyHz = 14200000.0;
constexpr double kRoadFrequency1Hz = 7100000.0;

QString yesNo(bool ok)
{
    return ok ? QStringLiteral("true") : QStringLiteral("false");
}

void putLe(QByteArray& b, quint32 v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}

// A 16-bit PCM stereo WAV file.
bool writeWav(const QString& path, const std::vector<std::int16_t>& interleaved, int rate)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const quint32 data = quint32(interleaved.size() * 2);
    QByteArray h("RIFF");
    putLe(h, 36 + data, 4);
    h.append("WAVEfmt ");
    putLe(h, 16, 4);
    putLe(h, 1, 2);
    putLe(h, 2, 2);
    putLe(h, quint32(rate), 4);
    putLe(h, quint32(rate) * 4, 4);
    putLe(h, 4, 2);
    putLe(h, 16, 2);
    h.append("data");
    putLe(h, data, 4);
    file.write(h);
    QByteArray body(int(data), '\0');
    for (std::size_t i = 0; i < interleaved.size(); ++i) {
        const auto v = quint16(interleaved[i]);
        body[int(2 * i)] = char(v & 0xFF);
        body[int(2 * i + 1)] = char(v >> 8);
    }
    return file.write(body) == body.size();
}
} // namespace

void prepareSettingsFolder()
{
    QDir().mkpath(Common::settingsPath() + QStringLiteral("/voice"));
}

Road::Road(const RoadOptions& options, Print print, zvsim::SimControl* sim)
    : m_options(options)
    , m_print(std::move(print))
    , m_sim(sim)
{
    m_bridge = std::make_unique<fakehost::FakeBridge>();
    m_manager = std::make_unique<fakehost::FakeDeviceManager>();
    m_clock.start();
}

Road::~Road()
{
    stopSoundCard();
}

int Road::threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

void Road::say(const QString& line)
{
    if (m_print)
        m_print(QStringLiteral("[%1 s] %2").arg(elapsedSeconds(), 6, 'f', 2).arg(line));
}

bool Road::step(const QString& call, bool ok, const QString& detail)
{
    say(call + QStringLiteral(": ") + yesNo(ok) + (detail.isEmpty() ? QString() : QStringLiteral(" (") + detail + ')'));
    if (!ok && m_report.failure.isEmpty())
        m_report.failure = call + QStringLiteral(" failed") + (detail.isEmpty() ? QString() : QStringLiteral(": ") + detail);
    return ok;
}

QString Road::outPath(const QString& name) const
{
    return QDir(m_options.outDir.isEmpty() ? m_tempDir : m_options.outDir).filePath(name);
}

bool Road::run(QPluginLoader& loader)
{
    QTemporaryDir temp;
    m_tempDir = temp.path();
    if (!m_options.outDir.isEmpty())
        QDir().mkpath(m_options.outDir);
    m_boxes = std::make_unique<BoxWatcher>([this](const SeenBox& box) {
        say(QStringLiteral("box \"%1\": \"%2\" -> %3").arg(box.title, QString(box.text).replace('\n', "\\n"), box.pressed));
    });
    m_report.threadsBefore = threadCount();

    QObject* root = loader.instance();
    auto* device = qobject_cast<DeviceAbstract*>(root);
    if (!step(QStringLiteral("load"), device != nullptr, device ? loader.fileName() : loader.errorString()))
        return false;
    const bool drove = drive(*device);

    // The host's teardown: the menu it was handed is its own to delete, then the root goes.
    delete m_deviceMenu.data();
    delete root;
    say(QStringLiteral("root deleted"));
    m_report.unloaded = loader.unload();
    // The thread pool and the timer are the host's and stay; anything of the plug-in's is gone.
    m_report.threadsAfter = threadCount();
    step(QStringLiteral("unload"), m_report.unloaded,
        QStringLiteral("threads %1 before the load, %2 now").arg(m_report.threadsBefore).arg(m_report.threadsAfter));
    m_report.boxes = m_boxes->seen();
    summary();
    m_report.ok = drove && m_report.unloaded && m_report.failure.isEmpty();
    return m_report.ok;
}

bool Road::drive(DeviceAbstract& device)
{
    prepareSettingsFolder();
    m_panel = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(m_panel.get());
    m_bridge->fakeIqRecorderConfigure().setPath(m_options.outDir.isEmpty() ? m_tempDir : m_options.outDir);
    m_bridge->fakeIqRecorderConfigure().setFormat(tq::file::IQFile::Format(m_options.iqFormat));
    if (!step(QStringLiteral("init"), device.init(*m_bridge, layout, false, true)))
        return false;
    QObject::connect(m_manager.get(), &DeviceManagerAbstract::deviceMenuChanged, this,
        [this](QMenu* menu) { m_deviceMenu = menu; });
    device.setManager(m_manager.get());
    say(QStringLiteral("setManager: done"));
    QObject::connect(&device, &DeviceAbstract::rxSpectrum, this, [this, &device](uint r) { onSpectrum(device, r); });
    QObject::connect(&device, &DeviceAbstract::devClosed, this, [this] { say(QStringLiteral("devClosed()")); });
    if (!readSettings(device))
        return false;
    std::unique_ptr<Soak> soak;
    if (m_options.soakPackets > 0) {
        if (!step(QStringLiteral("soak"), m_sim != nullptr, QStringLiteral("needs the simulator's control channel")))
            return false;
        SoakOptions o;
        o.packets = m_options.soakPackets;
        o.seed = m_options.soakSeed;
        o.recordDir = m_options.outDir.isEmpty() ? m_tempDir : m_options.outDir;
        soak = std::make_unique<Soak>(o, *m_sim, [this](const QString& line) { say(line); });
        soak->prepare(device);
    }

    if (!step(QStringLiteral("open"), device.open()))
        return false;
    const bool started = device.start();
    if (!step(QStringLiteral("start"), started, started ? startDetail() : QStringLiteral("the device did not start")))
        return false;
    startSoundCard();
    bool ok = true;
    if (soak) {
        ok = step(QStringLiteral("soak"), soak->run(device), soak->report().failures.join(QStringLiteral("; ")));
        m_report.soak = soak->report();
    } else {
        ok = stream(device, m_options.streamSeconds, QStringLiteral("streaming"));
        applySetters(device);
        ok = ok && record(device);
        moxRound(device);
    }
    device.stop();
    say(QStringLiteral("stop: done"));
    stopSoundCard();
    device.close();
    say(QStringLiteral("close: done"));
    device.deinit();
    say(QStringLiteral("deinit: done"));
    ok = checkAfterDeinit() && ok;
    finishAudio();
    paintPanorama();
    return ok;
}

bool Road::readSettings(DeviceAbstract& device)
{
    const QString path = QDir(m_tempDir).filePath(QStringLiteral("host.ini"));
    {
        QSettings ini(path, QSettings::IniFormat);
        ini.beginGroup(QStringLiteral("Zavrin2"));
        ini.setValue(QStringLiteral("ip_addr"), m_options.address);
        ini.setValue(QStringLiteral("port"), m_options.port);
        ini.setValue(QStringLiteral("sample_rate"), m_options.rateIndex);
        ini.endGroup();
        ini.sync();
    }
    QSettings ini(path, QSettings::IniFormat);
    device.readSettings(&ini);
    say(QStringLiteral("readSettings: done (ip_addr %1, port %2, sample_rate %3)")
            .arg(m_options.address)
            .arg(m_options.port)
            .arg(m_options.rateIndex));
    return true;
}

QString Road::startDetail() const
{
    QString firmware;
    std::vector<std::string> lines;
    if (m_sim && m_sim->request("state", &lines) && !lines.empty()) {
        const QStringList w = QString::fromStdString(lines.front()).split(' ');
        const int at = w.indexOf(QStringLiteral("version"));
        if (at >= 0 && at + 2 < w.size())
            firmware = QStringLiteral("firmware %1/%2, ").arg(w[at + 1], w[at + 2]);
    }
    const double rate = kBaseRate * double(1 << m_options.rateIndex);
    const int receivers = m_options.soakPackets > 0 ? 2 : 1;
    return firmware + QStringLiteral("%1 receiver%2, %3 Hz").arg(receivers).arg(receivers > 1 ? "s" : "").arg(rate, 0, 'g', 10);
}

void Road::startSoundCard()
{
    // The host opens its sound output once the device streams and plays what the callback gives.
    // A soak's hour of audio would be the memory growth it looks for.
    m_keepAudio = (m_options.demo || !m_options.outDir.isEmpty()) && m_options.soakPackets == 0;
    fakehost::AudioPump& pump = m_bridge->fakeSoundOut().audio();
    pump.setSink([this](const std::vector<float>& out, std::size_t channels) {
        m_audioFrames.fetch_add(qint64(out.size() / channels));
        if (!m_keepAudio)
            return;
        for (float v : out)
            m_audio.push_back(std::int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f)));
    });
    m_bridge->fakeSoundOut().open();
    pump.start(kSoundCardFrames, 2, 2, kSoundCardPeriodMs);
}

void Road::stopSoundCard()
{
    if (!m_bridge)
        return;
    m_bridge->fakeSoundOut().audio().stop();
}

bool Road::stream(DeviceAbstract& device, int seconds, const QString& phase)
{
    for (int s = 0; s < seconds; ++s) {
        runEvents(1000);
        QString counts;
        zvsim::StreamCounters c;
        if (m_sim && m_sim->streamStats(c))
            counts = QStringLiteral("%1 receive packets answered (%2 with audio, %3 bare), ")
                         .arg(c.rxReplies)
                         .arg(c.full)
                         .arg(c.bare);
        say(QStringLiteral("%1: %2%3 panorama lines read, %4 s of audio written")
                .arg(phase, counts)
                .arg(m_report.panoramaLines)
                .arg(double(m_audioFrames.load()) / kSoundCardRate, 0, 'f', 2));
        if (!device.isStart())
            return step(phase, false, QStringLiteral("the device stopped streaming"));
    }
    return true;
}

void Road::onSpectrum(DeviceAbstract& device, unsigned int receiver)
{
    // The host reads every receiver's panorama it is told of; the road counts receiver 0's.
    const SpectrumView view = device.receiverSpectrum(receiver);
    if (receiver != 0 || !view.spectrum || view.size == 0)
        return;
    ++m_report.panoramaLines;
    if (m_options.demo)
        m_panorama.emplace_back(view.spectrum, view.spectrum + view.size);
}

void Road::applySetters(DeviceAbstract& device)
{
    const auto call = [this](const QString& what, bool result) { step(what, result); };
    const auto done = [this](const QString& what) { say(what + QStringLiteral(": done")); };
    call(QStringLiteral("setRxFreq(0, 14200000)"), device.setRxFreq(0, kRoadFrequencyHz));
    call(QStringLiteral("setRxFreq(1, 7100000)"), device.setRxFreq(1, kRoadFrequency1Hz));
    call(QStringLiteral("setPreamp(3)"), device.setPreamp(3));
    call(QStringLiteral("setDrive(0, 50)"), device.setDrive(0, 50));
    call(QStringLiteral("setMonValue(50)"), device.setMonValue(50));
    call(QStringLiteral("setMicId(0, 1)"), device.setMicId(0, 1));
    device.setPA(0, true);
    done(QStringLiteral("setPA(0, true)"));
    device.setVoxEnable(0, true);
    done(QStringLiteral("setVoxEnable(0, true)"));
    device.setVoxEnable(0, false);
    done(QStringLiteral("setVoxEnable(0, false)"));
    device.setBandScope(true, 14100000, 2);
    done(QStringLiteral("setBandScope(true, 14100000, 2)"));
    SDR::CwParam cw = device.cwParam();
    cw.pitch = std::uint16_t(cw.pitch + 100);
    device.setCwParam(cw);
    done(QStringLiteral("setCwParam(pitch %1)").arg(cw.pitch));
    device.setMainVolume(-10);
    done(QStringLiteral("setMainVolume(-10)"));
    if (m_options.demo) {
        device.setDspMode(0, 0, DeviceFunctionsAbstract::AM);
        done(QStringLiteral("setDspMode(0, 0, AM)"));
        device.setDownConverter(0, 0, kDemoStationHz);
        done(QStringLiteral("setDownConverter(0, 0, -6000)"));
        device.setBandFilterIf(0, 0, -kDemoFilterHz, kDemoFilterHz);
        done(QStringLiteral("setBandFilterIf(0, 0, -4000, 4000)"));
        device.receiverEnabled(1, false);
        done(QStringLiteral("receiverEnabled(1, false)"));
    }
}

bool Road::record(DeviceAbstract& device)
{
    const QDir folder(m_options.outDir.isEmpty() ? m_tempDir : m_options.outDir);
    const QStringList before = folder.entryList({ QStringLiteral("*.wav") }, QDir::Files);
    bool refused = false;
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
    for (const QString& name : folder.entryList({ QStringLiteral("*.wav") }, QDir::Files, QDir::Time))
        if (!before.contains(name) && name != QStringLiteral("rx0-audio.wav")) {
            m_report.iqFile = folder.filePath(name);
            break;
        }
    // The writer finishes its file on its own thread; its size settles once the header is in.
    runEvents(100);
    m_report.iqBytes = m_report.iqFile.isEmpty() ? 0 : QFileInfo(m_report.iqFile).size();
    return step(QStringLiteral("IQ recording"), !refused && m_report.iqBytes > 0,
               m_report.iqFile.isEmpty() ? QStringLiteral("no file") : QFileInfo(m_report.iqFile).fileName()) && ok;
}

void Road::moxRound(DeviceAbstract& device)
{
    device.setTrxMode(0, 0, true);
    say(QStringLiteral("setTrxMode(0, 0, true): done"));
    runEvents(kMoxMs);
    device.setTrxMode(0, 0, false);
    say(QStringLiteral("setTrxMode(0, 0, false): done"));
    runEvents(kMoxMs);
}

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

void Road::finishAudio()
{
    if (!m_keepAudio)
        return;
    m_report.audioFile = outPath(QStringLiteral("rx0-audio.wav"));
    m_report.audioFrames = qint64(m_audio.size() / 2);
    step(QStringLiteral("audio file"), writeWav(m_report.audioFile, m_audio, kSoundCardRate),
        QStringLiteral("%1 frames").arg(m_report.audioFrames));
}

void Road::paintPanorama()
{
    if (!m_options.demo || m_panorama.empty())
        return;
    const int width = int(m_panorama.front().size());
    QImage image(width, int(m_panorama.size()), QImage::Format_RGB32);
    float low = 0.0f;
    float high = -200.0f;
    for (const auto& line : m_panorama)
        for (float v : line) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    const float span = std::max(1.0f, high - low);
    for (int y = 0; y < image.height(); ++y) {
        const auto& line = m_panorama[std::size_t(y)];
        for (int x = 0; x < width && x < int(line.size()); ++x) {
            const int level = int(255.0f * (line[std::size_t(x)] - low) / span);
            image.setPixel(x, y, qRgb(level, level, 255 - level / 2));
        }
    }
    m_report.panoramaFile = outPath(QStringLiteral("rx0-panorama.png"));
    step(QStringLiteral("panorama picture"), image.save(m_report.panoramaFile),
        QStringLiteral("%1 lines of %2 bins").arg(image.height()).arg(width));
}

void Road::summary()
{
    say(QStringLiteral("summary:"));
    if (m_sim) {
        std::map<int, int> codes;
        for (const zvsim::Record& r : m_sim->records())
            if (r.direction == zvsim::Record::Direction::In && r.bytes.size() >= 18
                && zvsim::getLe16(r.bytes, 0) == 0xFF32)
                ++codes[zvsim::getLe16(r.bytes, 2)];
        QStringList list;
        for (const auto& [code, count] : codes)
            list << QStringLiteral("0x%1 x%2").arg(code, 4, 16, QLatin1Char('0')).arg(count);
        m_print(QStringLiteral("  commands: ") + list.join(QStringLiteral(", ")));
        zvsim::StreamCounters c;
        if (m_sim->streamStats(c))
            m_print(QStringLiteral("  packets answered: %1 receive (%2 with audio, %3 bare), %4 transmit")
                        .arg(c.rxReplies)
                        .arg(c.full)
                        .arg(c.bare)
                        .arg(c.txReplies));
    }
    const auto file = [&](const QString& path) {
        if (!path.isEmpty())
            m_print(QStringLiteral("  file: %1 (%2 bytes)").arg(path).arg(QFileInfo(path).size()));
    };
    file(m_report.iqFile);
    file(m_report.audioFile);
    file(m_report.panoramaFile);
    m_print(QStringLiteral("  boxes seen: %1").arg(m_boxes->seen().size()));
}

} // namespace zvroad
