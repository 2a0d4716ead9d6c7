/*
 * Drives the simulator over one file descriptor with text requests, a line each, so that a program
 * can set up faults, signals and device state and read back what happened. request sends the line
 * and gathers answer lines through readLine until ok or err; the methods after it build such lines
 * and decode what comes back. m_buffer carries bytes past the current line over to the next
 * readLine, so requests on a channel must follow one another. When request returns false, the
 * reason is in m_error.
 */
#include "SimControl.h"

#include <cstdio>

#include "CommandResponder.h"
#include "ControlWait.h"
#include "SceneText.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <poll.h>
#include <sstream>
#include <unistd.h>

namespace zvsim {

namespace {
constexpr int kAnswerTimeoutMs = 10000;

// A negative code turns into the wildcard word any, so dropFirst(-1, 2) sends drop any 2.
std::string codeText(int code)
{
    return code < 0 ? std::string("any") : std::to_string(code);
}

// Ends in a blank because callers append their verb directly, as in impair in off.
std::string linkText(SimControl::Link d)
{
    return d == SimControl::Link::In ? "impair in " : "impair out ";
}
}

// The variable is expected to hold the number of an open descriptor. Unset, empty, negative or
// with trailing text such as 5x, it yields null, so the caller must test the result.
std::unique_ptr<SimControl> SimControl::fromEnvironment()
{
    const char* text = std::getenv(kEnvironment);
    if (!text || !*text)
        return nullptr;
    char* end = nullptr;
    const long fd = std::strtol(text, &end, 10);
    if (!end || *end || fd < 0)
        return nullptr;
    return std::make_unique<SimControl>(static_cast<int>(fd));
}

// Returns one line without its newline. A read may bring several lines or part of one: complete
// ones are served from m_buffer without touching the descriptor, and a partial one waits there for
// more bytes.
bool SimControl::readLine(std::string& line)
{
    for (;;) {
        const std::size_t nl = m_buffer.find('\n');
        if (nl != std::string::npos) {
            line = m_buffer.substr(0, nl);
            m_buffer.erase(0, nl + 1);
            return true;
        }
        // A signal that ends the poll early is no verdict on the simulator: wait out the rest.
        pollfd p{m_fd, POLLIN, 0};
        // The limit applies to a wait for more bytes, not to the whole answer: it is set anew
        // after a read that did not complete a line. The steady clock keeps it independent of
        // changes to the wall clock.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
        int ready = 0;
        do {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // After an interruption poll gets what is left of the time. The clamp to 0 matters
            // once the deadline has passed, because a negative timeout would make poll wait
            // without limit.
            ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
        } while (ready < 0 && errno == EINTR);
        if (ready <= 0) {
            m_error = "no answer from the simulator";
            return false;
        }
        char chunk[65536];
        const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_error = "control channel closed";
            return false;
        }
        m_buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

// Data lines come before the closing line, so lines may already hold some when an err or a failure
// follows; use them when the result is true. lines may be null, and it is added to rather than
// cleared.
bool SimControl::request(const std::string& line, std::vector<std::string>* lines)
{
    const ControlWait counted;
    const std::string out = line + '\n';
    std::size_t off = 0;
    // write may take part of the line, so off moves on by what was accepted: 10 of 25 bytes leave
    // 15 for the next round.
    while (off < out.size()) {
        const ssize_t w = ::write(m_fd, out.data() + off, out.size() - off);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            m_error = "cannot write to the control channel";
            return false;
        }
        off += static_cast<std::size_t>(w);
    }
    for (std::string answer; readLine(answer);) {
        if (answer == "ok")
            return true;
        // A prefix match, since the reason follows on the same line. The whole line becomes
        // m_error, and a data line must not start with err.
        if (answer.rfind("err", 0) == 0) {
            m_error = answer;
            return false;
        }
        if (lines)
            lines->push_back(answer);
    }
    return false;
}

bool SimControl::delayFirst(int code, int count, int ms)
{
    return request("late " + codeText(code) + ' ' + std::to_string(count) + ' ' + std::to_string(ms));
}

bool SimControl::dropFirst(int code, int count)
{
    return request("drop " + codeText(code) + ' ' + std::to_string(count));
}

bool SimControl::dropWord(int code, std::uint32_t word, int count)
{
    return request("drop-word " + codeText(code) + ' ' + std::to_string(word) + ' ' + std::to_string(count));
}

bool SimControl::setShortReply(int code, int size)
{
    return request("short " + codeText(code) + ' ' + std::to_string(size));
}

bool SimControl::setDelayMs(int ms)
{
    return request("delay " + std::to_string(ms));
}

bool SimControl::setReplyFromOtherPort(bool on)
{
    return request(std::string("other-port ") + (on ? "1" : "0"));
}

bool SimControl::setReplyFromSecondAddress(bool on)
{
    return request(std::string("second-address ") + (on ? "1" : "0"));
}

bool SimControl::streamSums(int receiver, std::vector<PayloadSum>& out)
{
    // request makes a ControlWait of its own within this one's lifetime, so instances must be able
    // to nest.
    const ControlWait counted;
    std::vector<std::string> lines;
    if (!request("stream sums " + std::to_string(receiver), &lines))
        return false;
    out.clear();
    for (const std::string& line : lines) {
        unsigned sequence = 0;
        unsigned long long sum = 0;
        // The sequence is decimal and the sum hexadecimal: sum 7 1f gives 7 and 31. A line that
        // does not fit ends the call with the earlier entries still in out.
        if (std::sscanf(line.c_str(), "sum %u %llx", &sequence, &sum) != 2)
            return false;
        out.push_back(PayloadSum{std::uint16_t(sequence), std::uint64_t(sum)});
    }
    return true;
}

bool SimControl::streamSequences(StreamSequences& out)
{
    std::vector<std::string> lines;
    unsigned receive = 0;
    unsigned transmit = 0;
    char end = 0;
    // The extra %c catches trailing text: sequences 5 9 converts two values, sequences 5 9x three
    // and is refused. Both numbers must fit 16 bits before they are narrowed, and out changes on
    // success alone.
    if (!request("stream sequences", &lines) || lines.size() != 1
        || std::sscanf(lines.front().c_str(), "sequences %u %u%c", &receive, &transmit, &end) != 2 || receive > 0xFFFF
        || transmit > 0xFFFF)
        return false;
    out = StreamSequences{std::uint16_t(receive), std::uint16_t(transmit)};
    return true;
}

bool SimControl::setDoubleReply(bool on)
{
    return request(std::string("double ") + (on ? "1" : "0"));
}

bool SimControl::impair(Link direction, const ImpairmentSettings& settings)
{
    return request(linkText(direction) + formatImpairment(settings));
}

bool SimControl::impairOff(Link direction)
{
    return request(linkText(direction) + "off");
}

bool SimControl::silence(Link direction, int ms, const std::string& protocol)
{
    return request(linkText(direction) + "silence " + std::to_string(ms) + (protocol.empty() ? "" : " " + protocol));
}

// Expects a single line and parses it. A false result caused by the line count or the parser
// leaves m_error as it was, so its text may belong to an earlier request.
bool SimControl::impairmentCounts(Link direction, ImpairmentCounts& out, const std::string& protocol)
{
    std::vector<std::string> lines;
    return request(linkText(direction) + "stats" + (protocol.empty() ? "" : " " + protocol), &lines) && lines.size() == 1 && ImpairmentCounts::parse(lines[0], out);
}

bool SimControl::setVersions(int major, int minor)
{
    return request("version " + std::to_string(major) + ' ' + std::to_string(minor));
}

bool SimControl::setVersionsFor(int major, int minor, int count)
{
    return request("version " + std::to_string(major) + ' ' + std::to_string(minor) + ' ' + std::to_string(count));
}

bool SimControl::setModelCode(std::uint32_t code)
{
    return request("model " + std::to_string(code));
}

// The block travels as decimal words known by their position alone, so their order is part of the
// protocol. It differs between the two blocks: pcb comes last here but before serial in
// setAtuBlock.
bool SimControl::setPaBlock(int id, int flags, int version, int byte3, int pcb)
{
    return request("pa " + std::to_string(id) + ' ' + std::to_string(flags) + ' ' + std::to_string(version) + ' '
        + std::to_string(byte3) + ' ' + std::to_string(pcb));
}

bool SimControl::setAtuBlock(int id, int flags, int version, int pcb, std::uint32_t serial)
{
    return request("atu " + std::to_string(id) + ' ' + std::to_string(flags) + ' ' + std::to_string(version) + ' '
        + std::to_string(pcb) + ' ' + std::to_string(serial));
}

bool SimControl::streamAuto(bool transmit, int seconds)
{
    return request(std::string("stream auto ") + (transmit ? "1 " : "0 ") + std::to_string(seconds));
}

bool SimControl::setSerial(std::uint32_t serial)
{
    return request("serial " + std::to_string(serial));
}

bool SimControl::addDiscoveryUnit(std::uint32_t serial, std::uint16_t model, const std::string& announcedAddress,
    std::uint16_t port, std::uint16_t status, int size)
{
    return request("discovery add " + std::to_string(serial) + ' ' + std::to_string(model) + ' ' + announcedAddress
        + ' ' + std::to_string(port) + ' ' + std::to_string(status) + ' ' + std::to_string(size));
}

bool SimControl::setBootMode(bool boot)
{
    return request(std::string("mode ") + (boot ? "boot" : "app"));
}

// false also covers a failed request, so it does not prove that the application is running. The
// test looks at the start of the line; flashCheck finds its field further along in the same
// answer.
bool SimControl::bootMode()
{
    std::vector<std::string> lines;
    return request("state", &lines) && !lines.empty() && lines.front().rfind("state mode boot", 0) == 0;
}

bool SimControl::failErases(int count)
{
    return request("boot-erase-fail " + std::to_string(count));
}

bool SimControl::rejectBlock(int index, int count)
{
    return request("boot-reject " + std::to_string(index) + ' ' + std::to_string(count));
}

bool SimControl::setNeverEntersBootLoader(bool on)
{
    return request(std::string("boot-never ") + (on ? "1" : "0"));
}

Bytes SimControl::flash(std::size_t offset, std::size_t length)
{
    const ControlWait counted;
    std::vector<std::string> lines;
    Bytes out;
    if (!request("flash " + std::to_string(offset) + ' ' + std::to_string(length), &lines) || lines.size() != 1
        || lines[0].rfind("flash ", 0) != 0)
        return out;
    // 6 skips the word flash and its blank. Empty bytes stand for failure, and {} is returned
    // instead of out so that a half-decoded image cannot get through.
    if (!fromHex(lines[0], 6, out))
        return {};
    return out;
}

std::string SimControl::controllerVerdict(bool pa)
{
    std::vector<std::string> lines;
    if (!controller(std::string(pa ? "pa" : "atu") + " verdict", &lines) || lines.size() != 1)
        return {};
    return lines[0];
}

Bytes SimControl::controllerImage(bool pa)
{
    std::vector<std::string> lines;
    Bytes out;
    if (!controller(std::string(pa ? "pa" : "atu") + " image", &lines) || lines.size() != 1
        || lines[0].rfind("image ", 0) != 0 || !fromHex(lines[0], 6, out))
        return {};
    return out;
}

bool SimControl::lastPayload(std::uint16_t code, Bytes& out)
{
    return payloadOf("payload " + std::to_string(code), out);
}

bool SimControl::lastPayload(std::uint16_t code, std::uint32_t argument, Bytes& out)
{
    return payloadOf("payload " + std::to_string(code) + ' ' + std::to_string(argument), out);
}

// Shared by both lastPayload forms. out is emptied before the request, so a failure cannot leave
// the bytes of an earlier call there.
bool SimControl::payloadOf(const std::string& requestLine, Bytes& out)
{
    std::vector<std::string> lines;
    out.clear();
    return request(requestLine, &lines) && lines.size() == 1 && lines[0].rfind("payload ", 0) == 0
        && fromHex(lines[0], 8, out);
}

namespace {
const char* kindWord(CalibrationStore::Kind kind)
{
    return kind == CalibrationStore::Kind::Admin ? "admin" : "user";
}
}

bool SimControl::setCalibrationRecord(CalibrationStore::Kind kind, const Bytes& record)
{
    return request(std::string("calib set ") + kindWord(kind) + ' ' + hex(record));
}

Bytes SimControl::calibrationRecord(CalibrationStore::Kind kind)
{
    std::vector<std::string> lines;
    Bytes out;
    if (!request(std::string("calib record ") + kindWord(kind), &lines) || lines.size() != 1
        || lines[0].rfind("record ", 0) != 0 || !fromHex(lines[0], 7, out))
        return {};
    return out;
}

// Reads lines such as write admin good 0a0b. A missing or unknown word stops the call with m_error
// set, and out then holds the writes before it. Since an extraction needs at least one character,
// a line without bytes counts as malformed.
bool SimControl::calibrationWrites(std::vector<CalibrationStore::Write>& out)
{
    std::vector<std::string> lines;
    out.clear();
    if (!request("calib writes", &lines))
        return false;
    for (const std::string& l : lines) {
        std::istringstream in(l);
        std::string tag;
        std::string kind;
        std::string verdict;
        std::string bytes;
        CalibrationStore::Write w;
        if (!(in >> tag >> kind >> verdict >> bytes) || tag != "write" || (kind != "admin" && kind != "user")
            || (verdict != "good" && verdict != "bad") || !fromHex(bytes, 0, w.payload)) {
            m_error = "malformed write line: " + l;
            return false;
        }
        w.kind = kind == "admin" ? CalibrationStore::Kind::Admin : CalibrationStore::Kind::User;
        w.crcGood = verdict == "good";
        out.push_back(std::move(w));
    }
    return true;
}

bool SimControl::calibrationFaults(std::vector<CalibrationStore::Fault>& out)
{
    std::vector<std::string> lines;
    out.clear();
    if (!request("calib faults", &lines))
        return false;
    for (const std::string& l : lines) {
        std::istringstream in(l);
        std::string tag;
        unsigned long code = 0;
        unsigned long size = 0;
        unsigned long length = 0;
        if (!(in >> tag >> code >> size >> length) || tag != "fault" || code > 0xFFFF || length > 0xFFFF) {
            m_error = "malformed fault line: " + l;
            return false;
        }
        out.push_back({ static_cast<std::uint16_t>(code), static_cast<std::size_t>(size),
            static_cast<std::uint16_t>(length) });
    }
    return true;
}

// -2 stands for a failed request, an empty answer or a missing field. atoi stops at the first
// character after the number that is not a digit, so further fields do no harm.
int SimControl::flashCheck()
{
    std::vector<std::string> lines;
    if (!request("state", &lines) || lines.empty())
        return -2;
    const std::string key = " flash-check ";
    const std::size_t at = lines.front().find(key);
    return at == std::string::npos ? -2 : std::atoi(lines.front().c_str() + at + key.size());
}

// Reports a log that cannot be had by returning false, where records ends the process. Callers for
// whom the loss of the simulator is an expected outcome need this form.
bool SimControl::readRecords(std::vector<Record>& out)
{
    const ControlWait counted;
    std::vector<std::string> lines;
    out.clear();
    if (!request("log", &lines))
        return false;
    out.reserve(lines.size());
    for (const std::string& l : lines) {
        Record r;
        if (parseRecord(l, r))
            out.push_back(std::move(r));
    }
    return true;
}

std::vector<Record> SimControl::records()
{
    std::vector<Record> out;
    if (!readRecords(out)) {
        // An empty log would read as "nothing was sent", which is what many checks want to
        // see: a log that cannot be had ends the test instead.
        std::fprintf(stderr, "SimControl::records: the simulator's log could not be read (%s)\n", m_error.c_str());
        std::abort();
    }
    return out;
}

bool SimControl::streamStart(const std::string& toAddress, std::uint16_t toPort, int rateExponent, int receivers,
    bool transmit, int seconds)
{
    return request("stream start " + toAddress + ' ' + std::to_string(toPort) + ' ' + std::to_string(rateExponent) + ' '
        + std::to_string(receivers) + ' ' + (transmit ? "1" : "0") + ' ' + std::to_string(seconds));
}

bool SimControl::streamSide(int bandScopeMs, int sensorsMs, int buttonsMs)
{
    return request("stream side " + std::to_string(bandScopeMs) + ' ' + std::to_string(sensorsMs) + ' '
        + std::to_string(buttonsMs));
}

// An empty list sends off and paceMs is not used; otherwise a pace of 20 with words 1 and 0 sends
// stream buttons 20 1 0.
bool SimControl::streamButtons(int paceMs, const std::vector<std::uint32_t>& words)
{
    if (words.empty())
        return request("stream buttons off");
    std::string line = "stream buttons " + std::to_string(paceMs);
    for (std::uint32_t w : words)
        line += ' ' + std::to_string(w);
    return request(line);
}

bool SimControl::streamFaults(int every)
{
    return request("stream faults " + std::to_string(every));
}

bool SimControl::streamStats(StreamCounters& out)
{
    std::vector<std::string> lines;
    return request("stream stats", &lines) && !lines.empty() && StreamCounters::parse(lines.front(), out);
}

bool SimControl::streamPauses(std::vector<StreamPause>& out)
{
    out.clear();
    std::vector<std::string> lines;
    if (!request("stream pauses", &lines))
        return false;
    for (const std::string& line : lines) {
        std::istringstream in(line);
        std::string tag;
        StreamPause p;
        if (!(in >> tag >> p.fromMs >> p.toMs) || tag != "pause")
            return false;
        out.push_back(p);
    }
    return true;
}

namespace {
// Lines without the reply prefix or with hex that does not decode are left out, so the result can
// be shorter than the answer and positions need not match line numbers.
std::vector<Bytes> replyLines(const std::vector<std::string>& lines)
{
    std::vector<Bytes> out;
    for (const std::string& l : lines) {
        Bytes b;
        if (l.rfind("reply ", 0) == 0 && fromHex(l, 6, b))
            out.push_back(std::move(b));
    }
    return out;
}

// Seventeen significant digits let the reader get back the same double. std::to_string would give
// six decimals and turn a small cyclesPerSample such as 0.0000001 into 0.000000.
std::string number(double v)
{
    std::ostringstream s;
    s.precision(17);
    s << v;
    return s.str();
}
}

std::vector<Bytes> SimControl::streamReplies()
{
    const ControlWait counted;
    std::vector<std::string> lines;
    if (!request("stream replies", &lines))
        return {};
    return replyLines(lines);
}

bool SimControl::streamTone(int receiver, double offsetHz, double levelDbfs, double noiseDbfs)
{
    std::string line = "stream tone " + std::to_string(receiver) + ' ' + number(offsetHz) + ' ' + number(levelDbfs);
    // Noise at or below -300 dBFS means none and is expressed by leaving the word out, while
    // sceneNoise writes off for the same range.
    if (noiseDbfs > -300.0)
        line += ' ' + number(noiseDbfs);
    return request(line);
}

bool SimControl::streamToneOff(int receiver)
{
    return request("stream tone " + std::to_string(receiver) + " off");
}

bool SimControl::streamMicTone(double hz, double levelDbfs)
{
    return request("stream mic tone " + number(hz) + ' ' + number(levelDbfs));
}

bool SimControl::streamMicTones(double hz1, double hz2, double levelDbfs)
{
    return request("stream mic tones " + number(hz1) + ' ' + number(hz2) + ' ' + number(levelDbfs));
}

bool SimControl::streamBandScopeTone(double cyclesPerSample, double levelDbfs)
{
    return request("stream bandscope tone " + number(cyclesPerSample) + ' ' + number(levelDbfs));
}

bool SimControl::streamCapture(int count, Replies kind)
{
    const char* which = kind == Replies::Receive ? " receive" : kind == Replies::Transmit ? " transmit" : "";
    return request("stream capture " + std::to_string(count) + which);
}

std::vector<Bytes> SimControl::streamCaptured(int first, int count)
{
    const ControlWait counted;
    std::vector<std::string> lines;
    if (!request("stream captured " + std::to_string(first) + ' ' + std::to_string(count), &lines))
        return {};
    return replyLines(lines);
}

// stream captured without numbers asks for the count, with two numbers for the replies themselves.
// -1 marks a failure, since 0 is a proper count.
int SimControl::streamCapturedCount()
{
    std::vector<std::string> lines;
    if (!request("stream captured", &lines) || lines.size() != 1 || lines.front().rfind("count ", 0) != 0)
        return -1;
    double n = 0;
    return readNumber(lines.front().substr(6), n) ? int(n) : -1;
}

bool SimControl::sceneAdd(int receiver, const zvscene::SceneSignal& signal)
{
    return sceneAdd(receiver, formatSignal(signal));
}

bool SimControl::sceneAdd(int receiver, const std::string& signalWord)
{
    return request("scene add " + std::to_string(receiver) + ' ' + signalWord);
}

bool SimControl::sceneLevel(int receiver, int index, double levelDbfs)
{
    return request("scene level " + std::to_string(receiver) + ' ' + std::to_string(index) + ' ' + number(levelDbfs));
}

bool SimControl::sceneNoise(int receiver, double totalDbfs)
{
    // SceneSet::control takes off or a number from -200 to 0; the cut at -300 turns
    // SceneSet::kNoNoise, which is -400, into off.
    return request("scene noise " + std::to_string(receiver) + ' ' + (totalDbfs <= -300.0 ? "off" : number(totalDbfs)));
}

bool SimControl::sceneSeed(int receiver, std::uint32_t seed)
{
    return request("scene seed " + std::to_string(receiver) + ' ' + std::to_string(seed));
}

bool SimControl::sceneClear(int receiver)
{
    return request("scene clear " + std::to_string(receiver));
}

std::vector<std::string> SimControl::sceneShow(int receiver)
{
    std::vector<std::string> lines;
    if (!request("scene show " + std::to_string(receiver), &lines))
        return {};
    return lines;
}

// Decodes a datagram of 1210 bytes: a 10-byte head, then 200 pairs of two 3-byte samples, least
// significant byte first. A different length gives an empty vector, which also keeps the indexing
// inside d.
std::vector<std::complex<double>> SimControl::pairs(const Bytes& d)
{
    constexpr std::size_t kPairs = 200;
    std::vector<std::complex<double>> out;
    if (d.size() != 10 + 6 * kPairs)
        return out;
    const auto sample = [&](std::size_t at) {
        std::int32_t v = std::int32_t(d[at]) | (std::int32_t(d[at + 1]) << 8) | (std::int32_t(d[at + 2]) << 16);
        // Bit 23 is the sign, so a set bit means subtracting 2^24: 0xFFFFFF is 16777215 and
        // becomes -1. The lowest value, -8388608, comes out just below -1.0 after the division.
        if (v & 0x800000)
            v -= 0x1000000;
        return double(v) / 8388607.0;
    };
    out.reserve(kPairs);
    for (std::size_t k = 0; k < kPairs; ++k)
        out.emplace_back(sample(10 + 6 * k), sample(13 + 6 * k));
    return out;
}

// Fills out as it goes, so its contents count on true alone; readRecords passes a fresh Record for
// each line.
bool SimControl::parseRecord(const std::string& line, Record& out)
{
    std::istringstream in(line);
    std::string tag;
    std::string dir;
    std::string hex;
    std::string times;
    unsigned localPort = 0;
    unsigned peerPort = 0;
    if (!(in >> tag >> times >> dir >> out.localAddress >> localPort >> out.peerAddress >> peerPort) || tag != "rec")
        return false;
    long long ns = 0;
    long long sent = 0;
    const std::size_t colon = times.find(':');
    std::size_t used = 0;
    try {
        ns = std::stoll(times.substr(0, colon), &used);
        // stoll stops at the first odd character, so used must reach the colon, or the end when
        // there is none. For 1500:1200 it is 4 both times, giving steadyNs 1500 and sentNs 1200;
        // without a colon sentNs is 0. An empty or overflowing number throws and is caught below.
        if (used != std::min(colon, times.size()))
            return false;
        if (colon != std::string::npos) {
            sent = std::stoll(times.substr(colon + 1), &used);
            if (used != times.size() - colon - 1)
                return false;
        }
    } catch (const std::exception&) {
        return false;
    }
    in >> hex; // empty for an empty datagram
    if (!fromHex(hex, 0, out.bytes))
        return false;
    out.steadyNs = ns;
    out.sentNs = sent;
    out.direction = dir == "in" ? Record::Direction::In : Record::Direction::Out;
    out.localPort = static_cast<std::uint16_t>(localPort);
    out.peerPort = static_cast<std::uint16_t>(peerPort);
    return true;
}

// The length test stands before signature() and code(), so they are called on datagrams of at
// least four bytes. Direction is as the simulator sees it: In is what reached it. isReply leaves
// the signature out and matches outgoing datagrams by code.
bool isRequest(const Record& r, std::uint16_t signature, std::uint16_t code)
{
    return r.direction == Record::Direction::In && r.bytes.size() >= 4 && r.signature() == signature && r.code() == code;
}

bool isReply(const Record& r, std::uint16_t code)
{
    return r.direction == Record::Direction::Out && r.bytes.size() >= 4 && r.code() == code;
}

} // namespace zvsim
