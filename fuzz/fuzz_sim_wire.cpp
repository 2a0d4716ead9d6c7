// Arbitrary bytes as a datagram that reaches the simulator's command port: its field
// readers read inside the datagram or give 0, a header parsed and built again gives the
// same bytes, and the simulated device answers any request with a datagram of the request's
// code, in either of its modes (the last byte's low bit picks the mode).
#include <cstdint>
#include <cstdlib>

#include "sim/core/CommandResponder.h"
#include "sim/core/DeviceState.h"
#include "sim/core/Wire.h"

namespace {
void check(bool cond)
{
    if (!cond)
        std::abort();
}

class Collect : public zvsim::Replier
{
public:
    void reply(std::uint16_t code, zvsim::Bytes bytes) override
    {
        zvsim::CommandHeader h;
        check(zvsim::CommandHeader::parse(bytes, h) && h.code == code && code == expected);
        ++count;
    }
    std::uint16_t expected = 0;
    int count = 0;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const zvsim::Bytes d(data, data + size);
    for (std::size_t at = 0; at < size + 6; ++at) {
        const std::uint16_t w16 = zvsim::getLe16(d, at);
        const std::uint32_t w32 = zvsim::getLe32(d, at);
        if (at + 2 <= size)
            check(w16 == (d[at] | d[at + 1] << 8));
        else
            check(w16 == 0);
        if (at + 4 <= size)
            check(w32 == (std::uint32_t(w16) | std::uint32_t(zvsim::getLe16(d, at + 2)) << 16));
        else
            check(w32 == 0);
    }

    zvsim::CommandHeader h;
    const bool parsed = zvsim::CommandHeader::parse(d, h);
    check(parsed == (size >= 18));
    if (parsed) {
        const zvsim::Bytes built = h.build(size - 18);
        check(built.size() == size);
        check(zvsim::Bytes(built.begin(), built.begin() + 18) == zvsim::Bytes(d.begin(), d.begin() + 18));
    }

    // One device for the whole run: its flash is the boot loader's 448 KiB.
    static zvsim::DeviceState device;
    static zvsim::CommandResponder responder(device);
    device.setMode(size > 0 && (data[size - 1] & 1) ? zvsim::DeviceState::Mode::BootLoader
                                             : zvsim::DeviceState::Mode::Application);
    check(responder.codeOf(d) == (parsed ? int(h.code) : -1));
    zvsim::Incoming in;
    in.bytes = d;
    in.peerAddress = "127.0.0.1";
    Collect out;
    out.expected = h.code;
    responder.handle(in, out);
    check(out.count <= 1 && (parsed || out.count == 0));
    return 0;
}
