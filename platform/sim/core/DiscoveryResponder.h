#pragma once
#include <string>

#include "DeviceState.h"
#include "Responder.h"

namespace zvsim {

// Discovery: hears the 24-byte broadcast query and answers it with one reply per
// transceiver the device state lists (by default the device itself), to the query's
// source address and port.
class DiscoveryResponder : public Responder
{
public:
    static constexpr std::uint16_t kSignature = 0xFF32;
    static constexpr std::uint16_t kQuery = 0x1A00;
    static constexpr std::uint16_t kReply = 0x1A01;
    static constexpr std::size_t kQuerySize = 24;
    static constexpr std::size_t kReplySize = 24;

    DiscoveryResponder(DeviceState& device, std::string deviceAddress, std::uint16_t commandPort)
        : m_device(device), m_address(std::move(deviceAddress)), m_commandPort(commandPort)
    {
    }

    const char* name() const override { return "discovery"; }
    int codeOf(const Bytes& datagram) const override;
    void handle(const Incoming& in, Replier& out) override;

    // The reply a transceiver sends, cut to unit.size bytes.
    static Bytes reply(const DeviceState::DiscoveryUnit& unit);
    // Whether a datagram is a well-formed query, its checksum included.
    static bool isQuery(const Bytes& datagram);

private:
    DeviceState& m_device;
    std::string m_address;
    std::uint16_t m_commandPort;
};

} // namespace zvsim
