/*
 * Splits a control request into words, carries it out on the Simulator it refers to and produces
 * the text answer. answer() tries the log first, then the requests the simulator serves in slices,
 * and leaves the rest to answerNow(), whose answer is made in one piece. answerNow() runs through
 * a chain of tests, offers what is left to the responders and only then reports an unknown
 * request. execute() drains the same slices into one string. The class keeps no state between
 * requests beyond its reference to the simulator.
 */
#include "ControlServer.h"

#include <charconv>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <vector>

#include "Faults.h"
#include "Simulator.h"

namespace zvsim {

namespace {
bool number(const std::string& text, long& out)
{
    return parseNumber(text, out);
}

void appendNumber(std::string& out, std::int64_t v)
{
    // The longest 64-bit value, -9223372036854775808, takes 20 characters, so the conversion
    // cannot run out of room and its error code needs no test.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    out.append(digits, end);
}

// "rec <ns>[:<sent ns>] in|out <local address> <local port> <peer address> <peer port> <hex>"
void appendLogLine(std::string& out, const Record& r)
{
    out += "rec ";
    appendNumber(out, r.steadyNs);
    // The second time appears only when one was recorded: steadyNs 1000 and sentNs 1500 give "rec
    // 1000:1500", while a sentNs of 0 gives "rec 1000".
    if (r.sentNs > 0) {
        out += ':';
        appendNumber(out, r.sentNs);
    }
    out += r.direction == Record::Direction::In ? " in " : " out ";
    out += r.localAddress;
    out += ' ';
    appendNumber(out, r.localPort);
    out += ' ';
    out += r.peerAddress;
    out += ' ';
    appendNumber(out, r.peerPort);
    out += ' ';
    appendHex(out, r.bytes);
    out += '\n';
}

// Takes "any" or a number from 0 to 0xFFFF. On failure out is left as it was.
bool code(const std::string& text, int& out)
{
    if (text == "any") {
        out = Faults::kAnyCode;
        return true;
    }
    long v = 0;
    if (!number(text, v) || v < 0 || v > 0xFFFF)
        return false;
    out = static_cast<int>(v);
    return true;
}
}

AnswerSlices ControlServer::answer(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> w;
    // Runs of blanks separate words, so a blank line gives an empty list, which answerNow()
    // rejects.
    for (std::string t; in >> t;)
        w.push_back(t);
    // "log clear" has two words and goes on to answerNow().
    if (w.size() == 1 && w[0] == "log") {
        // What reached the sockets up to this request: the loop reads the datagrams before the
        // requests. Each slice under the log's lock, nothing copied.
        Recorder& log = m_sim.recorder();
        std::uint64_t first = 0;
        std::uint64_t end = 0;
        // The range is fixed here, before the first slice is made, so records that arrive while
        // the answer is being read are not part of it.
        log.numbers(first, end);
        // The lambda refers to the simulator's own recorder, not to anything local to this
        // function, so the slices may outlive this call but not the simulator.
        return numberedAnswer(first, end, "the log",
            [&log](std::uint64_t& next, std::uint64_t to, std::string& out, std::size_t budget) {
                // The result arises inside the callback that forEach() runs, so it is carried out
                // through this variable.
                bool kept = true;
                log.forEach([&](const std::vector<Record>& records, std::uint64_t removed) {
                    kept = appendNumbered(records, removed, next, to, out, budget, appendLogLine);
                });
                return kept;
            });
    }
    // An empty result means that the simulator does not serve this request in slices.
    if (AnswerSlices slices = m_sim.controlInSlices(w))
        return slices;
    // answerNow() runs at once, so the request has taken effect before the caller asks for its
    // first slice.
    return wholeAnswer(answerNow(w, line));
}

std::string ControlServer::execute(const std::string& line)
{
    std::string out;
    const AnswerSlices slices = answer(line);
    // A slice function returns true once the answer is complete. Even without a size limit it may
    // need more than one call, so the loop must stay.
    while (!slices(out, std::numeric_limits<std::size_t>::max())) { }
    return out;
}

// The first test that matches wins, and most tests include the word count and the number parsing.
// A misspelt argument therefore gets no message of its own: "drop any x" passes all the tests here
// and, if no responder takes it, ends as an unknown request.
std::string ControlServer::answerNow(const std::vector<std::string>& w, const std::string& line)
{
    // The data must bring its own newline, or the closing "ok" would join its last line.
    const auto ok = [](const std::string& data = {}) { return data + "ok\n"; };
    const auto err = [](const std::string& why) { return "err " + why + "\n"; };
    if (w.empty())
        return err("empty request");

    Faults& f = m_sim.faults();
    const std::string& cmd = w[0];
    // Shared scratch values: a number counts only within the test that has just parsed it, since a
    // failed test may leave its own behind.
    long a = 0;
    long b = 0;
    int c = 0;

    if (cmd == "ping" && w.size() == 1)
        return ok();
    if (cmd == "faults" && w.size() == 2 && w[1] == "reset") {
        f.reset();
        m_sim.dropHeldReplies();
        m_sim.device().resetBootFaults();
        for (auto d : {Simulator::Direction::In, Simulator::Direction::Out})
            m_sim.setImpairment(d, ImpairmentSettings{});
        return ok();
    }
    if (cmd == "impair")
        return impair(w);
    if (cmd == "boot-erase-fail" && w.size() == 2 && number(w[1], a) && a >= 0) {
        m_sim.device().failErases(static_cast<int>(a));
        return ok();
    }
    if (cmd == "boot-reject" && w.size() == 3 && number(w[1], a) && number(w[2], b) && a >= 0 && b >= 0) {
        m_sim.device().rejectBlock(static_cast<std::uint32_t>(a), static_cast<int>(b));
        return ok();
    }
    if (cmd == "flash" && w.size() == 3 && number(w[1], a) && number(w[2], b) && a >= 0 && b >= 0)
        return ok("flash " + hex(m_sim.device().flash(static_cast<std::size_t>(a), static_cast<std::size_t>(b))) + '\n');
    if (cmd == "drop" && w.size() == 3 && code(w[1], c) && number(w[2], a)) {
        f.dropFirst(c, static_cast<int>(a));
        return ok();
    }
    if (cmd == "drop-word" && w.size() == 4 && code(w[1], c) && number(w[2], a) && number(w[3], b)) {
        f.dropWord(c, static_cast<std::uint32_t>(a), static_cast<int>(b));
        return ok();
    }
    // No lower limit is tested, because -1 is the size that turns the short reply off.
    if (cmd == "short" && w.size() == 3 && code(w[1], c) && number(w[2], a)) {
        f.setShortReply(c, static_cast<int>(a));
        return ok();
    }
    if (cmd == "late" && w.size() == 4 && code(w[1], c) && number(w[2], a) && number(w[3], b)) {
        f.delayFirst(c, static_cast<int>(a), static_cast<int>(b));
        return ok();
    }
    if (cmd == "delay" && w.size() == 2 && number(w[1], a)) {
        f.setDelayMs(static_cast<int>(a));
        return ok();
    }
    // Requests with a single number. Non-zero switches a flag on, so "silent 2" equals "silent 1".
    // A name or range that fits nothing here falls through, which is how "adc-reply" and "model"
    // reach their own tests below.
    if (w.size() == 2 && number(w[1], a)) {
        if (cmd == "other-port") {
            f.setReplyFromOtherPort(a != 0);
            return ok();
        }
        if (cmd == "second-address") {
            f.setReplyFromSecondAddress(a != 0);
            return ok();
        }
        if (cmd == "double") {
            f.setDoubleReply(a != 0);
            return ok();
        }
        if (cmd == "silent") {
            f.setSilent(a != 0);
            return ok();
        }
        if (cmd == "boot-never") {
            m_sim.device().setNeverEntersBootLoader(a != 0);
            return ok();
        }
        if (cmd == "clock" && a >= 0 && a <= 0xFFFFFFFFL) {
            m_sim.device().setClockStatus(static_cast<std::uint32_t>(a));
            return ok();
        }
        if (cmd == "pcb" && a >= 0 && a <= 0xFFFFFFFFL) {
            m_sim.device().setPcbRevision(static_cast<std::uint32_t>(a));
            return ok();
        }
        if (cmd == "serial") {
            // The setter takes a whole identity, so the current one is read first to keep the
            // fields other than the serial.
            DeviceState::Identity id = m_sim.device().identity();
            id.serial = static_cast<std::uint32_t>(a);
            m_sim.device().setIdentity(id);
            return ok();
        }
    }
    if (cmd == "version" && w.size() == 3 && number(w[1], a) && number(w[2], b)) {
        m_sim.device().setVersions(static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b));
        return ok();
    }
    // The word count separates the two forms: three words set the versions for good, four limit
    // them to n replies.
    long n = 0;
    if (cmd == "version" && w.size() == 4 && number(w[1], a) && number(w[2], b) && number(w[3], n) && n >= 0) {
        // Only the next n information replies carry these versions.
        m_sim.device().setVersionsFor(static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b), static_cast<int>(n));
        return ok();
    }
    // CommandResponder::dataReply() subtracts the header from this size and writes a four-byte
    // mode behind it, so a size too small for both must not get through.
    if (cmd == "adc-reply" && w.size() == 2 && number(w[1], a) && (a == 22 || a == 26)) {
        m_sim.device().setAdcReplySize(static_cast<std::size_t>(a));
        return ok();
    }
    if (cmd == "model" && w.size() == 2 && number(w[1], a) && a >= 0 && a <= 0xFFFFFFFFL) {
        m_sim.device().setModelCode(static_cast<std::uint32_t>(a));
        return ok();
    }
    if ((cmd == "pa" || cmd == "atu") && w.size() >= 2) {
        // The information block, byte by byte (the tuner's serial as one u32 at the end).
        const std::size_t fields = cmd == "pa" ? DeviceState::kPaBlock : 5;
        if (w.size() != fields + 1)
            return err(cmd == "pa" ? "pa <id> <flags> <version> <byte 3> <pcb>" : "atu <id> <flags> <version> <pcb> <serial>");
        // Built aside and handed over only when complete, so a bad field leaves the device's block
        // unchanged.
        Bytes block;
        for (std::size_t i = 1; i < w.size(); ++i) {
            long v = 0;
            const long top = (cmd == "atu" && i == 5) ? 0xFFFFFFFFL : 0xFF;
            if (!number(w[i], v) || v < 0 || v > top)
                return err("bad " + cmd + " field: " + w[i]);
            // The four fields before it have filled bytes 0 to 3, and the serial takes bytes 4 to
            // 7, low byte first: 258 becomes 02 01 00 00.
            if (cmd == "atu" && i == 5) {
                block.resize(DeviceState::kAtuBlock, 0);
                putLe32(block, 4, static_cast<std::uint32_t>(v));
            } else {
                block.push_back(static_cast<std::uint8_t>(v));
            }
        }
        if (cmd == "pa")
            m_sim.device().setPaBlock(block);
        else
            m_sim.device().setAtuBlock(block);
        return ok();
    }
    if (cmd == "device" && w.size() == 2 && w[1] == "defaults") {
        m_sim.device().resetControllers();
        return ok();
    }
    if (cmd == "mode" && w.size() == 2 && (w[1] == "app" || w[1] == "boot")) {
        // Sets the mode directly; the neverEntersBootLoader() test belongs to the kGoToBoot
        // command and is not made here.
        m_sim.device().setMode(w[1] == "boot" ? DeviceState::Mode::BootLoader : DeviceState::Mode::Application);
        return ok();
    }
    if (cmd == "state" && w.size() == 1) {
        // Uses identity(), not takeInfoIdentity(), so that asking for the state is not taken for
        // an information reply.
        const DeviceState::Identity id = m_sim.device().identity();
        std::ostringstream s;
        s << "state mode " << (m_sim.device().mode() == DeviceState::Mode::BootLoader ? "boot" : "app") << " version "
          << id.versionMajor << ' ' << id.versionMinor << " serial " << id.serial << " flash-blocks "
          << m_sim.device().flashBlockCount() << " flash-check " << m_sim.device().lastFlashCheck() << '\n';
        return ok(s.str());
    }
    if (cmd == "discovery" && w.size() == 2 && (w[1] == "self" || w[1] == "none")) {
        if (w[1] == "self")
            m_sim.device().setDiscoverySelf();
        else
            m_sim.device().setDiscoverySilent();
        return ok();
    }
    if (cmd == "discovery" && (w.size() == 7 || w.size() == 8) && w[1] == "add") {
        long serial = 0;
        long model = 0;
        long port = 0;
        long status = 0;
        // Stands when the request has seven words and names no size.
        long size = 24;
        // The parsing comes before the range tests, so these see only values that were read. The
        // address in w[4] is not checked here but passed on as text.
        if (!number(w[2], serial) || !number(w[3], model) || !number(w[5], port) || !number(w[6], status)
            || (w.size() == 8 && !number(w[7], size)) || serial < 0 || serial > 0xFFFFFFFFL || model < 0
            || model > 0xFFFF || port < 0 || port > 0xFFFF || status < 0 || status > 0xFFFF || size < 0)
            return err("bad discovery unit: " + line);
        DeviceState::DiscoveryUnit u;
        u.serial = static_cast<std::uint32_t>(serial);
        u.model = static_cast<std::uint16_t>(model);
        u.address = w[4];
        u.port = static_cast<std::uint16_t>(port);
        u.status = static_cast<std::uint16_t>(status);
        u.size = static_cast<std::size_t>(size);
        m_sim.device().addDiscoveryUnit(u);
        return ok();
    }
    // "any" is refused because a payload belongs to one code; such a request falls through to the
    // responders.
    if (cmd == "payload" && (w.size() == 2 || w.size() == 3) && code(w[1], c) && c != Faults::kAnyCode) {
        Bytes payload;
        const bool byArgument = w.size() == 3;
        if (byArgument && (!number(w[2], a) || a < 0 || a > 0xFFFFFFFFL))
            return err("bad argument: " + line);
        // Without an argument the lookup goes by the code alone; with one, the header argument
        // must match as well.
        const bool held = byArgument
            ? m_sim.device().lastPayload(static_cast<std::uint16_t>(c), static_cast<std::uint32_t>(a), payload)
            : m_sim.device().lastPayload(static_cast<std::uint16_t>(c), payload);
        if (!held)
            return err("no payload of " + w[1] + (byArgument ? " " + w[2] : std::string()));
        return ok("payload " + hex(payload) + '\n');
    }
    if (cmd == "log" && w.size() == 2 && w[1] == "clear") {
        m_sim.recorder().clear();
        return ok();
    }
    std::string answer;
    // The responders come last, so a request matched above never reaches them. Their answer is
    // returned as it stands, with no "ok" line added here.
    if (m_sim.controlResponders(w, answer))
        return answer;
    return err("unknown request: " + line);
}

std::string ControlServer::impair(const std::vector<std::string>& w)
{
    // Already carries "err" and the newline, since it is returned without the helpers of
    // answerNow().
    const char* usage = "err impair <in|out> <settings>|off|show|stats [<protocol>]|silence <ms> [<protocol>]\n";
    if (w.size() < 3 || (w[1] != "in" && w[1] != "out"))
        return usage;
    const auto d = w[1] == "in" ? Simulator::Direction::In : Simulator::Direction::Out;
    if (w.size() == 3 && w[2] == "show")
        return "impair " + formatImpairment(m_sim.impairment(d)) + "\nok\n";
    if ((w.size() == 3 || w.size() == 4) && w[2] == "stats")
        return m_sim.impairmentCounts(d, w.size() == 4 ? w[3] : std::string()).format() + "\nok\n";
    long ms = 0;
    // Tested ahead of the word count below, which would turn these longer forms away. The limit of
    // 600000 ms is ten minutes.
    if ((w.size() == 4 || w.size() == 5) && w[2] == "silence") {
        if (!number(w[3], ms) || ms < 0 || ms > 600000)
            return "err silence of 0..600000 ms\n";
        m_sim.silence(d, static_cast<int>(ms), w.size() == 5 ? w[4] : std::string());
        return "ok\n";
    }
    // Three words remain, and the third, "off" included, is left to parseImpairment(). "show" and
    // "stats" were taken earlier, so they cannot serve as settings.
    if (w.size() != 3)
        return usage;
    // Starts from the defaults rather than the direction's current settings, so a request replaces
    // them instead of adding to them. If parsing fails, the current settings stay in force.
    ImpairmentSettings s;
    std::string why;
    if (!parseImpairment(w[2], s, why))
        return "err " + why + "\n";
    m_sim.setImpairment(d, s);
    return "ok\n";
}

} // namespace zvsim
