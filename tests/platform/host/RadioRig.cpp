/*
 * Loads a radio plug-in into a fake host, runs it against a simulated radio and gives tests the
 * audio, spectra and commands that result. The order is load(), start(), then run() or waitFor()
 * to let events flow, then stop() and unload(); the destructor does the last two itself. Audio
 * pumps push blocks into Listener objects, which keep the latest stretch under a lock, while
 * spectra are copied whenever the device signals a new line. The free functions at the end turn
 * simulator records and sample vectors into figures a test can compare.
 */
#include "RadioRig.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iterator>

#include "host/testhost/Road.h"
#include "interfaces/DeviceAbstract.h"
#include "support/IqAnalysis.h"
#include "support/LateStart.h"
#include "support/SimCommandLog.h"

namespace roadtest {

namespace
{
constexpr std::size_t kCardFrames = 480; // 10 ms at 48000 Hz
constexpr int kPeriodMs = 10;
constexpr double kFullScale24 = 8388607.0;
constexpr char kAddress[] = "198.18.0.2";
constexpr int kPort = 50001;
} // namespace

Listener::Listener(double rate, double keepSeconds)
    : m_rate(rate)
    , m_keep(std::size_t(rate * keepSeconds) * 2)
{
    // Room for the kept part, the 4096 values of slack that take() allows and one more block of up
    // to 4096, so that appending such blocks does not reallocate.
    m_frames.reserve(m_keep + 2 * 4096);
}

void Listener::take(const std::vector<float>& out, std::size_t channels)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Stores left and right for each frame: a mono block is doubled, channels past the second are
    // ignored, and an incomplete last frame is dropped.
    for (std::size_t k = 0; k + channels <= out.size(); k += channels) {
        m_frames.push_back(out[k]);
        m_frames.push_back(channels > 1 ? out[k + 1] : out[k]);
    }
    // Counts frames since the last clear(), including those trimmed away below.
    m_played += out.size() / std::max<std::size_t>(channels, 1);
    // Trimming waits for 4096 values of slack because erasing at the front moves all that remains.
    // With 192000 values to keep, nothing is cut until the size passes 196096, and then it drops
    // back to 192000. Both sizes are even, so left and right stay paired.
    if (m_frames.size() > m_keep + 4096)
        m_frames.erase(m_frames.begin(), m_frames.begin() + std::ptrdiff_t(m_frames.size() - m_keep));
}

void Listener::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frames.clear();
    m_played = 0;
}

Stereo Listener::tail(double seconds) const
{
    const zvtest::GuiWatch::OwnWork own;
    std::lock_guard<std::mutex> lock(m_mutex);
    Stereo s;
    s.rate = m_rate;
    // Gives less than was asked for when less has been stored, so callers that need a full length
    // should check the size.
    const std::size_t frames = std::min(m_frames.size() / 2, std::size_t(seconds * m_rate));
    s.left.reserve(frames);
    s.right.reserve(frames);
    for (std::size_t k = m_frames.size() / 2 - frames; k < m_frames.size() / 2; ++k) {
        s.left.push_back(m_frames[2 * k]);
        s.right.push_back(m_frames[2 * k + 1]);
    }
    return s;
}

std::size_t Listener::played() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_played;
}

RadioRig::RadioRig(zvsim::SimControl& sim)
    : m_sim(sim)
{
    // The device pointer is tested first because it is null before load() and again after
    // unload().
    m_watch.armWhile([this] { return m_device && m_device->isOpen() && m_device->isStart(); });
    m_soundCard = std::make_unique<Listener>(kCardRate);
    for (std::size_t i = 0; i < 2; ++i) {
        m_vacs[i] = std::make_unique<Listener>(kVacRates[i]);
        m_lineOuts[i] = std::make_unique<Listener>(kCardRate);
    }
}

RadioRig::~RadioRig()
{
    // Stopping comes first because the pumps hold references to this object and its listeners.
    // Both calls cope with a rig that was never loaded.
    stop();
    unload();
}

// Needs to succeed before start() or setRateIndex(), which use the device and panel without
// checking them. On failure, why holds the loader's error or the refusal by init().
bool RadioRig::load(int rateIndex, QString& why)
{
    zvroad::prepareSettingsFolder();
    m_loader = std::make_unique<QPluginLoader>(QStringLiteral(ZV_PLUGIN_FILE));
    m_root = m_loader->instance();
    m_device = qobject_cast<DeviceAbstract*>(m_root);
    if (!m_device) {
        why = m_loader->errorString();
        return false;
    }
    m_panel = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(m_panel.get());
    m_bridge.fakeIqRecorderConfigure().setPath(m_folder.path());
    if (!m_device->init(m_bridge, layout, false, true)) {
        why = QStringLiteral("init refused");
        return false;
    }
    m_device->setManager(&m_manager);
    for (std::size_t i = 0; i < 2; ++i)
        m_bridge.fakeVacManager().fakeVac(unsigned(i))->setRate(quint64(kVacRates[i]));

    // The inner block ends the life of the writing QSettings, whose destructor flushes the values
    // to the file before a second object opens it for the device.
    const QString path = QDir(m_folder.path()).filePath(QStringLiteral("host.ini"));
    {
        QSettings ini(path, QSettings::IniFormat);
        ini.beginGroup(QStringLiteral("Zavrin2"));
        ini.setValue(QStringLiteral("ip_addr"), QString::fromLatin1(kAddress));
        ini.setValue(QStringLiteral("port"), kPort);
        ini.setValue(QStringLiteral("sample_rate"), rateIndex);
        ini.endGroup();
    }
    QSettings ini(path, QSettings::IniFormat);
    m_device->readSettings(&ini);

    DeviceAbstract* device = m_device;
    // With this as the context object, the slot runs in the rig's thread, so readers on that
    // thread need no lock. The line is copied because the view is only a pointer and a size.
    // Receivers above 1 are skipped, as there are just two places to store them.
    connect(device, &DeviceAbstract::rxSpectrum, this, [this, device](uint r) {
        if (r > 1)
            return;
        const SpectrumView v = device->receiverSpectrum(r);
        if (v.spectrum && v.size > 0) {
            m_panorama[r].assign(v.spectrum, v.spectrum + v.size);
            ++m_panoramaLines[r];
        }
    });
    connect(device, &DeviceAbstract::bsSpectrum, this, [this, device] {
        const SpectrumView v = device->bandscopeSpectrum();
        if (v.spectrum && v.size > 0)
            m_bandScope.assign(v.spectrum, v.spectrum + v.size);
    });
    return true;
}

void RadioRig::unload()
{
    if (!m_root)
        return;
    m_device->deinit();
    // The object's code lives in the library, so it has to be destroyed before the library is
    // unloaded. Clearing both pointers also turns a second unload() into a no-op.
    delete m_root;
    m_root = nullptr;
    m_device = nullptr;
    m_loader->unload();
    m_panel.reset();
}

// The first attempt differs by caller: start() opens the device, while setRateIndex() changes a
// combo box. The repeat is a plain open and start in both cases, with stop and close as the way
// back.
bool RadioRig::startAgainWhileLate(const std::function<bool()>& firstTry)
{
    // Again where START's reply left after the plug-in's 30 ms for it (support/LateStart.h).
    return zvtest::startAgainAfterLateReply(
        firstTry, [this] { return m_device->open() && m_device->start(); },
        [this] {
            m_device->stop();
            m_device->close();
        },
        zvtest::commandLogOf(m_sim));
}

bool RadioRig::start()
{
    const zvtest::GuiWatch::Starting starting;
    // A failure returns before any pump has been started, so there is no audio to wind down.
    if (!startAgainWhileLate([this] { return m_device->open() && m_device->start(); }))
        return false;
    const auto play = [](fakehost::AudioPump& pump, Listener& to, std::size_t frames) {
        // Holds the listener by reference, so the pump must be stopped before the listener is
        // destroyed.
        pump.setSink([&to](const std::vector<float>& out, std::size_t channels) { to.take(out, channels); });
        pump.start(frames, 2, 2, kPeriodMs);
    };
    fakehost::AudioPump& card = m_bridge.fakeSoundOut().audio();
    // The lock is held for the whole block, so a new microphone takes over between blocks and
    // never inside one. Without one the input is silence, but the sample counter still advances.
    // Each channel gets the same value.
    card.setSource([this](std::vector<float>& in, std::size_t channels) {
        std::lock_guard<std::mutex> lock(m_micMutex);
        for (std::size_t k = 0; k + channels <= in.size(); k += channels) {
            const float v = m_mic ? m_mic(m_micSample) : 0.0f;
            ++m_micSample;
            for (std::size_t c = 0; c < channels; ++c)
                in[k + c] = v;
        }
    });
    m_bridge.fakeSoundOut().open();
    play(card, *m_soundCard, kCardFrames);
    for (unsigned i = 0; i < 2; ++i) {
        auto vac = m_bridge.fakeVacManager().fakeVac(i);
        vac->open();
        // A hundredth of the rate is the number of frames in one 10 ms period; 48000 would give
        // 480.
        play(vac->audio(), *m_vacs[i], std::size_t(kVacRates[i] / 100.0));
        auto line = m_bridge.fakeLineOutManager().fakeLineOut(i);
        line->open();
        play(line->audio(), *m_lineOuts[i], kCardFrames);
    }
    return true;
}

void RadioRig::stop()
{
    // The pumps are stopped ahead of the device, the reverse of start().
    m_bridge.fakeSoundOut().audio().stop();
    for (unsigned i = 0; i < 2; ++i) {
        m_bridge.fakeVacManager().fakeVac(i)->audio().stop();
        m_bridge.fakeLineOutManager().fakeLineOut(i)->audio().stop();
    }
    if (m_device) {
        m_device->stop();
        m_device->close();
    }
}

// Changes the rate the way a user would, through the plug-in's own combo box, found by its object
// name. Returns false if there is no such box. Choosing the index already selected emits no
// change, and the call then just reports whether the device is running.
bool RadioRig::setRateIndex(int index)
{
    auto* box = m_panel->findChild<QComboBox*>(QStringLiteral("cbSampleRate"));
    if (!box)
        return false;
    const zvtest::GuiWatch::Starting restart;
    return startAgainWhileLate([&] {
        box->setCurrentIndex(index);
        return m_device->isOpen() && m_device->isStart();
    });
}

void RadioRig::setMicrophone(Microphone mic)
{
    std::lock_guard<std::mutex> lock(m_micMutex);
    m_mic = std::move(mic);
    // Restarting the count under the same lock lets the new function begin at sample 0.
    m_micSample = 0;
}

Stereo RadioRig::replyAudio()
{
    const zvtest::GuiWatch::OwnWork own;
    Stereo s;
    s.rate = kDspRate;
    for (const zvsim::Bytes& r : m_sim.streamReplies()) {
        // Only replies of exactly this size and marker contribute; others are skipped. The real
        // part of each pair becomes left and the imaginary part right.
        if (r.size() != 1210 || zvsim::getLe16(r, 2) != 0xFFFE)
            continue;
        for (const std::complex<double>& v : zvsim::SimControl::pairs(r)) {
            s.left.push_back(v.real());
            s.right.push_back(v.imag());
        }
    }
    return s;
}

std::vector<float> RadioRig::panorama(int receiver) const
{
    return m_panorama[std::size_t(receiver)];
}

std::vector<float> RadioRig::bandScope() const
{
    return m_bandScope;
}

int RadioRig::panoramaLines(int receiver) const
{
    return m_panoramaLines[std::size_t(receiver)];
}

// The condition is tested before the clock, so one that already holds returns at once, and one
// that comes true during the last slice still counts. The wait can overrun ms by about one 10 ms
// slice.
bool RadioRig::waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        run(10);
    }
    return true;
}

void RadioRig::run(int ms)
{
    // A nested event loop instead of a sleep, so that timers and queued signals, such as those
    // delivering spectra, keep working while the test waits.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

quint32 Command::word() const
{
    // All ones marks a payload too short to hold a word, so it cannot be told from a real word of
    // that value. Otherwise the bytes 01 02 00 00 give 513.
    if (payload.size() < 4)
        return 0xFFFFFFFFu;
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(payload.constData()));
}

std::vector<Command> commands(zvsim::SimControl& sim, quint16 code)
{
    const zvtest::GuiWatch::OwnWork own;
    std::vector<Command> out;
    for (const zvsim::Record& r : sim.records()) {
        // The size test stands before the header is examined, so the reads at offsets 4 and 6
        // below stay inside the record.
        if (r.direction != zvsim::Record::Direction::In || r.localPort != kPort || r.bytes.size() < 18
            || r.signature() != 0xFF32 || r.code() != code)
            continue;
        Command c;
        c.ns = r.steadyNs;
        c.argument = zvsim::getLe32(r.bytes, 6);
        // The stated length is capped by what arrived: a 30-byte record that claims 20 bytes of
        // payload yields 12.
        const std::size_t length = std::min<std::size_t>(zvsim::getLe16(r.bytes, 4), r.bytes.size() - 18);
        c.payload = QByteArray(reinterpret_cast<const char*>(r.bytes.data()) + 18, int(length));
        out.push_back(c);
    }
    return out;
}

std::int64_t steadyNs()
{
    // The steady clock is not disturbed by changes of the system time, but its zero is arbitrary,
    // so only differences mean anything.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double toneDb(const std::vector<double>& x, double hz, double rate)
{
    const zvtest::GuiWatch::OwnWork own;
    // The tiny addend keeps the logarithm finite: an amplitude of 0 gives -6000 dB, 1 gives 0 dB
    // and 0.5 about -6 dB.
    return 20.0 * std::log10(std::abs(zvtest::realToneFit(x, hz / rate)) + 1e-300);
}

// Fits the tone, subtracts it and compares the total power with what is left, both without the
// mean. A tone of power 1 with a remainder of 0.01 gives 1.01 / 0.01 = 101, or about 20 dB.
double sinadDb(const std::vector<double>& x, double hz, double rate)
{
    const zvtest::GuiWatch::OwnWork own;
    // Without this an empty input would divide by zero when the mean is taken.
    if (x.empty())
        return -300.0;
    double mean = 0.0;
    for (double v : x)
        mean += v;
    mean /= double(x.size());
    const std::complex<double> c = zvtest::realToneFit(x, hz / rate);
    const double w = 2.0 * M_PI * hz / rate;
    double all = 0.0;
    double rest = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        const double v = x[n] - mean;
        const double r = v - std::real(c * std::polar(1.0, w * double(n)));
        all += v * v;
        rest += r * r;
    }
    return 10.0 * std::log10((all + 1e-300) / (rest + 1e-300));
}

std::size_t longestZeroRun(const std::vector<double>& x)
{
    const zvtest::GuiWatch::OwnWork own;
    std::size_t best = 0;
    std::size_t run = 0;
    for (double v : x) {
        // Only exact zeros count, and any other value starts the run again: 0, 0, 5, 0 gives 2.
        run = v == 0.0 ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

std::vector<std::complex<double>> transmitIq(const std::vector<zvsim::Bytes>& replies)
{
    const zvtest::GuiWatch::OwnWork own;
    std::vector<std::complex<double>> iq;
    // Joins the replies in the order given and, unlike replyAudio(), does not filter them, so the
    // caller has to pass only replies that belong together.
    for (const zvsim::Bytes& r : replies)
        for (const std::complex<double>& v : zvsim::SimControl::pairs(r))
            iq.push_back(v);
    return iq;
}

QByteArray ownLayoutSamples(const QByteArray& file)
{
    // The samples start at byte 112, directly after the four letters of "data" at 108. A file
    // without both tags in place gives an empty result.
    constexpr int kSamplesAt = 44 + 64 + 4;
    if (file.size() < kSamplesAt || file.mid(36, 4) != "orvx" || file.mid(108, 4) != "data")
        return {};
    const quint32 riff = qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(file.constData()) + 4);
    // The length comes from the size field at byte 4, less 100: a field of 1300 gives 1200 bytes.
    // If the file is shorter than that, mid() returns what there is.
    return file.mid(kSamplesAt, int(riff) - 100);
}

// Counts how many 1200-byte chunks in a row, starting with the first, match consecutive packets by
// checksum. Returns -1 if there are no sums, less than one chunk of samples or no packet matching
// the first chunk, so a result of 0 or above means the start was found.
int matchingPayloads(zvsim::SimControl& sim, int receiver, const QByteArray& samples)
{
    const zvtest::GuiWatch::OwnWork own;
    constexpr int kPayload = 1200;
    std::vector<zvsim::SimControl::PayloadSum> sums;
    if (!sim.streamSums(receiver, sums) || samples.size() < kPayload)
        return -1;
    const auto sumOf = [&](int chunk) {
        return zvsim::payloadSum(reinterpret_cast<const std::uint8_t*>(samples.constData()) + chunk * kPayload, kPayload);
    };
    // The newest packet that carried the first chunk: each restart of the stream at a rate
    // sends the same scene again, so an older one can carry the same samples.
    const auto newest = std::find_if(sums.rbegin(), sums.rend(), [&](const auto& s) { return s.sum == sumOf(0); });
    if (newest == sums.rend())
        return -1;
    // The base of a reverse iterator points one past its element, so one step back gives the same
    // packet as a forward iterator.
    const auto first = std::prev(newest.base());
    // An incomplete last chunk is left out: 3000 bytes make 2 chunks.
    const int chunks = samples.size() / kPayload;
    int n = 0;
    // The end test must stay ahead of the access to first[n], since the stream may stop before the
    // samples do.
    while (n < chunks && first + n != sums.end() && first[n].sum == sumOf(n))
        ++n;
    return n;
}

// Speaks the text into a WAV file with espeak-ng, then has sox turn it into mono 32-bit floats at
// 48000 Hz with the peak at -6 dB, about half of full scale. An empty result means failure, with
// the reason in why.
std::vector<float> spokenPhrase(const QString& text, QString& why)
{
    const QString espeak = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
    const QString sox = QStandardPaths::findExecutable(QStringLiteral("sox"));
    if (espeak.isEmpty() || sox.isEmpty()) {
        why = QStringLiteral("espeak-ng and sox are needed (scripts/setup installs them)");
        return {};
    }
    // The folder and both files vanish when the function returns, so the samples are read into
    // memory first.
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("phrase.wav"));
    const QString raw = dir.filePath(QStringLiteral("phrase.f32"));
    const auto runTool = [&](const QString& program, const QStringList& args) {
        QProcess p;
        p.start(program, args);
        // waitForFinished() also returns false when the program could not be started, so that
        // case, a run beyond 30 seconds, a crash and a non-zero exit code all end here.
        if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            why = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
            return false;
        }
        return true;
    };
    if (!runTool(espeak, { QStringLiteral("-w"), wav, text }))
        return {};
    if (!runTool(sox, { wav, QStringLiteral("-r"), QStringLiteral("48000"), QStringLiteral("-c"), QStringLiteral("1"),
            QStringLiteral("-e"), QStringLiteral("floating-point"), QStringLiteral("-b"), QStringLiteral("32"),
            QStringLiteral("-t"), QStringLiteral("raw"), raw, QStringLiteral("norm"), QStringLiteral("-6") }))
        return {};
    QFile f(raw);
    if (!f.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("no output from sox");
        return {};
    }
    const QByteArray bytes = f.readAll();
    // Raw output has no header, so the byte count divided by 4 is the number of samples.
    std::vector<float> out(std::size_t(bytes.size()) / sizeof(float));
    std::memcpy(out.data(), bytes.constData(), out.size() * sizeof(float));
    return out;
}

} // namespace roadtest
