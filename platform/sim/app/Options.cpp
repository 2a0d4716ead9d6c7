#include "Options.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace zvsim {

namespace {
bool toLong(const char* text, long& out)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    out = std::strtol(text, &end, 0);
    return end && *end == '\0';
}

// A number within lo..hi, so that nothing wraps on its way into a narrower field.
bool inRange(const char* text, long lo, long hi, long& out)
{
    return toLong(text, out) && out >= lo && out <= hi;
}

// "MAJOR.MINOR", each a 16-bit word as the information block carries it.
bool version(const char* text, int& major, int& minor)
{
    const char* dot = text ? std::strchr(text, '.') : nullptr;
    if (!dot)
        return false;
    long a = 0;
    long b = 0;
    if (!inRange(std::string(text, dot).c_str(), 0, 0xFFFF, a) || !inRange(dot + 1, 0, 0xFFFF, b))
        return false;
    major = static_cast<int>(a);
    minor = static_cast<int>(b);
    return true;
}

// "CODE:N", CODE may be "any".
bool codePair(const char* text, std::pair<int, int>& out)
{
    const char* colon = std::strchr(text, ':');
    if (!colon)
        return false;
    const std::string code(text, colon);
    long c = -1;
    long n = 0;
    if (code != "any" && (!toLong(code.c_str(), c) || c < 0 || c > 0xFFFF))
        return false;
    if (!inRange(colon + 1, INT_MIN, INT_MAX, n))
        return false;
    out = {static_cast<int>(c), static_cast<int>(n)};
    return true;
}
}

const char* usage()
{
    return "usage: zavrin2-sim [options]\n"
           "  --address A            address of the simulated transceiver (127.0.0.1)\n"
           "  --second-address B     second address for replies from another address\n"
           "  --port P               command port (50001)\n"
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
           "  --max-seconds S        stop after S seconds (600)\n";
}

bool parseOptions(int argc, char** argv, SimOptions& o, std::string& error, bool& help)
{
    help = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        long n = 0;
        std::pair<int, int> pair;
        auto take = [&] { ++i; };
        if (a == "--help" || a == "-h") {
            help = true;
            return true;
        } else if (a == "--address" && v) {
            o.address = v;
            take();
        } else if (a == "--second-address" && v) {
            o.secondAddress = v;
            take();
        } else if (a == "--port" && v && toLong(v, n) && n > 0 && n < 65536) {
            o.port = static_cast<std::uint16_t>(n);
            take();
        } else if (a == "--version" && v && version(v, o.versionMajor, o.versionMinor)) {
            take();
        } else if (a == "--serial" && v && inRange(v, 0, 0xFFFFFFFFL, n)) {
            o.serial = n;
            take();
        } else if (a == "--boot") {
            o.boot = true;
        } else if (a == "--drop" && v && codePair(v, pair)) {
            o.drops.push_back(pair);
            take();
        } else if (a == "--short" && v && codePair(v, pair)) {
            o.shorts.push_back(pair);
            take();
        } else if (a == "--delay" && v && inRange(v, 0, INT_MAX, n)) {
            o.delayMs = static_cast<int>(n);
            take();
        } else if (a == "--other-port") {
            o.otherPort = true;
        } else if (a == "--reply-second-address") {
            o.secondAddressReplies = true;
        } else if (a == "--double") {
            o.doubleReply = true;
        } else if (a == "--control-fd" && v && inRange(v, 0, INT_MAX, n)) {
            o.controlFd = static_cast<int>(n);
            take();
        } else if (a == "--max-seconds" && v && inRange(v, 1, INT_MAX, n)) {
            o.maxSeconds = static_cast<int>(n);
            take();
        } else {
            error = "bad option: " + a;
            return false;
        }
    }
    return true;
}

} // namespace zvsim
