/*
 * Turns the simulator's command line into a SimOptions and a message for the first bad option.
 * parseOptions walks the words and passes a value to the helper that knows its form: a number, an
 * address, a pair cut by halves, or an open descriptor. Scene, impairment and silence options get
 * no field of their own; they become control request texts in startRequests, which main executes
 * in the order given. A refusal ends the walk at once and leaves the options partly filled, so the
 * caller must not use them after false.
 */
#include "Options.h"

#include <fcntl.h>

#include <cstring>
#include <limits>

#include "cli/CommandLine.h"
#include "sim/core/Impairment.h"
#include "sim/core/SceneText.h"

namespace zvsim {

namespace {
// The ranges named in these texts are written a second time as limits in the checks below, so the
// two have to be changed together. The 65534 of kPort, for instance, is also the upper limit
// passed in parseOptions.
const zvcli::Arg kAddress{"--address", "an IPv4 address (four numbers 0-255 with dots, such as 127.0.0.1)"};
// Takes its wording from kAddress, which therefore has to stand above it: constants of one file
// are initialised from top to bottom.
const zvcli::Arg kSecondAddress{"--second-address", kAddress.allowed};
// The stream channel takes the next port, so the last port number has no room for it.
const zvcli::Arg kPort{"--port", "a command port number (1-65534; the stream port is the next one)"};
const zvcli::Arg kVersion{"--version", "a firmware version MAJOR.MINOR (two numbers 0-65535)"};
const zvcli::Arg kSerial{"--serial", "a serial number (0-4294967295)"};
const zvcli::Arg kDrop{"--drop", "CODE:N (CODE 0-65535, 0x0-0xFFFF or any; N 0-2147483647 requests)"};
const zvcli::Arg kShort{"--short", "CODE:SIZE (CODE 0-65535, 0x0-0xFFFF or any; SIZE 0-65535 bytes)"};
const zvcli::Arg kDelay{"--delay", "a reply delay in milliseconds (0-60000)"};
const zvcli::Arg kControlFd{"--control-fd", "an open file descriptor number"};
const zvcli::Arg kMaxSeconds{"--max-seconds", "a run time in seconds (1-86400)"};
const zvcli::Arg kScene{"--scene", "RECEIVER:SIGNAL (RECEIVER 0 or 1; SIGNAL such as am,f=-6000,l=-40, see --help)"};
const zvcli::Arg kSceneNoise{"--scene-noise", "RECEIVER:DBFS (RECEIVER 0 or 1; DBFS -200 to 0, or off)"};
const zvcli::Arg kImpairIn{"--impair-in", "impairments such as loss=0.01,dup=0.01,reorder=0.05:3,delay=5:2,burst=0.001:200,seed=7"};
const zvcli::Arg kImpairOut{"--impair-out", kImpairIn.allowed};
const zvcli::Arg kSceneSeed{"--scene-seed", "RECEIVER:N (RECEIVER 0 or 1; N 0-4294967295)"};

// "A<separator>B" cut at the first separator; false without one.
bool halves(const char* text, char separator, std::string& first, std::string& second)
{
    // Cutting at the first separator leaves later ones in the second half: "1:2:3" gives "1" and
    // "2:3". Either half may come out empty, which is left to the caller's own checks. Without a
    // separator both outputs keep their old contents.
    const char* at = std::strchr(text, separator);
    if (!at)
        return false;
    first.assign(text, at);
    second.assign(at + 1);
    return true;
}

// "CODE:N", CODE may be "any" (-1). The message names the whole value.
bool codePair(const zvcli::Arg& arg, const char* text, long long high, std::pair<int, int>& out, std::string& problem)
{
    // parseOptions passes null when the option is the last word of the command line.
    if (!text) {
        problem = zvcli::missing(arg);
        return false;
    }
    std::string code, count, ignored;
    // The -1 survives when the code is "any", because the number check is then skipped: "any:3"
    // ends as {-1, 3}.
    long long c = -1;
    long long n = 0;
    // halves has to run first, since the other tests read what it cuts. Their own messages land in
    // ignored, because they would name just one half of the value.
    if (!halves(text, ':', code, count) || (code != "any" && !zvcli::integer(arg, code.c_str(), 0, 0xFFFF, c, ignored))
        || !zvcli::integer(arg, count.c_str(), 0, high, n, ignored)) {
        problem = zvcli::notAllowed(arg, text);
        return false;
    }
    // Both casts keep the value: c is at most 0xFFFF, and the callers pass a high that fits an
    // int.
    out = {static_cast<int>(c), static_cast<int>(n)};
    return true;
}

// "RECEIVER:VALUE" of a scene option, turned into the control request "scene <verb> <r> <value>"
// once the value passes check.
template <typename Check>
bool sceneOption(const zvcli::Arg& arg, const char* text, const char* verb, Check check, std::vector<std::string>& out,
    std::string& problem)
{
    if (!text) {
        problem = zvcli::missing(arg);
        return false;
    }
    std::string receiver, value, why;
    long long r = 0;
    // r exists for the range check alone; the request below carries the receiver as it was typed.
    if (!halves(text, ':', receiver, value) || !zvcli::integer(arg, receiver.c_str(), 0, 1, r, why)) {
        problem = zvcli::notAllowed(arg, text);
        return false;
    }
    // check may give a reason in why, which is added in brackets. A check that leaves it empty
    // gets the plain message.
    if (!check(value, why)) {
        problem = zvcli::notAllowed(arg, text) + (why.empty() ? "" : " (" + why + ")");
        return false;
    }
    // The text goes on as typed and is interpreted again when the request is executed:
    // "--scene-noise 1:-60" becomes "scene noise 1 -60".
    out.push_back(std::string("scene ") + verb + ' ' + receiver + ' ' + value);
    return true;
}

// Parses the signal just to find out whether it is well formed. The SceneSignal is dropped and the
// text itself travels on, so that a bad signal is refused while the option's name is still at
// hand.
bool signalWord(const std::string& value, std::string& why)
{
    zvscene::SceneSignal s;
    return parseSignal(value, s, why);
}

// Accepts the word "off" or a level from -200 to 0 dBFS, both ends included. Not-a-number would
// fail the two comparisons. It gives no reason of its own, so the message consists of the option's
// allowed values.
bool noiseLevel(const std::string& value, std::string&)
{
    double v = 0.0;
    return value == "off" || (readNumber(value, v) && v >= -200.0 && v <= 0.0);
}

// The upper limit is 2^32 - 1, which a double holds exactly, so the largest seed is still
// accepted.
bool seedNumber(const std::string& value, std::string&)
{
    long n = 0;
    return readWhole(value, 0, 4294967295.0, n);
}

// The impairment of one direction, turned into the control request that sets it.
bool impairOption(const zvcli::Arg& arg, const char* direction, const char* text, std::vector<std::string>& out,
    std::string& problem)
{
    if (!text) {
        problem = zvcli::missing(arg);
        return false;
    }
    // Filled for the check and then dropped, as in signalWord; what is kept is the text.
    ImpairmentSettings s;
    std::string why;
    if (!parseImpairment(text, s, why)) {
        problem = zvcli::notAllowed(arg, text) + " (" + why + ")";
        return false;
    }
    // With direction "in", the value "loss=0.01,seed=7" becomes "impair in loss=0.01,seed=7".
    out.push_back(std::string("impair ") + direction + ' ' + text);
    return true;
}

// "MAJOR.MINOR"
bool version(const char* text, int& major, int& minor, std::string& problem)
{
    if (!text) {
        problem = zvcli::missing(kVersion);
        return false;
    }
    std::string a, b, ignored;
    long long x = 0;
    long long y = 0;
    // The halves are two whole numbers, not a decimal fraction: "72.10" is major 72 and minor 10,
    // which differs from "72.1". Both stay within 16 bits, so main can narrow them without loss.
    if (!halves(text, '.', a, b) || !zvcli::integer(kVersion, a.c_str(), 0, 0xFFFF, x, ignored)
        || !zvcli::integer(kVersion, b.c_str(), 0, 0xFFFF, y, ignored)) {
        problem = zvcli::notAllowed(kVersion, text);
        return false;
    }
    // Written once both halves have passed, so a refused value leaves the earlier version in
    // place.
    major = static_cast<int>(x);
    minor = static_cast<int>(y);
    return true;
}

// A descriptor number that is open in this process (the runner hands it over).
bool openDescriptor(const char* text, int& out, std::string& problem)
{
    long long n = 0;
    if (!zvcli::integer(kControlFd, text, 0, std::numeric_limits<int>::max(), n, problem))
        return false;
    // F_GETFD just reads the descriptor's flags, so it tells whether the number is open without
    // changing anything. Without this test a closed number would be accepted here and fail later,
    // far from the option that caused it.
    if (::fcntl(static_cast<int>(n), F_GETFD) < 0) {
        problem = zvcli::notAllowed(kControlFd, text);
        return false;
    }
    out = static_cast<int>(n);
    return true;
}
}

// The defaults in this text are typed by hand and have to follow the initial values in SimOptions,
// such as port 50001, version 72.8 and 600 seconds. A new option needs a line here as well as a
// branch in parseOptions.
const char* usage()
{
    return "usage: zavrin2-sim [options]\n"
           "  --address A            address of the simulated transceiver (127.0.0.1)\n"
           "  --second-address B     second address for replies from another address\n"
           "  --port P               command port (50001); the stream port is P + 1\n"
           "  --version MAJ.MIN      firmware version in the information block (72.8)\n"
           "  --serial N             serial number\n"
           "  --boot                 start in boot-loader mode\n"
           "  --drop CODE:N          swallow the first N requests of CODE (or any)\n"
           "  --short CODE:SIZE      cut replies of CODE (or any) to SIZE bytes\n"
           "  --delay MS             delay every reply\n"
           "  --other-port           reply from another port\n"
           "  --reply-second-address reply from the second address\n"
           "  --double               send every reply twice\n"
           "  --control-fd N         serve the control protocol on descriptor N\n"
           "  --max-seconds S        stop after S seconds (600)\n"
           "  --scene R:SIGNAL       receiver R (0 or 1) hears SIGNAL besides the scene's others\n"
           "                         instead of the synthetic band; SIGNAL is KIND[,KEY=VALUE]...:\n"
           "                         every kind takes f=HZ (offset from the receiver's centre) or\n"
           "                         at=HZ (on the dial: follows the receiver's tuning) and l=DBFS\n"
           "                           tone\n"
           "                           am        tone=1000 depth=0.5\n"
           "                           usb, lsb  tone=1000\n"
           "                           cw        on=60 off=60 rise=5 fall=5 (ms)\n"
           "                           nfm       tone=1000 dev=2500 ctcss=0 ctcssdev=375\n"
           "                           wfm       left=1000 right=2500 la=1 ra=1 pilot=0.1 dev=75000\n"
           "                           impulses  rate=100 width=10 (bursts a second, us)\n"
           "                         e.g. --scene 0:nfm,f=12500,l=-50,ctcss=88.5\n"
           "  --scene-noise R:DBFS   white noise of that total power in receiver R's scene (off)\n"
           "  --scene-seed R:N       noise and impulse seed of receiver R's scene (R + 1)\n"
           "  --impair-in SETTINGS   the link toward the simulator loses, repeats, reorders and delays\n"
           "                         datagrams: loss=P,dup=P,reorder=P:N (held behind up to N later\n"
           "                         ones),delay=MS[:JITTER],burst=P:MS (silence starting with\n"
           "                         probability P a datagram),seed=N; any subset, P from 0 to 1\n"
           "  --impair-out SETTINGS  the same for the simulator's datagrams to the plug-in\n"
           "  --transmit-blank       transmit requests carry zero samples (\"stream mic silence\")\n"
           "  --help                 this text\n";
}

// An option given twice overwrites its field, so the last one counts, while drops, shorts and
// startRequests collect their entries in order. The help option returns true at once: words after
// it are not looked at, but a bad option before it is still refused.
bool parseOptions(int argc, char** argv, SimOptions& o, std::string& error, bool& help)
{
    help = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Every option with a value takes the next word, whatever it looks like: a value that
        // is itself an option then fails its own check and is named in the message.
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        // Shared by the numeric branches. The limits passed to zvcli::integer are what make the
        // narrowing casts after it lossless.
        long long n = 0;
        bool ok = true;
        bool takesValue = true;
        if (a == "--help" || a == "-h") {
            help = true;
            return true;
        } else if (a == "--address") {
            ok = zvcli::ipv4(kAddress, v, o.address, error);
        } else if (a == "--second-address") {
            ok = zvcli::ipv4(kSecondAddress, v, o.secondAddress, error);
        } else if (a == "--port") {
            ok = zvcli::integer(kPort, v, 1, 65534, n, error);
            // Stored before ok is looked at, as in the other numeric branches and the pair lists.
            // That does no harm as long as the caller drops the options on false.
            o.port = static_cast<std::uint16_t>(n);
        } else if (a == "--version") {
            ok = version(v, o.versionMajor, o.versionMinor, error);
        } else if (a == "--serial") {
            ok = zvcli::integer(kSerial, v, 0, 0xFFFFFFFFLL, n, error);
            // The range starts at 0, which keeps the default of -1 free to mean that no serial
            // number was given.
            o.serial = static_cast<long>(n);
        } else if (a == "--drop") {
            std::pair<int, int> pair;
            ok = codePair(kDrop, v, std::numeric_limits<int>::max(), pair, error);
            o.drops.push_back(pair);
        } else if (a == "--short") {
            std::pair<int, int> pair;
            ok = codePair(kShort, v, 0xFFFF, pair, error);
            o.shorts.push_back(pair);
        } else if (a == "--delay") {
            ok = zvcli::integer(kDelay, v, 0, 60000, n, error);
            o.delayMs = static_cast<int>(n);
        } else if (a == "--control-fd") {
            ok = openDescriptor(v, o.controlFd, error);
        } else if (a == "--scene") {
            ok = sceneOption(kScene, v, "add", signalWord, o.startRequests, error);
        } else if (a == "--scene-noise") {
            ok = sceneOption(kSceneNoise, v, "noise", noiseLevel, o.startRequests, error);
        } else if (a == "--scene-seed") {
            ok = sceneOption(kSceneSeed, v, "seed", seedNumber, o.startRequests, error);
        } else if (a == "--impair-in") {
            ok = impairOption(kImpairIn, "in", v, o.startRequests, error);
        } else if (a == "--impair-out") {
            ok = impairOption(kImpairOut, "out", v, o.startRequests, error);
        } else if (a == "--max-seconds") {
            ok = zvcli::integer(kMaxSeconds, v, 1, 86400, n, error);
            o.maxSeconds = static_cast<int>(n);
        } else {
            // A flag stands alone, so the next word must be read as an option in its own right.
            takesValue = false;
            if (a == "--boot")
                o.boot = true;
            else if (a == "--other-port")
                o.otherPort = true;
            else if (a == "--reply-second-address")
                o.secondAddressReplies = true;
            else if (a == "--double")
                o.doubleReply = true;
            else if (a == "--transmit-blank")
                o.startRequests.push_back("stream mic silence");
            else {
                // Reached by stray words too, since a word that is no option's value has to match
                // one of the names above.
                error = zvcli::unknownOption("zavrin2-sim", a);
                return false;
            }
        }
        if (!ok)
            return false;
        // Steps over the value just used. In "--port 5000 --boot" the loop reads --port at 1,
        // moves to 2 here, and its own step then reaches --boot at 3.
        if (takesValue)
            ++i;
    }
    return true;
}

} // namespace zvsim
