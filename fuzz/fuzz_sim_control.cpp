// Arbitrary bytes as what the simulator answers on its control channel: the test side's
// client reads them through each of its requests in turn. Every request ends (an "ok", an
// "err" line or the channel's end), and whatever the client accepts is what the lines say:
// counters that format and parse back the same, records and replies whose bytes are the
// lines' hex digits.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "sim/core/SimControl.h"
#include "sim/core/StreamCounters.h"

namespace {
void check(bool cond)
{
    if (!cond)
        std::abort();
}

bool sameCounters(const zvsim::StreamCounters& a, const zvsim::StreamCounters& b)
{
    return a.format() == b.format();
}

std::string hex(const zvsim::Bytes& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (std::uint8_t b : bytes) {
        s.push_back(digits[b >> 4]);
        s.push_back(digits[b & 15]);
    }
    return s;
}

// Every line of the input on its own, as the parsers see them.
void eachLine(const std::string& text)
{
    std::size_t from = 0;
    while (from <= text.size()) {
        std::size_t nl = text.find('\n', from);
        if (nl == std::string::npos)
            nl = text.size();
        const std::string line = text.substr(from, nl - from);
        from = nl + 1;

        zvsim::StreamCounters counters;
        if (zvsim::StreamCounters::parse(line, counters)) {
            zvsim::StreamCounters again;
            check(zvsim::StreamCounters::parse(counters.format(), again) && sameCounters(counters, again));
        }
        zvsim::Record record;
        if (zvsim::SimControl::parseRecord(line, record))
            check(line.find(hex(record.bytes)) != std::string::npos);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // More than a socket buffer would block the writer below; the client reads in 64 KiB.
    if (size > 100000)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    eachLine(text);

    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return 0;
    std::size_t off = 0;
    while (off < size) {
        const ssize_t w = ::write(fds[1], data + off, size - off);
        if (w <= 0)
            break;
        off += std::size_t(w);
    }
    // The simulator's end stops talking: a request that finds no closing line ends at once.
    ::shutdown(fds[1], SHUT_WR);
    {
        zvsim::SimControl control(fds[0]);
        zvsim::StreamCounters counters;
        if (control.streamStats(counters)) {
            zvsim::StreamCounters again;
            check(zvsim::StreamCounters::parse(counters.format(), again) && sameCounters(counters, again));
        }
        const zvsim::Bytes flash = control.flash(0, 16);
        check(flash.size() * 2 <= size);
        std::vector<zvsim::Record> records;
        (void)control.readRecords(records);
        for (const zvsim::Record& r : records)
            check(r.bytes.size() * 2 <= size);
        std::size_t replyBytes = 0;
        for (const zvsim::Bytes& b : control.streamReplies())
            replyBytes += b.size() * 2;
        check(replyBytes <= size);
        (void)control.bootMode();
        (void)control.flashCheck();
        std::vector<std::string> lines;
        (void)control.request("state", &lines);
        for (const std::string& l : lines)
            check(l.size() < size);
        zvsim::SimControl::StreamSequences next;
        (void)control.streamSequences(next);
    }
    ::close(fds[0]);
    ::close(fds[1]);
    return 0;
}
