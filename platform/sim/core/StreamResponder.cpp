/*
 * Plays the streaming side of the transceiver: it sends paced receive frames, transmit requests,
 * band-scope, sensor and button packets to one destination and counts, times and keeps the
 * replies. A start, by control request or from the command side, first sets destination, rate and
 * end time and then arms one due time for each kind of packet. After that tick() sends what has
 * come due, while handle() matches replies to send times by sequence number. Control requests
 * change the same members without a lock, so all of this belongs on one thread.
 */
#include "StreamResponder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "MicSource.h"
#include "Recorder.h"
#include "scene/Scene.h"

namespace zvsim {

namespace {
constexpr std::int64_t kMs = 1000000;
constexpr std::int64_t kTransmitPeriodNs = 5120000; // 200 samples at 39062.5 Hz
// A loop that falls further behind than this skips ahead instead of bursting.
constexpr std::int64_t kMaxLagNs = 20 * kMs;
// A pause of the loop worth telling.
constexpr std::int64_t kPauseNs = 100 * kMs;
constexpr int kBandScopePackets = 16;
constexpr int kBandScopePairs = 256;
constexpr std::size_t kSideBytes = 34;
// An hour's soak at the slowest pace fits (scripts/soak).
constexpr int kMaxSeconds = 4 * 3600;

// Writes v as a signed 24-bit little-endian sample. The clamp keeps an overdriven value from
// wrapping to the other sign. 0.5 becomes 4194303, stored as FF FF 3F; -1.0 becomes -8388607,
// stored as 01 00 80.
void put24(std::uint8_t* b, double v)
{
    const double c = std::clamp(v, -1.0, 1.0);
    const auto s = static_cast<std::int32_t>(c * 8388607.0);
    b[0] = std::uint8_t(s);
    b[1] = std::uint8_t(s >> 8);
    b[2] = std::uint8_t(s >> 16);
}

// Copies the four bytes in the host's own order; b must already reach to at + 4.
void putFloat(Bytes& b, std::size_t at, float v)
{
    std::memcpy(b.data() + at, &v, 4);
}

// Accepts the text only when all of it is a number. Base 0 lets requests use hex, so "0x800" gives
// 2048, but it also reads "010" as octal 8. A number too large for long comes out saturated and
// still returns true, so ranges are left to the caller.
bool integer(const std::string& text, long& out)
{
    char* end = nullptr;
    out = std::strtol(text.c_str(), &end, 0);
    return !text.empty() && end && *end == '\0';
}

// As integer(), for fractions. strtod also takes "inf" and "nan" and turns an overflow into
// infinity; the finite check refuses all three.
bool real(const std::string& text, double& out)
{
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0' && std::isfinite(out);
}

// The tone may sit anywhere inside the widest stream band.
constexpr double kMaxToneOffsetHz = 156250.0;
constexpr double kMinLevelDbfs = -200.0;

// "reply <hex>": the hex written in place, a capture's answer is megabytes.
void appendReplyLine(std::string& out, const Bytes& reply)
{
    out += "reply ";
    appendHex(out, reply);
    out += '\n';
}
}

namespace {
// The band scope has no rate of its own on the wire: its tone is generated at a rate of one
// sample per second, so a frequency in hertz is a fraction of the sample rate.
class BandScopeTone : public IqSource
{
public:
    BandScopeTone(double cycles, double levelDbfs) : m_scene(1.0, 1)
    {
        m_scene.add(zvscene::SceneSignal::tone(cycles, levelDbfs));
    }
    void fill(double* iq, int pairs) override { m_scene.generate(iq, pairs); }

private:
    zvscene::Scene m_scene;
};
} // namespace

// A ring of the last kKept sends. Once it is full, m_next stands on the oldest entry, which the
// next packet overwrites.
void SentTimes::add(std::uint16_t sequence, std::int64_t sentNs)
{
    m_sent[m_next] = {sequence, sentNs};
    m_next = (m_next + 1) % kKept;
    m_count = std::min(m_count + 1, kKept);
}

// Searches from the newest entry back, so a sequence number that came round again gives its latest
// send time. Adding kKept before subtracting keeps the unsigned index from going below zero: with
// m_next at 0 the search begins at kKept - 1. Returns -1 for a number no longer kept or never
// sent.
std::int64_t SentTimes::sentNs(std::uint16_t sequence) const
{
    for (std::size_t k = 0; k < m_count; ++k) {
        const Sent& s = m_sent[(m_next + kKept - 1 - k) % kKept];
        if (s.sequence == sequence)
            return s.ns;
    }
    return -1;
}

// The type sits in bytes 2 and 3; -1 stands for a datagram that ends before them.
int StreamResponder::codeOf(const Bytes& datagram) const
{
    return datagram.size() >= 4 ? getLe16(datagram, 2) : -1;
}

void StreamResponder::handle(const Incoming& in, Replier&)
{
    const Bytes& b = in.bytes;
    const std::uint16_t type = getLe16(b, 2);
    const bool sized = b.size() == 10 || b.size() == kDatagram;
    // A reply is either the bare 10-byte header or a full datagram. Anything else just raises the
    // malformed count and is not timed, captured or kept.
    if (!sized || (type != kReceive && type != kTransmit)) {
        ++m_counters.malformed;
        return;
    }
    const std::uint16_t sequence = getLe16(b, 6);
    // A transceiver's steady pace gives a receive reply until the packet after next leaves
    // (one frame later with two receivers, two with one), a transmit reply until the next
    // request does. Timed from when the packet left to when the reply reached the socket: a
    // loop of this simulator's that wakes late sends the frames it owes in a burst and reads
    // the replies that came meanwhile only after them, neither of which is the plug-in's doing.
    const std::int64_t arrived = in.arrivalNs > 0 ? in.arrivalNs : Recorder::nowNs();
    const bool receive = type == kReceive;
    ++(receive ? m_counters.rxReplies : m_counters.txReplies);
    const std::int64_t sent = (receive ? m_rxSent : m_txSent).sentNs(sequence);
    // The integer division gives two frame periods for one receiver and one for two: at a period
    // of 5.12 ms that is 10.24 ms or 5.12 ms. The max keeps a receiver count of 0 from dividing by
    // zero.
    const std::int64_t allowed = receive ? m_framePeriodNs * (2 / std::max(1, m_receivers)) : kTransmitPeriodNs;
    // A reply whose number is not among the kept sends counts as late too, since its delay cannot
    // be measured.
    if (sent < 0 || arrived - sent > allowed)
        ++m_counters.late;
    // The audio a receive reply carries back; a transmit reply's size says nothing of it.
    if (receive)
        ++(b.size() == 10 ? m_counters.bare : m_counters.full);
    // Capturing keeps the first replies and stops at its limit, with type -1 taking both kinds;
    // the list below keeps the latest ones instead, dropping from the front.
    if (m_captured.size() < m_captureLimit && (m_captureType < 0 || m_captureType == type))
        m_captured.push_back(b);
    m_replies.push_back(b);
    if (m_replies.size() > kKeptReplies)
        m_replies.pop_front();
}

// Earliest moment at which tick() has work, or -1 when no stream runs. The end time always takes
// part, so the stream is ended on time even when nothing else is armed; negative due times are
// kinds that are switched off.
std::int64_t StreamResponder::nextDueNs() const
{
    if (!m_running)
        return -1;
    std::int64_t due = m_endNs;
    for (std::int64_t t : {m_nextFrameNs, m_nextTxNs, m_nextBandScopeNs, m_nextSensorsNs, m_nextButtonsNs, m_nextScriptNs})
        if (t >= 0)
            due = std::min(due, t);
    return due;
}

// Expects destination, exponent, receivers, transmit flag and end time to be set already. Each
// step of the exponent doubles the rate and halves the frame period, so exponent 3 sends frames
// eight times as often as 0. Sequence numbers, counters and kept replies carry on from an earlier
// stream, while its captured replies and any held packet are dropped.
void StreamResponder::start(std::int64_t nowNs)
{
    const double rate = kBaseRate * double(1 << m_exponent);
    m_framePeriodNs = std::int64_t(double(kPairs) / rate * 1e9);
    m_scenes.start(rate, m_receivers);
    clearCaptured();
    // The microphone is generated at the base rate whatever the exponent is, because transmit
    // requests have one fixed period.
    if (m_mic.scene)
        m_microphone = std::make_unique<RfScene>(kBaseRate, 7);
    else
        m_microphone = std::make_unique<MicSource>(kBaseRate, m_mic.tonesHz, m_mic.levelDbfs);
    // The band scope looks at receiver 0's band through a generator of its own: drawing its
    // frames from the receiver's would cut pieces out of the receiver's IQ stream.
    if (m_bandScopeTone)
        m_bandScope = std::make_unique<BandScopeTone>(m_bandScopeCycles, m_bandScopeLevelDbfs);
    else
        m_bandScope = std::make_unique<RfScene>(rate, 0);
    // One scratch buffer serves all senders, two doubles to a pair. It must fit the largest user:
    // the band scope's 256 pairs alone need 512 values.
    m_samples.assign(2 * std::max(kPairs, kBandScopePairs), 0.0);
    // Whatever is enabled is due at once, and -1 marks a kind that is off. A button script waits
    // one pace before its first word.
    m_nextFrameNs = nowNs;
    m_nextTxNs = m_transmit ? nowNs : -1;
    m_nextBandScopeNs = m_bandScopeMs > 0 ? nowNs : -1;
    m_nextSensorsNs = m_sensorsMs > 0 ? nowNs : -1;
    m_nextButtonsNs = m_buttonsMs > 0 ? nowNs : -1;
    m_nextScriptNs = m_buttonScript.empty() ? -1 : nowNs + std::int64_t(m_buttonScriptMs) * kMs;
    m_held.clear();
    // 0 means no tick yet, so the time before the first tick is not taken for a pause.
    m_tickNs = 0;
    m_running = true;
}

void StreamResponder::tick(std::int64_t nowNs, Sender& out)
{
    if (!m_running)
        return;
    // Checked before any sending, so a tick at or after the end time sends nothing, even if
    // packets were still owed.
    if (nowNs >= m_endNs) {
        m_running = false;
        return;
    }
    // Every tick sends what has come due; a loop that was not run sent nothing meanwhile.
    if (m_tickNs > 0 && nowNs - m_tickNs >= kPauseNs) {
        // Last tick at 1000 ms and this one at 1130 ms: the pause is 130 ms long, ends at 1130 and
        // is kept as the pair 1000, 1130.
        ++m_counters.pauses;
        m_counters.lastPauseMs = std::uint64_t((nowNs - m_tickNs) / kMs);
        m_counters.lastPauseEndMs = std::uint64_t(nowNs / kMs);
        m_pauses.push_back({ std::uint64_t(m_tickNs / kMs), std::uint64_t(nowNs / kMs) });
        if (m_pauses.size() > kKeptPauses)
            m_pauses.pop_front();
    }
    // Has to be set before the sends below, which note it as the time their packets left.
    m_tickNs = nowNs;
    // Sends one kind of packet for each period that has passed and moves its due time on by whole
    // periods, so the pace does not drift with late ticks. With a 5 ms period and a due time of
    // 100 ms, a tick at 112 sends three (100, 105, 110). A tick at 130 is over the 20 ms lag: six
    // periods are added to skipped, the due time becomes 130 and one is sent.
    const auto due = [&](std::int64_t& next, std::int64_t period, auto&& send) {
        if (next < 0)
            return;
        if (nowNs - next > kMaxLagNs) {
            const std::int64_t missed = (nowNs - next) / period;
            m_counters.skipped += std::uint64_t(missed);
            next += missed * period;
        }
        while (next <= nowNs) {
            send();
            next += period;
        }
    };
    due(m_nextFrameNs, m_framePeriodNs, [&] { sendFrame(out); });
    due(m_nextTxNs, kTransmitPeriodNs, [&] { sendTransmit(out); });
    due(m_nextBandScopeNs, std::int64_t(m_bandScopeMs) * kMs, [&] { sendBandScope(out); });
    due(m_nextSensorsNs, std::int64_t(m_sensorsMs) * kMs, [&] { sendSensors(out); });
    due(m_nextButtonsNs, std::int64_t(m_buttonsMs) * kMs, [&] { sendButtons(out); });
    // The script does not skip: words that are overdue go out one after another in their order. A
    // due time of 0 or more implies that the script still has a word, which front() relies on.
    while (m_nextScriptNs >= 0 && m_nextScriptNs <= nowNs) {
        sendButtons(out, m_buttonScript.front());
        m_buttonScript.pop_front();
        m_nextScriptNs = m_buttonScript.empty() ? -1 : m_nextScriptNs + std::int64_t(m_buttonScriptMs) * kMs;
    }
}

// Moves the last tick up to now, so that a silence that was asked for is not counted as a pause by
// the next tick. Before the first tick the 0 is left alone.
void StreamResponder::hush(std::int64_t nowNs)
{
    if (m_running && m_tickNs > 0)
        m_tickNs = nowNs;
}

// Ten header bytes, little-endian, then length zeroed payload bytes. Bytes 8 and 9 stay 0 for the
// sender to fill in. The side packets pass length 0 and grow the buffer afterwards, so their
// length field remains 0.
Bytes StreamResponder::header(std::uint16_t type, std::uint16_t length, std::uint16_t sequence) const
{
    Bytes b(10 + length, 0);
    putLe16(b, 0, 0x55AA);
    putLe16(b, 2, type);
    putLe16(b, 4, length);
    putLe16(b, 6, sequence);
    return b;
}

void StreamResponder::send(Sender& out, const Bytes& bytes, bool foreign)
{
    out.sendTo(bytes, m_to, m_toPort, foreign);
}

// Each receiver's packet takes a sequence number of its own: with two receivers, numbers 8 and 9
// form one frame and 10 opens the next.
void StreamResponder::sendFrame(Sender& out)
{
    for (int r = 0; r < m_receivers; ++r)
        sendReceive(out, r, m_receivers);
}

void StreamResponder::sendReceive(Sender& out, int receiver, int receivers)
{
    // Packets are counted only while faults are on. With a setting of 10, the 10th, 20th and 30th
    // packets are faulty, each taking the next fault of the list in turn; FaultCount stands for
    // none.
    const bool faulty = m_faultEvery > 0 && ++m_rxCount % std::uint64_t(m_faultEvery) == 0;
    const Fault fault = faulty ? Fault(m_nextFault++ % FaultCount) : FaultCount;
    if (faulty)
        ++m_counters.faults;
    // Leaves a gap of 20 numbers, as if that many packets were lost: 100 becomes 120. The packet
    // itself then goes out normally.
    if (fault == Jump)
        m_rxSequence = std::uint16_t(m_rxSequence + 20);

    // Noted ahead of the fault switch, so packets that are dropped or held back have a send time
    // as well.
    m_rxSent.add(m_rxSequence, m_tickNs);
    Bytes b = header(kReceive, kPairs * 6, m_rxSequence++);
    b[8] = std::uint8_t(receivers);
    b[9] = std::uint8_t(receiver);
    // Samples are drawn even for a packet that is about to be dropped, so the signal moves on and
    // the loss leaves a real gap in it. Without a device the receiver is taken to be at 0 Hz.
    m_scenes.fill(receiver, m_device ? m_device->rxFrequencyHz(receiver) : 0.0, m_samples.data(), kPairs);
    for (int i = 0; i < 2 * kPairs; ++i)
        put24(b.data() + 10 + 3 * i, m_samples[std::size_t(i)]);

    // Cases that break put an extra or damaged datagram in front of the good packet, which is
    // still sent, summed and counted once below. Cases that return send no good packet here, so
    // they leave rxSent and the checksums untouched.
    switch (fault) {
    case Drop:
        return;
    case Reorder:
        m_held = b;
        return;
    case Repeat:
        send(out, b);
        break;
    case Oversize: {
        Bytes big = b;
        big.resize(kDatagram + 200, 0);
        send(out, big);
        break;
    }
    case Short:
        send(out, Bytes(b.begin(), b.begin() + 8));
        send(out, Bytes(b.begin(), b.begin() + 600));
        break;
    case BadIndex: {
        Bytes bad = b;
        bad[9] = 2;
        send(out, bad);
        break;
    }
    case Foreign:
        send(out, b, true);
        return;
    default:
        break;
    }
    send(out, b);
    keepSum(b);
    ++m_counters.rxSent;
    // The held packet follows the next good one, which swaps their order: with 7 held back, the
    // wire carries 8 and then 7. It is counted and summed here, when it really leaves.
    if (!m_held.empty() && fault != Reorder) {
        send(out, m_held);
        keepSum(m_held);
        ++m_counters.rxSent;
        m_held.clear();
    }
}

// Remembers a checksum of the payload behind the 10-byte header, with the packet's sequence and
// receiver. Entries are added in time order, so expired ones are all at the front. m_sumsRemoved
// counts those taken away, which gives each entry a lasting number: the front one is number
// m_sumsRemoved.
void StreamResponder::keepSum(const Bytes& b)
{
    const std::int64_t now = Recorder::nowNs();
    m_sums.push_back(PayloadSum{now, getLe16(b, 6), b[9], payloadSum(b.data() + 10, b.size() - 10)});
    const std::int64_t oldest = now - std::int64_t(kSumSeconds) * 1000 * kMs;
    while (!m_sums.empty() && m_sums.front().sentNs < oldest) {
        m_sums.pop_front();
        ++m_sumsRemoved;
    }
}

// Does nothing without a running stream. Repeating the present direction renumbers nothing, though
// the next packet becomes due at once. The send times are cleared along with the numbering;
// otherwise a number not yet used again would be matched to its send from the earlier spell.
void StreamResponder::transmitFromCommand(bool transmit)
{
    if (!m_running)
        return;
    const std::int64_t now = Recorder::nowNs();
    // Each switch numbers the packets of the new direction from 0 again, as the plug-in expects
    // when it resets its sequence state with the switch.
    const bool receiving = m_nextFrameNs >= 0;
    if (transmit && receiving) {
        m_txSequence = 0;
        m_txSent.clear();
    }
    if (!transmit && !receiving) {
        m_rxSequence = 0;
        m_rxSent.clear();
    }
    // The transceiver keys up: its receivers fall silent and it asks for transmit IQ instead.
    m_nextFrameNs = transmit ? -1 : now;
    // A stream started with transmit on asks for transmit IQ during reception as well, so
    // switching back to receive leaves those requests running.
    m_nextTxNs = transmit || m_transmit ? now : -1;
}

void StreamResponder::sendTransmit(Sender& out)
{
    m_txSent.add(m_txSequence, m_tickNs);
    Bytes b = header(kTransmit, kPairs * 6, m_txSequence++);
    // ALC reading sweeps slowly over its range.
    putLe16(b, 8, std::uint16_t(std::int16_t((m_txSequence * 37) % 32768)));
    m_microphone->fill(m_samples.data(), kPairs);
    // Both halves of a pair carry the same sample, the first of the two generated: the microphone
    // is a single channel.
    for (int i = 0; i < kPairs; ++i) {
        put24(b.data() + 10 + 6 * i, m_samples[std::size_t(2 * i)]);
        put24(b.data() + 13 + 6 * i, m_samples[std::size_t(2 * i)]);
    }
    send(out, b);
    ++m_counters.txSent;
}

// The sequence field holds the packet's place in the frame, 0 to 15, and not a running number. All
// sixteen leave in one go, and sideSent rises by 16.
void StreamResponder::sendBandScope(Sender& out)
{
    for (int s = 0; s < kBandScopePackets; ++s) {
        Bytes b = header(kBandScope, kBandScopePairs * 4, std::uint16_t(s));
        // Every pair of the frame its own sample: sixteen packets make 4096 samples in a row.
        m_bandScope->fill(m_samples.data(), kBandScopePairs);
        for (int i = 0; i < kBandScopePairs; ++i) {
            const double re = std::clamp(m_samples[std::size_t(2 * i)], -1.0, 1.0);
            const double im = std::clamp(m_samples[std::size_t(2 * i + 1)], -1.0, 1.0);
            putLe16(b, 10 + 4 * std::size_t(i), std::uint16_t(std::int16_t(re * 32767)));
            putLe16(b, 12 + 4 * std::size_t(i), std::uint16_t(std::int16_t(im * 32767)));
        }
        send(out, b);
        ++m_counters.sideSent;
    }
}

void StreamResponder::sendSensors(Sender& out)
{
    Bytes b = header(kSensors, 0, m_sensorSequence++);
    b.resize(kSideBytes, 0);
    putLe16(b, 14, 25);  // 2.5 A
    putLe16(b, 16, 138); // 13.8 V
    putFloat(b, 18, 36.5f);
    putFloat(b, 22, m_transmit ? 5.0f : 0.0f);
    // Values from a "stream sensors" request replace the built-in ones here until "off" or
    // "reset". "stream sensors 155 17" puts 1.7 at byte 26 and 15.5 at byte 30.
    putFloat(b, 26, m_sensorsSet ? m_sensorSwr : 1.2f);
    putFloat(b, 30, m_sensorsSet ? m_sensorPower : (m_transmit ? 10.0f : 0.0f));
    send(out, b);
    ++m_counters.sideSent;
}

void StreamResponder::sendButtons(Sender& out, std::uint32_t word)
{
    Bytes b = header(kButtons, 0, m_buttonSequence++);
    b.resize(kSideBytes, 0);
    // The flag is taken from the device at each send and added to the caller's bits, so scripted
    // words carry it too: word 0x1 goes out as 0x801 while it is set.
    constexpr std::uint32_t kTunerFlag = 1u << 11;
    if (m_device && m_device->controllers().tunerFlag())
        word |= kTunerFlag;
    putLe32(b, 18, word);
    send(out, b);
    ++m_counters.sideSent;
}

// Transmit flag and running time come from the last "stream auto" request, as the command does not
// carry them. start() has to come last, since it reads the members set above.
void StreamResponder::startFromCommand(const std::string& address, std::uint16_t port, int exponent, int receivers)
{
    m_to = address;
    m_toPort = port;
    m_exponent = exponent;
    m_receivers = receivers;
    m_transmit = m_autoTransmit;
    const std::int64_t now = Recorder::nowNs();
    m_endNs = now + std::int64_t(m_autoSeconds) * 1000 * kMs;
    start(now);
}

// False means that the request belongs to someone else; once it is recognised the result is true,
// even when the answer is an error. Data lines come first and a closing "ok" ends them. The scenes
// are asked first because their requests need not begin with "stream".
bool StreamResponder::control(const std::vector<std::string>& w, std::string& answer)
{
    if (m_scenes.control(w, answer))
        return true;
    if (w.empty() || w[0] != "stream")
        return false;
    const auto ok = [&](const std::string& data = {}) {
        answer = data + "ok\n";
        return true;
    };
    const auto err = [&](const std::string& why) {
        answer = "err " + why + "\n";
        return true;
    };
    long v[6] = {};
    if (w.size() == 8 && w[1] == "start") {
        for (int i = 0; i < 5; ++i)
            if (!integer(w[std::size_t(3 + i)], v[i]))
                return err("bad number");
        // After the address come port, exponent, receivers, transmit flag and seconds. Nothing is
        // stored until all five have passed, so a refused start leaves a running stream as it was.
        if (v[0] < 1 || v[0] > 65535 || v[1] < 0 || v[1] > 3 || v[2] < 1 || v[2] > 2 || v[4] < 1 || v[4] > kMaxSeconds)
            return err("out of range");
        m_to = w[2];
        m_toPort = std::uint16_t(v[0]);
        m_exponent = int(v[1]);
        m_receivers = int(v[2]);
        m_transmit = v[3] != 0;
        const std::int64_t now = Recorder::nowNs();
        m_endNs = now + v[4] * 1000 * kMs;
        start(now);
        return ok();
    }
    if (w.size() == 5 && w[1] == "side") {
        for (int i = 0; i < 3; ++i)
            if (!integer(w[std::size_t(2 + i)], v[i]) || v[i] < 0 || v[i] > 60000)
                return err("bad period");
        m_bandScopeMs = int(v[0]);
        m_sensorsMs = int(v[1]);
        m_buttonsMs = int(v[2]);
        return ok();
    }
    if (w.size() == 4 && w[1] == "auto") {
        if (!integer(w[2], v[0]) || !integer(w[3], v[1]) || v[0] < 0 || v[0] > 1 || v[1] < 1 || v[1] > kMaxSeconds)
            return err("stream auto <transmit 0|1> <seconds 1.." + std::to_string(kMaxSeconds) + ">");
        m_autoTransmit = v[0] != 0;
        m_autoSeconds = int(v[1]);
        return ok();
    }
    if (w.size() == 3 && w[1] == "faults") {
        if (!integer(w[2], v[0]) || v[0] < 0)
            return err("bad count");
        m_faultEvery = int(v[0]);
        // Counting starts afresh, so the next fault is a full interval away; the place in the list
        // of faults is kept. A count of 0 turns faults off.
        m_rxCount = 0;
        return ok();
    }
    if (w.size() >= 2 && w[1] == "tone")
        return controlTone(w, answer);
    if (w.size() >= 2 && w[1] == "mic")
        return controlMic(w, answer);
    if (w.size() >= 2 && w[1] == "capture")
        return controlCapture(w, answer);
    if (w.size() >= 2 && w[1] == "buttons")
        return controlButtons(w, answer);
    if (w.size() >= 2 && w[1] == "bandscope")
        return controlBandScope(w, answer);
    if (w.size() == 2 && w[1] == "stop") {
        m_running = false;
        return ok();
    }
    if (w.size() == 2 && w[1] == "stats")
        return ok(m_counters.format() + "\n");
    if (w.size() == 2 && w[1] == "pauses") {
        std::string lines;
        for (const StreamPause& p : m_pauses)
            lines += "pause " + std::to_string(p.fromMs) + ' ' + std::to_string(p.toMs) + '\n';
        return ok(lines);
    }
    if (w.size() == 2 && w[1] == "sequences")
        return ok("sequences " + std::to_string(m_rxSequence) + ' ' + std::to_string(m_txSequence) + "\n");
    if (w.size() == 3 && w[1] == "sensors" && w[2] == "off") {
        m_sensorsSet = false;
        return ok();
    }
    if (w.size() == 4 && w[1] == "sensors") {
        if (!integer(w[2], v[0]) || !integer(w[3], v[1]) || v[0] < 0 || v[0] > 100000 || v[1] < 0 || v[1] > 1000)
            return err("stream sensors <peak power 0.1 W> <SWR x 10> | stream sensors off");
        m_sensorsSet = true;
        m_sensorPower = float(v[0]) / 10.0f;
        m_sensorSwr = float(v[1]) / 10.0f;
        return ok();
    }
    if (w.size() == 2 && w[1] == "reset") {
        m_sensorsSet = false;
        m_counters = StreamCounters{};
        m_pauses.clear();
        m_replies.clear();
        clearCaptured();
        // Counting the cleared sums as removed keeps later entries from reusing their numbers. A
        // stream that is running goes on, with its sequence numbers unchanged.
        m_sumsRemoved += m_sums.size();
        m_sums.clear();
        m_buttonScript.clear();
        m_nextScriptNs = -1;
        return ok();
    }
    if (w.size() == 2 && w[1] == "replies") {
        std::string lines;
        for (const Bytes& r : m_replies)
            appendReplyLine(lines, r);
        return ok(lines);
    }
    return err("unknown stream request");
}

bool StreamResponder::controlTone(const std::vector<std::string>& w, std::string& answer)
{
    long receiver = 0;
    if (w.size() < 4 || !integer(w[2], receiver) || receiver < 0 || receiver >= kMaxReceivers) {
        answer = "err stream tone <receiver 0|1> <offset Hz> <level dBFS> [<noise dBFS>] | off\n";
        return true;
    }
    if (w.size() == 4 && w[3] == "off") {
        m_scenes.clear(int(receiver));
        answer = "ok\n";
        return true;
    }
    double offsetHz = 0.0;
    double levelDbfs = 0.0;
    double noiseDbfs = SceneSet::kNoNoise;
    if ((w.size() != 5 && w.size() != 6) || !real(w[3], offsetHz) || !real(w[4], levelDbfs)
        || (w.size() == 6 && !real(w[5], noiseDbfs))) {
        answer = "err bad number\n";
        return true;
    }
    // The noise has no lower bound here, and without a sixth word it stays at kNoNoise.
    if (std::fabs(offsetHz) > kMaxToneOffsetHz || levelDbfs > 0.0 || levelDbfs < kMinLevelDbfs || noiseDbfs > 0.0) {
        answer = "err out of range\n";
        return true;
    }
    m_scenes.setTone(int(receiver), offsetHz, levelDbfs, noiseDbfs);
    answer = "ok\n";
    return true;
}

bool StreamResponder::controlBandScope(const std::vector<std::string>& w, std::string& answer)
{
    answer = "ok\n";
    if (w.size() == 3 && w[2] == "band") {
        m_bandScopeTone = false;
        return true;
    }
    double cycles = 0.0;
    double levelDbfs = 0.0;
    if (w.size() != 5 || w[2] != "tone" || !real(w[3], cycles) || !real(w[4], levelDbfs)) {
        answer = "err stream bandscope tone <cycles per sample> <dBFS> | band\n";
        return true;
    }
    // Half a cycle per sample is the most that samples can show; 0.6 would look the same as -0.4.
    // A tone of 0.25 repeats every four samples, 1024 times in a frame of 4096. The generator is
    // built in start(), so a change shows from the next start on.
    if (std::fabs(cycles) > 0.5 || levelDbfs > 0.0 || levelDbfs < kMinLevelDbfs) {
        answer = "err out of range\n";
        return true;
    }
    m_bandScopeTone = true;
    m_bandScopeCycles = cycles;
    m_bandScopeLevelDbfs = levelDbfs;
    return true;
}

bool StreamResponder::controlMic(const std::vector<std::string>& w, std::string& answer)
{
    answer = "ok\n";
    MicSetting next;
    if (w.size() == 3 && w[2] == "scene") {
        m_mic = next;
        return true;
    }
    next.scene = false;
    if (w.size() == 3 && w[2] == "silence") {
        m_mic = next;
        return true;
    }
    // The number of tones also places the words: one has its level in w[4], two have theirs in
    // w[5]. The new setting is built aside and replaces m_mic only when all of it is valid;
    // start() then picks it up.
    const std::size_t tones = w.size() == 5 && w[2] == "tone" ? 1 : w.size() == 6 && w[2] == "tones" ? 2 : 0;
    if (tones == 0) {
        answer = "err stream mic scene | silence | tone <Hz> <dBFS> | tones <Hz> <Hz> <dBFS>\n";
        return true;
    }
    for (std::size_t t = 0; t < tones; ++t) {
        double hz = 0.0;
        if (!real(w[3 + t], hz) || hz < 0.0 || hz >= kBaseRate / 2.0) {
            answer = "err tone frequency outside 0 Hz up to half the rate\n";
            return true;
        }
        next.tonesHz.push_back(hz);
    }
    if (!real(w[3 + tones], next.levelDbfs) || next.levelDbfs > 0.0 || next.levelDbfs < kMinLevelDbfs) {
        answer = "err level out of range\n";
        return true;
    }
    m_mic = next;
    return true;
}

bool StreamResponder::controlCapture(const std::vector<std::string>& w, std::string& answer)
{
    long limit = 0;
    int type = -1;
    if (w.size() == 4 && (w[3] == "receive" || w[3] == "transmit"))
        type = w[3] == "receive" ? kReceive : kTransmit;
    // The size test comes first, so w[2] is not read when it is missing. A new limit keeps what
    // was already captured; 0 just stops further capturing.
    if ((w.size() != 3 && type < 0) || !integer(w[2], limit) || limit < 0
        || std::size_t(limit) > kMaxCaptured) {
        answer = "err stream capture <0.." + std::to_string(kMaxCaptured) + "> [receive|transmit]\n";
        return true;
    }
    m_captureLimit = std::size_t(limit);
    m_captureType = type;
    answer = "ok\n";
    return true;
}

// Captured replies are numbered across captures: after 300 are cleared, the next one is number
// 300, so an answer still being read cannot mistake new replies for old.
void StreamResponder::clearCaptured()
{
    m_capturedRemoved += m_captured.size();
    m_captured.clear();
}

// An empty result means the request is not one of those answered in slices.
AnswerSlices StreamResponder::controlInSlices(const std::vector<std::string>& w)
{
    if (w.size() < 2 || w[0] != "stream")
        return {};
    long v[2] = {};
    if (w[1] == "captured") {
        if (w.size() == 2)
            return wholeAnswer("count " + std::to_string(m_captured.size()) + "\nok\n");
        if (w.size() != 4 || !integer(w[2], v[0]) || !integer(w[3], v[1]) || v[0] < 0 || v[1] < 0)
            return wholeAnswer("err stream captured [<first> <count>]\n");
        // first and count are in the present capture; a start that begins another one while
        // the answer is read drops what it had still to send.
        const std::uint64_t first = m_capturedRemoved + std::min(std::size_t(v[0]), m_captured.size());
        // With 300 removed and 50 captured, "stream captured 10 20" covers numbers 310 to 329. A
        // first of 60 is cut to 350, which gives an empty range.
        const std::uint64_t end
            = std::min(m_capturedRemoved + m_captured.size(), first + std::uint64_t(v[1]));
        return numberedAnswer(first, end, "the capture",
            [this](std::uint64_t& next, std::uint64_t to, std::string& out, std::size_t budget) {
                return appendNumbered(m_captured, m_capturedRemoved, next, to, out, budget, appendReplyLine);
            });
    }
    if (w[1] == "sums") {
        long receiver = 0;
        if (w.size() != 3 || !integer(w[2], receiver) || receiver < 0 || receiver >= kMaxReceivers)
            return wholeAnswer("err stream sums <receiver 0|1>\n");
        // The numbered range covers both receivers, and entries of the other one add no text. The
        // longest line has 27 characters, well within the buffer.
        const auto line = [receiver](std::string& out, const PayloadSum& p) {
            if (p.receiver != receiver)
                return;
            char text[48];
            const int n = std::snprintf(text, sizeof text, "sum %u %016llx\n", unsigned(p.sequence),
                static_cast<unsigned long long>(p.sum));
            out.append(text, std::size_t(n));
        };
        return numberedAnswer(m_sumsRemoved, m_sumsRemoved + m_sums.size(), "the sums",
            [this, line](std::uint64_t& next, std::uint64_t to, std::string& out, std::size_t budget) {
                return appendNumbered(m_sums, m_sumsRemoved, next, to, out, budget, line);
            });
    }
    return {};
}

bool StreamResponder::controlButtons(const std::vector<std::string>& w, std::string& answer)
{
    if (w.size() == 3 && w[2] == "off") {
        m_buttonScript.clear();
        m_nextScriptNs = -1;
        answer = "ok\n";
        return true;
    }
    long pace = 0;
    if (w.size() < 4 || !integer(w[2], pace) || pace < 1 || pace > 60000) {
        answer = "err stream buttons <pace ms 1..60000> <word> [<word> ...] | stream buttons off\n";
        return true;
    }
    // Words are gathered aside, so a bad one leaves the present script in place.
    std::deque<std::uint32_t> words;
    for (std::size_t k = 3; k < w.size(); ++k) {
        long v = 0;
        if (!integer(w[k], v) || v < 0 || v > long(0xFFFFFFFFu)) {
            answer = "err bad word " + w[k] + "\n";
            return true;
        }
        words.push_back(std::uint32_t(v));
    }
    m_buttonScript = std::move(words);
    m_buttonScriptMs = int(pace);
    // With a pace of 50 ms, three words leave about 50, 100 and 150 ms from now. Without a running
    // stream the script waits, and start() arms it.
    m_nextScriptNs = m_running ? Recorder::nowNs() + pace * kMs : -1;
    answer = "ok\n";
    return true;
}

} // namespace zvsim
