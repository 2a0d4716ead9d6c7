#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "AnswerSlices.h"
#include "Wire.h"

namespace zvsim {

struct Incoming
{
    Bytes bytes;
    std::string peerAddress;
    std::uint16_t peerPort = 0;
    std::uint16_t localPort = 0;
    std::int64_t arrivalNs = 0; // the steady-clock time it reached the socket; 0: when handled
};

// Where a responder puts its answers; the simulator applies the fault settings (delay,
// other port, second address, double, cut short) on the way out.
class Replier
{
public:
    virtual ~Replier() = default;
    virtual void reply(std::uint16_t code, Bytes bytes) = 0;
};

// Where a protocol that talks first (the stream side) puts its datagrams: to any address
// and port, from the device's address or from its second address (a foreign sender).
class Sender
{
public:
    virtual ~Sender() = default;
    virtual void sendTo(const Bytes& bytes, const std::string& address, std::uint16_t port, bool fromSecondAddress) = 0;
};

// One protocol of the transceiver on one port. Runs on the simulator's loop thread only.
class Responder
{
public:
    virtual ~Responder() = default;
    virtual const char* name() const = 0;
    // The code under which faults address this datagram, or -1 when it is not one of the
    // protocol's messages (it is then neither dropped nor answered by fault settings).
    virtual int codeOf(const Bytes& datagram) const = 0;
    virtual void handle(const Incoming& in, Replier& out) = 0;

    // A protocol that sends on its own: the steady-clock time (ns) of its next datagram,
    // or -1 when nothing is due; tick() sends everything due by nowNs.
    virtual std::int64_t nextDueNs() const { return -1; }
    virtual void tick(std::int64_t /*nowNs*/, Sender& /*out*/) {}
    // The device was told to be silent at nowNs: what it does not send meanwhile is no pause
    // of the loop's.
    virtual void hush(std::int64_t /*nowNs*/) {}
    // false for high-rate protocols that keep their own bounded statistics instead of
    // filling the shared log.
    virtual bool recordsTraffic() const { return true; }
    // A control request of this protocol (first word its name); false when it is not one.
    // answer gets the data lines and the closing "ok" or "err ..." line.
    virtual bool control(const std::vector<std::string>& /*words*/, std::string& /*answer*/) { return false; }
    // A control request of this protocol whose answer may run to megabytes, answered a slice
    // at a time; empty when it is not one of those.
    virtual AnswerSlices controlInSlices(const std::vector<std::string>& /*words*/) { return {}; }
};

} // namespace zvsim
