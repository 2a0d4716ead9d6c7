#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Wire.h"

namespace zvsim {

// What the simulated transceiver is and remembers, shared by every responder (the stream
// side reads the same mode and identity).
class DeviceState
{
public:
    enum class Mode { Application, BootLoader };

    struct Identity
    {
        std::uint16_t versionMajor = 72;
        std::uint16_t versionMinor = 8;
        std::uint32_t modelCode = 0x00005A32u;
        std::uint32_t serial = 4711;
        // PLL good, both PLLs locked, both references good, VCXO good, internal reference.
        std::uint32_t clockStatus = 0x0000081Fu | 0x40u;
        std::uint32_t pcbRevision = 3;
        std::uint16_t bootRevision = 2;
    };

    // One transceiver's answer to a discovery query.
    struct DiscoveryUnit
    {
        std::uint32_t serial = 0;
        std::uint16_t model = 0;
        std::string address; // announced, dotted; may differ from the sender's
        std::uint16_t port = 0;
        std::uint16_t status = 0;
        std::size_t size = 24; // less cuts the reply short
    };

    Mode mode() const;
    void setMode(Mode m);
    Identity identity() const;
    void setIdentity(const Identity& id);
    void setVersions(std::uint16_t major, std::uint16_t minor);

    // Application commands acknowledged so far: last payload per code.
    void storePayload(std::uint16_t code, const Bytes& payload);
    bool lastPayload(std::uint16_t code, Bytes& out) const;
    // Boot-loader flash blocks by byte offset.
    void storeFlashBlock(std::uint32_t offset, const Bytes& block);
    std::size_t flashBlockCount() const;
    void eraseFlash();

    // The transceivers that answer discovery. false: none listed, the device answers as
    // itself. An empty list keeps it silent.
    bool discoveryUnits(std::vector<DiscoveryUnit>& out) const;
    void addDiscoveryUnit(const DiscoveryUnit& unit);
    void setDiscoverySilent();
    void setDiscoverySelf();

private:
    mutable std::mutex m_mutex;
    Mode m_mode = Mode::Application;
    Identity m_identity;
    std::map<std::uint16_t, Bytes> m_payloads;
    std::map<std::uint32_t, Bytes> m_flash;
    bool m_discoveryListed = false;
    std::vector<DiscoveryUnit> m_discoveryUnits;
};

} // namespace zvsim
