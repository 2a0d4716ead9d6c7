#pragma once
// The built plug-in loaded from its file as the host loads it, on the fake host, pointed at the
// simulated transceiver: what a listener hears (the sound card, the cables, the line-outs, the
// audio in the reply packets) and what a microphone says, for the tests that judge the whole
// road by its audio and its IQ.
#include <QByteArray>
#include <QObject>
#include <QPluginLoader>
#include <QScopeGuard>
#include <QString>
#include <QTemporaryDir>

#include <array>
#include <complex>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "host/fake/FakeBridge.h"
#include "host/fake/FakeDeviceManager.h"
#include "interfaces/SpectrumView.h"
#include "sim/core/SimControl.h"
#include "support/BoxGuard.h"
#include "support/GuiWatch.h"

class DeviceAbstract;
class QWidget;

namespace roadtest {

// The command that switches the transceiver between receive (0) and transmit (1), as the
// simulator records it.
constexpr quint16 kTrxMode = 0x0006;
constexpr double kDspRate = 39062.5;
constexpr double kCardRate = 48000.0;

// Interleaved stereo float frames as an endpoint played them; left and right apart.
struct Stereo
{
    std::vector<double> left;
    std::vector<double> right;
    double rate = 0.0;
    std::size_t size() const { return left.size(); }
};

// One audio endpoint of the fake host playing at its rate and keeping the newest seconds.
class Listener
{
public:
    explicit Listener(double rate, double keepSeconds = 4.0);
    // The pump's sink.
    void take(const std::vector<float>& out, std::size_t channels);
    void clear();
    // The newest seconds played (less when fewer were).
    Stereo tail(double seconds) const;
    std::size_t played() const;
    double rate() const { return m_rate; }

private:
    mutable std::mutex m_mutex;
    double m_rate;
    std::size_t m_keep;
    std::vector<float> m_frames; // interleaved stereo
    std::size_t m_played = 0;
};

class RadioRig : public QObject
{
public:
    // The host's microphone: sample n of the sound card's input at 48000 Hz.
    using Microphone = std::function<float(long n)>;

    explicit RadioRig(zvsim::SimControl& sim);
    ~RadioRig() override;

    // Load, init, setManager and the host's stored settings (the simulator's address and the
    // rate box's index); false with the reason in why.
    bool load(int rateIndex, QString& why);
    // deinit, delete the root, unload.
    void unload();
    DeviceAbstract& device() { return *m_device; }
    QWidget& panel() { return *m_panel; }
    fakehost::FakeBridge& bridge() { return m_bridge; }
    fakehost::FakeDeviceManager& manager() { return m_manager; }
    zvsim::SimControl& sim() { return m_sim; }
    // The modal windows the plug-in showed: each one fails the test at once with its text and
    // is closed, so that the step it stopped ends instead of waiting on it.
    QStringList boxes() const { return m_boxes.closed(); }
    // The GUI thread is watched (support/GuiWatch.h) while the device runs, from the start to
    // the stop: its stalls, every start and restart, and the host calls a test wraps in
    // ZV_NO_WAIT. The test's analyses and its requests to the simulator are its own work.

    // open + start, then the sound card, both cables (at their own rates) and both line-outs
    // play until stop().
    bool start();
    void stop();
    // The rate box of the options panel, as the user sets it; a running device restarts.
    // False with the test failed when it did not run again (each box's text said).
    bool setRateIndex(int index);

    Listener& soundCard() { return *m_soundCard; }
    Listener& vac(int i) { return *m_vacs[std::size_t(i)]; }
    Listener& lineOut(int i) { return *m_lineOuts[std::size_t(i)]; }
    static constexpr std::array<double, 2> kVacRates{44100.0, 24000.0};

    // The host's microphone says mic while the guard lives, and is silent again on any road out
    // of the test function, a failed check's return included: the sound card's thread asks it
    // for every sample it plays, and a source left in place would read what it captured from a
    // frame that is gone.
    [[nodiscard]] auto microphoneOn(Microphone mic)
    {
        setMicrophone(std::move(mic));
        return qScopeGuard([this] { setMicrophone({}); });
    }

    // The audio the reply packets carried among the simulator's last 64 replies, as the
    // transceiver's audio output plays it at 39062.5 Hz (bare replies carry none).
    Stereo replyAudio();

    // The newest averaged line of receiver r's panorama (empty before the first) and of the
    // band scope, as the host reads them on their signals.
    std::vector<float> panorama(int receiver) const;
    std::vector<float> bandScope() const;
    int panoramaLines(int receiver) const;

    // Waits on the event loop until done() or the bound; true when done.
    static bool waitFor(const std::function<bool()>& done, int ms);
    // Lets the host's event loop run for ms.
    static void run(int ms);

private:
    void setMicrophone(Microphone mic);

    // firstTry, then open + start again while START's reply came late; true when it runs.
    bool startAgainWhileLate(const std::function<bool()>& firstTry);

    // First, so that it outlives everything that could stall the GUI thread.
    zvtest::GuiWatch m_watch;
    zvtest::BoxGuard m_boxes;
    zvsim::SimControl& m_sim;
    fakehost::FakeBridge m_bridge;
    fakehost::FakeDeviceManager m_manager;
    QTemporaryDir m_folder;
    std::unique_ptr<QPluginLoader> m_loader;
    QObject* m_root = nullptr;
    DeviceAbstract* m_device = nullptr;
    std::unique_ptr<QWidget> m_panel;
    std::unique_ptr<Listener> m_soundCard;
    std::array<std::unique_ptr<Listener>, 2> m_vacs;
    std::array<std::unique_ptr<Listener>, 2> m_lineOuts;
    std::mutex m_micMutex;
    Microphone m_mic;
    long m_micSample = 0;
    std::array<std::vector<float>, 2> m_panorama;
    std::array<int, 2> m_panoramaLines{0, 0};
    std::vector<float> m_bandScope;
};

// One application command as the transceiver received it.
struct Command
{
    std::int64_t ns = 0; // steady clock, as steadyNs() reads it
    quint32 argument = 0;
    QByteArray payload;
    quint32 word() const; // the first payload word
};
// Every command of that code the simulator logged since its log was last cleared, in order.
std::vector<Command> commands(zvsim::SimControl& sim, quint16 code);
std::int64_t steadyNs();

// Tone measurements over one channel of played audio, at its own rate.
double toneDb(const std::vector<double>& x, double hz, double rate);
// The power of the part of x that is not the tone at hz (nor DC), in dB under the whole.
double sinadDb(const std::vector<double>& x, double hz, double rate);
// The longest run of exact zeros.
std::size_t longestZeroRun(const std::vector<double>& x);

// The IQ of transmit replies, 200 pairs each, in order.
std::vector<std::complex<double>> transmitIq(const std::vector<zvsim::Bytes>& replies);

// The sample bytes of a recording in the host's own layout (format 0): the WAVE header, the
// "orvx" chunk and a "data" tag without a size; the RIFF size counts the samples plus 100.
// Empty when the file is not in that layout.
QByteArray ownLayoutSamples(const QByteArray& file);
// How many 1200-byte chunks from the start of samples are, in order, receive payloads the
// simulator sent to receiver (by their sums), from the newest that carried the first chunk;
// -1 when the first is none of them.
int matchingPayloads(zvsim::SimControl& sim, int receiver, const QByteArray& samples);

// A spoken phrase made now with espeak-ng and sox, mono at 48000 Hz, peak 0.5; empty (and why)
// when the tools are missing.
std::vector<float> spokenPhrase(const QString& text, QString& why);

} // namespace roadtest
