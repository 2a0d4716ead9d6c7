#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "DeviceState.h"
#include "Responder.h"
#include "RfScene.h"
#include "SceneSet.h"
#include "StreamCounters.h"

namespace zvsim {

// When the last packets of one kind left, by sequence number.
class SentTimes
{
public:
    void clear() { m_count = 0; }
    void add(std::uint16_t sequence, std::int64_t sentNs);
    // When the last packet numbered sequence left; -1 when it is not among the last kKept.
    std::int64_t sentNs(std::uint16_t sequence) const;

private:
    static constexpr std::size_t kKept = 64; // 20 ms of the fastest stream
    struct Sent
    {
        std::uint16_t sequence = 0;
        std::int64_t ns = 0;
    };
    std::array<Sent, kKept> m_sent{};
    std::size_t m_next = 0;
    std::size_t m_count = 0;
};

// The stream side (command port + 1): sends receive IQ of a synthetic band at
// 39062.5 * 2^k Hz for one or two receivers, transmit requests every 5.12 ms, band-scope,
// sensor and button packets, takes the plug-in's replies and counts them. Faults: every
// n-th receive packet is reordered, dropped, repeated, followed by a sequence jump, sent
// with oversize, short or bad-index companions, or sent from the second address.
//
// Control requests (first word "stream"):
//   stream start <address> <port> <k 0-3> <receivers 1|2> <transmit 0|1> <seconds>
//   stream side <band-scope ms> <sensors ms> <buttons ms>   (0: off)
//   stream faults <every n receive packets, 0 off>
//   stream tone <receiver 0|1> <offset Hz> <level dBFS> [<noise dBFS>]
//       that receiver carries one complex tone (and white noise of that total power)
//       instead of the synthetic band, a one-tone scene; "stream tone <receiver> off" gives
//       it the band again
//   stream mic scene | silence | tone <Hz> <level dBFS> | tones <Hz> <Hz> <level dBFS each>
//       from the next start the microphone samples of the transmit requests: the synthetic
//       scene (the default), zeros (nothing the plug-in uses but the header), or one or two
//       real tones
//   stream capture <n> [receive|transmit]    keeps the first n replies (of that type only,
//       when given) of every later start, in arrival order
//   stream captured <first> <count>    those replies, one "reply <hex>" line each; a start
//       that begins another capture while the answer is still being sent ends it with an
//       "err" line in place of the replies it dropped (so do a reset and the sums' own)
//   stream captured                    "count <n>": how many are kept so far
//   stream auto <transmit 0|1> <seconds>
//       what a START command (0x01) of the plug-in starts besides the receive packets:
//       transmit requests or not, and for how long (default: none, 600 s); side packets
//       follow "stream side"
//   stream buttons <pace ms> <word> [<word> ...]
//       a script of status words: one button packet each, the first a pace after this request
//       (or after the next start), the next ones a pace apart; besides the periodic packets of
//       "stream side", which carry 0. "stream buttons off" drops what is left of it
//   stream sensors <peak power, 0.1 W> <SWR x 10> | stream sensors off
//       what the sensor packets carry as peak power (offset 30) and SWR (26) instead of the
//       defaults; "stream reset" puts the defaults back. Button packets carry the tuner's
//       flag (bit 11) while the tuner model sets it (Controllers.h)
//   stream sums <receiver 0|1>
//       one "sum <sequence> <16 hex digits>" line per receive packet of that receiver sent in
//       the last kSumSeconds, oldest first: the payloadSum (Wire.h) of its 1200 payload bytes,
//       so a recording of the stream can be checked chunk by chunk
//   stream bandscope tone <cycles per sample> <level dBFS> | stream bandscope band
//       from the next start the band-scope frames carry one complex tone at that fraction of
//       the band scope's own sample rate (-0.5..0.5; with 4096-sample frames it lands in bin
//       2048 + 4096 f of a centred spectrum), or the synthetic band (the default)
//   stream stop | stream stats | stream replies (the last 64)
//   stream pauses    one "pause <from ms> <to ms>" line per pause of the loop of 100 ms or more
//       while it streamed (the last kKeptPauses, oldest first), on the monotonic clock: when a
//       plug-in's stream found the transceiver silent, whether the machine had not run it then
//   stream sequences    "sequences <receive> <transmit>": the numbers the next receive packet
//       and the next transmit request carry. A start goes on from them, so a packet numbered
//       below them left before this answer: a test that asks before a start, or after a change
//       to a running stream, tells the packets still on their way from the ones that follow
// The command port's 0x0006 with 1 turns a running stream to transmit: transmit requests
// every 5.12 ms in place of the receive packets; with 0 the receive packets come again. Each
// switch numbers the packets of the new direction from 0.
// and the receivers' scenes, chosen by the requests of SceneSet.h (first word "scene").
// Stations placed on the dial follow each receiver's frequency as the command port last
// set it (DeviceState).
class StreamResponder : public Responder
{
public:
    static constexpr std::uint16_t kReceive = 0xFFFE;
    static constexpr std::uint16_t kTransmit = 0xFFFD;
    static constexpr std::uint16_t kBandScope = 0xFFFC;
    static constexpr std::uint16_t kSensors = 0x1F00;
    static constexpr std::uint16_t kButtons = 0x1F01;
    static constexpr int kPairs = 200;
    static constexpr std::size_t kDatagram = 10 + kPairs * 6;
    static constexpr double kBaseRate = 39062.5;
    static constexpr std::size_t kKeptReplies = 64;
    static constexpr std::size_t kMaxCaptured = 100000;
    static constexpr int kMaxReceivers = 2;

    // device, when given, tells each receiver's frequency; without it every receiver sits at 0 Hz.
    explicit StreamResponder(const DeviceState* device = nullptr) : m_device(device) {}

    const char* name() const override { return "stream"; }
    int codeOf(const Bytes& datagram) const override;
    void handle(const Incoming& in, Replier& out) override;
    std::int64_t nextDueNs() const override;
    void tick(std::int64_t nowNs, Sender& out) override;
    void hush(std::int64_t nowNs) override;
    bool recordsTraffic() const override { return false; }
    bool control(const std::vector<std::string>& words, std::string& answer) override;
    // "stream captured" and "stream sums": a capture or the sums of the last seconds run to
    // megabytes.
    AnswerSlices controlInSlices(const std::vector<std::string>& words) override;

    const StreamCounters& counters() const { return m_counters; }
    // The loop's last pauses, oldest first ("stream pauses").
    static constexpr std::size_t kKeptPauses = 64;
    const std::deque<StreamPause>& pauses() const { return m_pauses; }

    // START and STOP on the command port: streams to the plug-in's address and stream port
    // at 39062.5 * 2^exponent Hz, with the transmit setting of "stream auto".
    void startFromCommand(const std::string& address, std::uint16_t port, int exponent, int receivers);
    void stopFromCommand() { m_running = false; }
    void transmitFromCommand(bool transmit);

    static constexpr int kSumSeconds = 30;
    struct PayloadSum
    {
        std::int64_t sentNs = 0;
        std::uint16_t sequence = 0;
        int receiver = 0;
        std::uint64_t sum = 0;
    };

private:
    enum Fault { Reorder, Drop, Repeat, Jump, Oversize, Short, BadIndex, Foreign, FaultCount };

    struct MicSetting
    {
        bool scene = true;
        std::vector<double> tonesHz; // none: silence
        double levelDbfs = 0.0;
    };

    bool controlTone(const std::vector<std::string>& words, std::string& answer);
    bool controlMic(const std::vector<std::string>& words, std::string& answer);
    bool controlCapture(const std::vector<std::string>& words, std::string& answer);
    // Drops every captured reply (a new start or a reset).
    void clearCaptured();
    bool controlButtons(const std::vector<std::string>& words, std::string& answer);
    bool controlBandScope(const std::vector<std::string>& words, std::string& answer);
    void keepSum(const Bytes& receivePacket);

    void start(std::int64_t nowNs);
    void sendFrame(Sender& out);
    void sendReceive(Sender& out, int receiver, int receivers);
    void sendTransmit(Sender& out);
    void sendBandScope(Sender& out);
    void sendSensors(Sender& out);
    void sendButtons(Sender& out, std::uint32_t word = 0);
    Bytes header(std::uint16_t type, std::uint16_t length, std::uint16_t sequence) const;
    void send(Sender& out, const Bytes& bytes, bool foreign = false);

    const DeviceState* m_device;
    bool m_running = false;
    bool m_autoTransmit = false;
    int m_autoSeconds = 600;
    std::string m_to;
    std::uint16_t m_toPort = 0;
    int m_exponent = 0;
    int m_receivers = 1;
    bool m_transmit = false;
    int m_bandScopeMs = 0;
    int m_sensorsMs = 0;
    int m_buttonsMs = 0;
    int m_faultEvery = 0;
    // Set by "stream sensors": the peak power and SWR of every sensor packet.
    bool m_sensorsSet = false;
    float m_sensorPower = 0.0f;
    float m_sensorSwr = 0.0f;
    std::int64_t m_endNs = 0;
    std::int64_t m_framePeriodNs = 0;
    std::int64_t m_nextFrameNs = -1;
    std::int64_t m_nextTxNs = -1;
    std::int64_t m_nextBandScopeNs = -1;
    std::int64_t m_nextSensorsNs = -1;
    std::int64_t m_nextButtonsNs = -1;
    std::deque<std::uint32_t> m_buttonScript;
    int m_buttonScriptMs = 0;
    std::int64_t m_nextScriptNs = -1;
    std::uint16_t m_rxSequence = 0;
    std::uint16_t m_txSequence = 0;
    std::int64_t m_tickNs = 0; // the time of the tick that sends what is sent now
    SentTimes m_rxSent;
    SentTimes m_txSent;
    std::uint16_t m_sensorSequence = 0;
    std::uint16_t m_buttonSequence = 0;
    std::uint64_t m_rxCount = 0;
    int m_nextFault = 0;
    Bytes m_held; // a receive packet held back to be sent after the next one
    SceneSet m_scenes;
    MicSetting m_mic;
    std::unique_ptr<IqSource> m_microphone;
    // The band scope's tone (cycles per sample, dBFS) when set; otherwise the synthetic band.
    bool m_bandScopeTone = false;
    double m_bandScopeCycles = 0.0;
    double m_bandScopeLevelDbfs = 0.0;
    std::unique_ptr<IqSource> m_bandScope;
    std::vector<double> m_samples;
    StreamCounters m_counters;
    std::deque<StreamPause> m_pauses;
    std::deque<Bytes> m_replies;
    std::size_t m_captureLimit = 0;
    int m_captureType = -1; // -1: every reply
    // Numbered from 0 since the simulator began, as slices of an answer read them: removed
    // counts those dropped from the front.
    std::vector<Bytes> m_captured;
    std::uint64_t m_capturedRemoved = 0;
    std::deque<PayloadSum> m_sums;
    std::uint64_t m_sumsRemoved = 0;
};

} // namespace zvsim
