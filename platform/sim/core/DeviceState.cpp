#include "DeviceState.h"

namespace zvsim {

DeviceState::Mode DeviceState::mode() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mode;
}

void DeviceState::setMode(Mode m)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mode = m;
}

DeviceState::Identity DeviceState::identity() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_identity;
}

void DeviceState::setIdentity(const Identity& id)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_identity = id;
}

void DeviceState::setVersions(std::uint16_t major, std::uint16_t minor)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_identity.versionMajor = major;
    m_identity.versionMinor = minor;
}

void DeviceState::storePayload(std::uint16_t code, const Bytes& payload)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_payloads[code] = payload;
}

bool DeviceState::lastPayload(std::uint16_t code, Bytes& out) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_payloads.find(code);
    if (it == m_payloads.end())
        return false;
    out = it->second;
    return true;
}

void DeviceState::storeFlashBlock(std::uint32_t offset, const Bytes& block)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_flash[offset] = block;
}

std::size_t DeviceState::flashBlockCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_flash.size();
}

void DeviceState::eraseFlash()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_flash.clear();
}

bool DeviceState::discoveryUnits(std::vector<DiscoveryUnit>& out) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    out = m_discoveryUnits;
    return m_discoveryListed;
}

void DeviceState::addDiscoveryUnit(const DiscoveryUnit& unit)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_discoveryListed = true;
    m_discoveryUnits.push_back(unit);
}

void DeviceState::setDiscoverySilent()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_discoveryListed = true;
    m_discoveryUnits.clear();
}

void DeviceState::setDiscoverySelf()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_discoveryListed = false;
    m_discoveryUnits.clear();
}

} // namespace zvsim
