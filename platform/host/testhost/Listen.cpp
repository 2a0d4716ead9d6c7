/*
 * Listens to the device as an operator would and turns what is heard into tone readings. The fake
 * bridge's pump hands each played period to SoundCard, which copies it under a mutex into the
 * recording in progress, while the caller waits by running the event loop. Listener tunes the
 * device, takes recordings from the card and reduces them to levels and separations; it can also
 * take audio straight from the replies the simulator captured. The card has to be started before a
 * listen, or the recording times out and comes back empty.
 */
#include "host/testhost/Listen.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "host/fake/FakeBridge.h"
#include "host/fake/FakeSensors.h"
#include "interfaces/DeviceAbstract.h"
#include "sim/core/SimControl.h"
#include "sim/core/StreamResponder.h"
#include "support/GuiWatch.h"
#include "support/ToneMeasure.h"

namespace zvroad {

namespace
{
constexpr std::size_t kReplyBytes = 1210;
constexpr int kMaxKeptReplies = int(zvsim::StreamResponder::kMaxCaptured);
// A listen gives up when the audio has not come in twice its length and this much more.
constexpr int kListenSlackMs = 3000;
// How often a listen records again what the sound card's underruns took out.
constexpr int kMakeUpRounds = 4;

// Appends the low bytes of v, least significant first, as WAV headers and samples need: 0x1234 in
// 2 bytes becomes 34 12.
void putLe(QByteArray& b, quint32 v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}
} // namespace

// Waits without blocking the thread's events: timers and queued calls keep running, so other code
// on this thread can run before it returns.
void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool writeWav(const QString& path, const std::vector<float>& interleaved, int channels, int rate)
{
    // The host's own work, which a test's watch of the GUI thread leaves out (support/GuiWatch.h),
    // as it does the measures below.
    const zvtest::GuiWatch::OwnWork own;
    QFile file(path);
    if (channels < 1 || !file.open(QIODevice::WriteOnly))
        return false;
    const quint32 data = quint32(interleaved.size() * 2);
    QByteArray h("RIFF");
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for
    // the data header make 36. One second of stereo at 48000 Hz has 192000 data bytes and writes
    // 192036.
    putLe(h, 36 + data, 4);
    h.append("WAVEfmt ");
    putLe(h, 16, 4);
    putLe(h, 1, 2);
    putLe(h, quint32(channels), 2);
    putLe(h, quint32(rate), 4);
    putLe(h, quint32(rate) * quint32(channels) * 2, 4);
    putLe(h, quint32(channels) * 2, 2);
    putLe(h, 16, 2);
    h.append("data");
    putLe(h, data, 4);
    QByteArray body;
    body.reserve(int(data));
    // Clamping comes before the scaling because a value past full scale would wrap: 1.5 would
    // become 49151, which 16 signed bits hold as -16385.
    for (float v : interleaved)
        putLe(body, quint16(std::int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f))), 2);
    return file.write(h) == h.size() && file.write(body) == body.size();
}

SoundCard::SoundCard(fakehost::FakeBridge& bridge)
    : m_bridge(bridge)
{
}

SoundCard::~SoundCard()
{
    // The pump's sink captures this object, so the pump is stopped before the members it writes to
    // are destroyed.
    stop();
}

void SoundCard::start(bool keepAll)
{
    m_keepAll = keepAll;
    fakehost::AudioPump& pump = m_bridge.fakeSoundOut().audio();
    // The sink is set before the pump starts, so that the first period is counted too. A period
    // with another channel count is ignored, since the code below reads the samples as interleaved
    // pairs.
    pump.setSink([this](const std::vector<float>& out, std::size_t channels) {
        if (channels == std::size_t(kChannels))
            played(out);
    });
    m_bridge.fakeSoundOut().open();
    pump.start(kFrames, kChannels, kChannels, kPeriodMs);
}

void SoundCard::stop()
{
    m_bridge.fakeSoundOut().audio().stop();
}

void SoundCard::played(const std::vector<float>& out)
{
    m_frames.fetch_add(qint64(out.size() / kChannels));
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_keepAll)
        m_kept.insert(m_kept.end(), out.begin(), out.end());
    // m_wanted counts samples, not frames. With 300 still wanted and 512 in the period, the first
    // 300 are taken and the request is complete; later periods add nothing until the next
    // record().
    if (m_wanted > 0) {
        const std::size_t n = std::min(m_wanted, out.size());
        m_recorded.insert(m_recorded.end(), out.begin(), out.begin() + std::ptrdiff_t(n));
        m_wanted -= n;
    }
}

std::vector<float> SoundCard::kept() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_kept;
}

// Records only what is played after the call, and returns either the full length or nothing: a
// timeout discards the part already taken. Completion is checked before the clock, so a recording
// that finished late is still returned.
std::vector<float> SoundCard::record(std::size_t frames, int timeoutMs)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_recorded.clear();
        m_recorded.reserve(frames * kChannels);
        m_wanted = frames * kChannels;
    }
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_wanted == 0)
                return std::move(m_recorded);
            if (clock.elapsed() > timeoutMs) {
                // Ends the request, so that played() stops filling a buffer nobody waits for.
                m_wanted = 0;
                m_recorded.clear();
                return {};
            }
        }
        // The lock is released by now; holding it while waiting would keep played() from
        // delivering the samples.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        pause(5);
    }
}

// Cuts out the periods that are exactly zero throughout and returns how many there were. The steps
// line up with the card's periods because a recording begins at the start of one. Of three periods
// with the middle one silent, two stay and the result is 1.
int SoundCard::leaveOutUnderruns(std::vector<float>& recorded)
{
    constexpr std::size_t kPeriod = kFrames * kChannels;
    const auto silent = [&](std::size_t at) {
        const auto from = recorded.begin() + std::ptrdiff_t(at);
        return std::all_of(from, from + std::ptrdiff_t(std::min(kPeriod, recorded.size() - at)),
            [](float v) { return v == 0.0f; });
    };
    std::vector<float> kept;
    kept.reserve(recorded.size());
    int left = 0;
    for (std::size_t at = 0; at < recorded.size(); at += kPeriod) {
        if (silent(at)) {
            ++left;
            continue;
        }
        kept.insert(kept.end(), recorded.begin() + std::ptrdiff_t(at),
            recorded.begin() + std::ptrdiff_t(std::min(at + kPeriod, recorded.size())));
    }
    // A recording that is silent from end to end is left as it is and counts no underruns, so
    // listen() returns the silence instead of recording again.
    if (kept.empty())
        return 0;
    recorded.swap(kept);
    return left;
}

Listener::Listener(DeviceAbstract& device, SoundCard& card, zvsim::SimControl* sim, fakehost::FakeSensors* sensors)
    : m_device(device)
    , m_card(card)
    , m_sim(sim)
    , m_sensors(sensors)
{
}

QPair<double, double> Listener::defaultFilter(DeviceFunctionsAbstract::Mode mode) const
{
    DeviceFunctionsAbstract* f = m_device.getAvalibleFunctions();
    return f ? f->listFilterNum(mode, unsigned(f->defaultFilterId(mode))) : QPair<double, double>();
}

int Listener::defaultAgc(DeviceFunctionsAbstract::Mode mode) const
{
    DeviceFunctionsAbstract* f = m_device.getAvalibleFunctions();
    return f ? f->defaultAgcMode(unsigned(mode)) : 0;
}

bool Listener::tune(const Tuning& t)
{
    QPair<double, double> filter(t.filterLowHz, t.filterHighHz);
    // Both edges at zero ask for the mode's default filter, as a negative AGC asks for its default
    // AGC.
    if (t.filterLowHz == 0.0 && t.filterHighHz == 0.0)
        filter = defaultFilter(t.mode);
    m_device.setDspMode(t.receiver, t.channel, unsigned(t.mode));
    m_device.setAgcMode(t.receiver, t.channel, unsigned(t.agc < 0 ? defaultAgc(t.mode) : t.agc));
    m_device.setBandFilterIf(t.receiver, t.channel, filter.first, filter.second);
    const bool tuned = m_device.setRxFreq(int(t.receiver), t.centreHz);
    // The down converter takes the station's offset from the centre: 14194000 Hz with the centre
    // at 14200000 Hz gives -6000. Only the result of setRxFreq is returned.
    m_device.setDownConverter(t.receiver, t.channel, t.stationHz - t.centreHz);
    return tuned;
}

// Returns interleaved stereo, empty when a recording timed out. It can be shorter than asked when
// underruns persist through the last make-up round.
std::vector<float> Listener::listen(double seconds, double settleSeconds)
{
    if (settleSeconds > 0)
        pause(int(settleSeconds * 1000.0));
    const std::size_t frames = std::size_t(seconds * kSoundCardRate);
    const int timeoutMs = int(2000.0 * seconds) + kListenSlackMs;
    std::vector<float> audio = m_card.record(frames, timeoutMs);
    m_underruns = SoundCard::leaveOutUnderruns(audio);
    // What the underruns took out is listened to again, a few times at most: where they
    // broke the audio twice in a row, the tone's pieces there do not count (ToneMeasure.h).
    for (int round = 0; round < kMakeUpRounds && m_underruns > 0 && !audio.empty(); ++round) {
        // The min keeps the unsigned subtraction from going below zero. With 10000 frames asked
        // and 9488 left, 512 are recorded again. m_underruns is a running total that stays above
        // zero, so a full length is what ends the loop early.
        const std::size_t missing = frames - std::min(frames, audio.size() / SoundCard::kChannels);
        if (missing == 0)
            break;
        std::vector<float> more = m_card.record(missing, timeoutMs);
        if (more.empty())
            return {};
        m_underruns += SoundCard::leaveOutUnderruns(more);
        audio.insert(audio.end(), more.begin(), more.end());
    }
    return audio;
}

StereoHeard Listener::listenStereo(const Tuning& t, double leftHz, double rightHz, double seconds)
{
    constexpr double kPilotLockSeconds = 1.0;
    constexpr int kLockWaitMs = 10000;
    // What the card has buffered when the decoder reports the pilot was decoded before it.
    constexpr double kAfterLockSeconds = 0.5;
    StereoHeard h;
    h.leftHz = leftHz;
    h.rightHz = rightHz;
    // The receivers report the stereo indication to the sensors after every pass, on their own
    // threads; the sensors' thread-safe log of those calls is read here, from the switch on.
    const QString report = QStringLiteral("setWfmStereo");
    const auto reports = [&] {
        QVector<bool> states;
        for (const fakehost::Call& c : m_sensors->calls().calls(report))
            if (c.args.value(0).toUInt() == t.receiver)
                states << c.args.value(1).toBool();
        return states;
    };
    // Cleared before the switch, so that a lock reported for an earlier listen is not taken for
    // this one.
    if (m_sensors != nullptr)
        m_sensors->calls().clear();
    m_device.setWfmStereo(t.receiver, true);
    if (tune(t)) {
        double settle = kPilotLockSeconds;
        int seen = 0;
        if (m_sensors != nullptr) {
            QElapsedTimer clock;
            clock.start();
            // Without a lock in this time the listen still goes ahead, with lockMs at -1.
            while (!reports().contains(true) && clock.elapsed() < kLockWaitMs)
                pause(20);
            h.pilotLocked = reports().contains(true);
            h.lockMs = h.pilotLocked ? int(clock.elapsed()) : -1;
            // Marks where the log stood at the lock: after 40 reports, only those from index 40 on
            // can show a lost lock, and the false ones from before it do not count.
            seen = reports().size();
            settle = kAfterLockSeconds;
        }
        h.audio = listen(seconds, settle);
        if (m_sensors != nullptr)
            h.lockLost = h.pilotLocked && reports().mid(seen).contains(false);
    }
    m_device.setWfmStereo(t.receiver, false);
    // Each channel is measured for its own tone against the other channel's, hence the swapped
    // frequencies. After a failed tune the audio is empty and both read 0.
    h.leftSeparationDb = belowDb(h.audio, 0, kSoundCardRate, leftHz, rightHz);
    h.rightSeparationDb = belowDb(h.audio, 1, kSoundCardRate, rightHz, leftHz);
    return h;
}

std::vector<float> Listener::listenReplies(double seconds, double settleSeconds)
{
    if (!m_sim)
        return {};
    if (settleSeconds > 0)
        pause(int(settleSeconds * 1000.0));
    // The simulator keeps replies while it holds fewer than its limit: from the count it holds
    // now, a limit as high as it allows keeps every reply, bare and full, until a limit at or
    // below the count ends the listen.
    const int from = m_sim->streamCapturedCount();
    if (from < 0 || !m_sim->streamCapture(kMaxKeptReplies, zvsim::SimControl::Replies::Receive))
        return {};
    const std::size_t frames = std::size_t(seconds * kReplyAudioRate);
    std::vector<float> audio;
    audio.reserve(frames * 2);
    int next = from;
    QElapsedTimer clock;
    clock.start();
    const int timeoutMs = int(2000.0 * seconds) + kListenSlackMs;
    while (audio.size() < frames * 2 && clock.elapsed() < timeoutMs) {
        pause(100);
        const std::vector<zvsim::Bytes> got = m_sim->streamCaptured(next, kMaxKeptReplies);
        // Replies of every size advance the index, because it counts captured replies and not the
        // ones used; counting only the used ones would read some twice.
        next += int(got.size());
        for (const zvsim::Bytes& reply : got) {
            if (reply.size() != kReplyBytes)
                continue;
            for (const std::complex<double>& s : zvsim::SimControl::pairs(reply)) {
                audio.push_back(float(s.real()));
                audio.push_back(float(s.imag()));
            }
        }
    }
    // Ends the capture on a timeout too, before the length is judged.
    m_sim->streamCapture(0, zvsim::SimControl::Replies::Receive);
    if (audio.size() < frames * 2)
        return {};
    // The last reply can run past the length asked, so the excess is cut.
    audio.resize(frames * 2);
    return audio;
}

// Any channel other than 0 means the second: from 1, 2, 3, 4 it takes 2, 4.
std::vector<double> Listener::channelOf(const std::vector<float>& stereo, int channel)
{
    std::vector<double> out;
    out.reserve(stereo.size() / 2);
    for (std::size_t i = std::size_t(channel != 0); i < stereo.size(); i += 2)
        out.push_back(double(stereo[i]));
    return out;
}

// Gives how far the weak tone lies below the strong one, as the median over whole pieces: -20 dB
// against -60 dB reads 40. A tail shorter than a piece is ignored, and audio shorter than one
// piece gives 0.
double Listener::belowDb(const std::vector<float>& stereo, int channel, double rate, double strongHz, double weakHz)
{
    const zvtest::GuiWatch::OwnWork own;
    // Each piece is weighted by a 4-term Blackman-Harris window, whose sidelobes (-92 dB) keep
    // the strong tone out of the weak one's reading.
    constexpr std::size_t kPiece = 4096;
    const std::vector<double> a = channelOf(stereo, channel);
    std::vector<double> piece(kPiece);
    std::vector<double> d;
    for (std::size_t at = 0; at + kPiece <= a.size(); at += kPiece) {
        for (std::size_t k = 0; k < kPiece; ++k) {
            const double x = 2.0 * M_PI * double(k) / double(kPiece - 1);
            piece[k] = a[at + k] * (0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x));
        }
        d.push_back(zvtest::toneAmplitudeDb(piece.data(), kPiece, strongHz, rate)
            - zvtest::toneAmplitudeDb(piece.data(), kPiece, weakHz, rate));
    }
    if (d.empty())
        return 0.0;
    // The median keeps a few pieces broken by a gap from moving the result. Only the middle
    // element needs its sorted place; of four pieces it is the third smallest.
    std::nth_element(d.begin(), d.begin() + long(d.size() / 2), d.end());
    return d[d.size() / 2];
}

ToneResult Listener::measure(const std::vector<float>& stereo, int channel, double toneHz, double rate,
    double keyDownDb)
{
    const zvtest::GuiWatch::OwnWork own;
    const zvtest::ToneReading r = zvtest::measureTone(channelOf(stereo, channel), toneHz, rate, 0.0, zvtest::kToneSpanHz, keyDownDb);
    ToneResult out;
    out.valid = r.valid;
    out.levelDbfs = r.levelDbfs;
    out.sinadDb = r.sinadDb;
    out.frequencyHz = r.frequencyHz;
    return out;
}

} // namespace zvroad
