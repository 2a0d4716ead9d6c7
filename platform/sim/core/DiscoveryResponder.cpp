/*
 * Checks each datagram for the exact discovery query and sends one reply for each unit the device
 * state lists, or a single one built from the device's own identity when no list is set.
 */
#include "DiscoveryResponder.h"

#include <arpa/inet.h>

namespace zvsim {

namespace {
// Internet checksum over the first 22 bytes, stored little-endian at 22.
std::uint16_t querySum(const Bytes& d)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < 22; i += 2)
        sum += getLe16(d, i);
    // Folds the carries back in: 0xFF32 + 0x1A00 = 0x11932 becomes 0x1933, and its complement
    // 0xE6CC is the checksum of every valid query, since the other words are zero.
    while (sum >> 16)
        sum = (sum & 0xFFFFu) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}
}

bool DiscoveryResponder::isQuery(const Bytes& d)
{
    if (d.size() != kQuerySize || getLe16(d, 0) != kSignature || getLe16(d, 2) != kQuery)
        return false;
    for (std::size_t i = 4; i < 22; ++i)
        if (d[i] != 0)
            return false;
    return getLe16(d, 22) == querySum(d);
}

// Looks at the signature and code only; handle() applies the full test.
int DiscoveryResponder::codeOf(const Bytes& d) const
{
    return getLe16(d, 0) == kSignature && getLe16(d, 2) == kQuery ? kQuery : -1;
}

Bytes DiscoveryResponder::reply(const DeviceState::DiscoveryUnit& unit)
{
    Bytes b(kReplySize, 0);
    putLe16(b, 0, kSignature);
    putLe16(b, 2, kReply);
    putLe32(b, 4, unit.serial);
    // The model goes high byte first, unlike the serial, port and status: 0x5A32 is sent as 5A 32.
    b[8] = static_cast<std::uint8_t>(unit.model >> 8);
    b[9] = static_cast<std::uint8_t>(unit.model);
    in_addr a{};
    // An address that does not parse leaves bytes 10..13 zero.
    if (inet_pton(AF_INET, unit.address.c_str(), &a) == 1)
        putBe32(b, 10, ntohl(a.s_addr));
    // Bytes 14..17 are not part of the reply's fields: fill them so a reader that takes
    // them for something shows up.
    for (std::size_t i = 14; i < 18; ++i)
        b[i] = 0xA5;
    putLe16(b, 18, unit.port);
    putLe16(b, 20, unit.status);
    // Only shortens: a size above 24 still sends 24 bytes.
    if (unit.size < b.size())
        b.resize(unit.size);
    return b;
}

void DiscoveryResponder::handle(const Incoming& in, Replier& out)
{
    if (!isQuery(in.bytes))
        return;
    std::vector<DeviceState::DiscoveryUnit> units;
    if (!m_device.discoveryUnits(units)) {
        const DeviceState::Identity id = m_device.identity();
        DeviceState::DiscoveryUnit self;
        self.serial = id.serial;
        self.model = static_cast<std::uint16_t>(id.modelCode);
        self.address = m_address;
        self.port = m_commandPort;
        units.push_back(self);
    }
    for (const DeviceState::DiscoveryUnit& u : units)
        out.reply(kQuery, reply(u));
}

} // namespace zvsim
