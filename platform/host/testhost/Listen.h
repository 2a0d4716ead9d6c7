#pragma once
// What a listener hears from the plug-in: the host's sound card playing the sound output, a
// receiver channel tuned through the root's setters as the host tunes it, and the recovered
// tone measured. The road and the demo use it on a started device, a test the same way.
#include <QPair>
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "interfaces/DeviceFunctionsAbstract.h"

class DeviceAbstract;

namespace fakehost {
class FakeBridge;
class FakeSensors;
}
namespace zvsim {
class SimControl;
}

namespace zvroad {

constexpr int kSoundCardRate = 48000;

// Lets the host's event loop run for ms, as the host's own idle time would.
void pause(int ms);
// The transceiver's own audio output in the reply packets.
constexpr double kReplyAudioRate = 39062.5;

// A 16-bit PCM WAVE file of interleaved frames of -1..1 (clipped).
bool writeWav(const QString& path, const std::vector<float>& interleaved, int channels, int rate);

// The host's sound card: it opens the sound output and calls the plug-in's callback for 480
// stereo frames every 10 ms on its own thread, paced by its clock. What it plays is counted,
// kept whole when asked (the road's audio file) and handed to a listener that waits for it.
class SoundCard
{
public:
    static constexpr int kChannels = 2;
    static constexpr std::size_t kFrames = 480; // a period of 10 ms at kSoundCardRate
    static constexpr int kPeriodMs = 10;

    explicit SoundCard(fakehost::FakeBridge& bridge);
    ~SoundCard();
    void start(bool keepAll);
    void stop();

    qint64 framesPlayed() const { return m_frames.load(); }
    // Everything played since start when keepAll, interleaved left and right.
    std::vector<float> kept() const;
    // The next frames played from now on, interleaved, starting with a period; the host's
    // event loop runs meanwhile. Empty when the card has not played them within timeoutMs.
    std::vector<float> record(std::size_t frames, int timeoutMs);
    // Takes out of a recording the periods the card played as silence because the plug-in had
    // no audio ready (an underrun: the plug-in's audio comes a period later, none of it lost),
    // unless every period is silent (then the silence is what the plug-in gave); returns how
    // many it took out. A tone never holds a whole period of exact zeros.
    static int leaveOutUnderruns(std::vector<float>& recorded);

private:
    void played(const std::vector<float>& out);

    fakehost::FakeBridge& m_bridge;
    std::atomic<qint64> m_frames{0};
    mutable std::mutex m_mutex;
    bool m_keepAll = false;
    std::vector<float> m_kept;
    std::size_t m_wanted = 0; // samples a record still waits for
    std::vector<float> m_recorded;
};

// How the host tunes one receiver channel: the receiver's centre, the channel's station (its
// down-converter offset is the distance from the centre), the mode, its filter and its AGC.
struct Tuning
{
    unsigned int receiver = 0;
    unsigned int channel = 0;
    DeviceFunctionsAbstract::Mode mode = DeviceFunctionsAbstract::AM;
    double centreHz = 14200000.0;
    double stationHz = 14200000.0;
    // The filter's edges in Hz around the station; both 0: the mode's default filter.
    double filterLowHz = 0.0;
    double filterHighHz = 0.0;
    // The AGC setting's index in listAgc(); -1: the mode's default.
    int agc = -1;
};

// One tone in one channel of a stretch of audio (see support/ToneMeasure.h).
struct ToneResult
{
    bool valid = false;
    double levelDbfs = -300.0;
    double sinadDb = 0.0;
    double frequencyHz = 0.0;
};

// A wideband FM stereo station as the sound card played it: each channel's own tone and how far
// the other channel's tone lies below it there (its separation, dB).
struct StereoHeard
{
    std::vector<float> audio; // interleaved stereo at 48000 Hz; empty when the card did not play
    double leftHz = 0.0;
    double rightHz = 0.0;
    double leftSeparationDb = 0.0;
    double rightSeparationDb = 0.0;
    // What the plug-in told the host's sensors: whether the decoder said it had the pilot
    // before the listen, after how long (ms from the switch), and whether it said it lost it
    // while the card played what was measured. Unknown without the sensors.
    bool pilotLocked = false;
    int lockMs = -1;
    bool lockLost = false;
};

// Tunes, listens and measures on a started device.
class Listener
{
public:
    // sim is needed only for the reply packets' audio, sensors (the host manager's, where the
    // receivers report the stereo pilot) only for a stereo listen that waits for the pilot.
    Listener(DeviceAbstract& device, SoundCard& card, zvsim::SimControl* sim = nullptr,
        fakehost::FakeSensors* sensors = nullptr);

    // The mode's default filter as the host reads it from the capability description.
    QPair<double, double> defaultFilter(DeviceFunctionsAbstract::Mode mode) const;
    int defaultAgc(DeviceFunctionsAbstract::Mode mode) const;
    // Mode, AGC, filter, frequency and down-converter offset through the root's setters, in
    // the order the host calls them when the user picks a station; false when the root
    // refused the frequency.
    bool tune(const Tuning& t);

    // The sound card's next seconds of stereo audio at 48000 Hz after settleSeconds (the
    // filters, the fade and the AGC), the periods of its underruns left out and made up for
    // (SoundCard::leaveOutUnderruns: on a busy machine the card's thread can ask before the
    // plug-in's audio is ready, which says nothing of what the plug-in plays); empty when the
    // card did not play them in time.
    std::vector<float> listen(double seconds, double settleSeconds = 0.5);
    // The underrun periods the last listen left out.
    int underruns() const { return m_underruns; }
    // A WFM station whose left channel sends leftHz and right channel rightHz: the stereo
    // decoder switched on, tuned (t.mode WFM), the sound card's next seconds once the pilot
    // is locked, the decoder back to mono. With the sensors the listen starts half a second
    // after the decoder reports the pilot (at most 10 s after the switch: a receiver that
    // lags a busy machine's clock takes longer than the signal's second); without them a
    // second after the switch.
    StereoHeard listenStereo(const Tuning& t, double leftHz, double rightHz, double seconds);
    // The next seconds of the transceiver's audio in the reply packets, stereo at 39062.5 Hz,
    // the bare replies left out; empty without the simulator or when too few came.
    std::vector<float> listenReplies(double seconds, double settleSeconds = 0.5);

    // The tone near toneHz in one channel (0 left, 1 right) of interleaved stereo audio at
    // rate, over the whole stretch; keyDownDb above 0 measures a keyed carrier while its key is
    // down (support/ToneMeasure.h).
    static ToneResult measure(const std::vector<float>& stereo, int channel, double toneHz, double rate,
        double keyDownDb = 0.0);
    // One channel of interleaved stereo audio.
    static std::vector<double> channelOf(const std::vector<float>& stereo, int channel);
    // How far the tone at weakHz lies below the one at strongHz in one channel (0 left, 1
    // right) of interleaved stereo audio at rate, in dB: a stereo channel's separation, a
    // filter's selectivity. The median over pieces of 4096 samples, so that a piece a late
    // sound-card call broke (its click spreads over every frequency) does not count; 0 when
    // the audio holds no whole piece.
    static double belowDb(const std::vector<float>& stereo, int channel, double rate, double strongHz, double weakHz);

private:
    DeviceAbstract& m_device;
    SoundCard& m_card;
    zvsim::SimControl* m_sim;
    fakehost::FakeSensors* m_sensors;
    int m_underruns = 0;
};

} // namespace zvroad
