#pragma once
#include <cstdint>
#include <string>

#include "Wire.h"

namespace zvsim {

struct Incoming
{
    Bytes bytes;
    std::string peerAddress;
    std::uint16_t peerPort = 0;
    std::uint16_t localPort = 0;
};

// Where a responder puts its answers; the simulator applies the fault settings (delay,
// other port, second address, double, cut short) on the way out.
class Replier
{
public:
    virtual ~Replier() = default;
    virtual void reply(std::uint16_t code, Bytes bytes) = 0;
};

// One protocol of the transceiver on one port: the command side now, the stream side and
// discovery later. Runs on the simulator's loop thread only.
class Responder
{
public:
    virtual ~Responder() = default;
    virtual const char* name() const = 0;
    // The code under which faults address this datagram, or -1 when it is not one of the
    // protocol's messages (it is then neither dropped nor answered by fault settings).
    virtual int codeOf(const Bytes& datagram) const = 0;
    virtual void handle(const Incoming& in, Replier& out) = 0;
};

} // namespace zvsim
