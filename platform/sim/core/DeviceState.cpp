/*
 * Keeps the simulated transceiver's state behind one mutex, with getters that hand out copies, so
 * callers hold no lock while they use them. A firmware transfer goes through eraseFlash(),
 * storeFlashBlock() and quitBootLoader(), which checks the flash and opens the restart window;
 * failures set beforehand are used up along the way. The controllers keep a mutex of their own,
 * and resetControllers() and resetBootFaults() take it while holding this one, so the lock order
 * is device first, then controllers.
 */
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

// A later call replaces what is left of an earlier one; a count of zero or less cancels it.
void DeviceState::setVersionsFor(std::uint16_t major, std::uint16_t minor, int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pendingMajor = major;
    m_pendingMinor = minor;
    m_pendingCount = count > 0 ? count : 0;
}

// Changes only the copy it returns. After setVersionsFor(70, 1, 2) two calls give 70.1 and the
// third gives the identity's own versions again.
DeviceState::Identity DeviceState::takeInfoIdentity()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Identity id = m_identity;
    if (m_pendingCount > 0) {
        --m_pendingCount;
        id.versionMajor = m_pendingMajor;
        id.versionMinor = m_pendingMinor;
    }
    return id;
}

void DeviceState::setModelCode(std::uint32_t code)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_identity.modelCode = code;
}

Bytes DeviceState::paBlock() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_paBlock;
}

void DeviceState::setPaBlock(const Bytes& block)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_paBlock = block;
    // Holds the block to five bytes whatever came in: three bytes gain two zeros, seven lose the
    // last two.
    m_paBlock.resize(kPaBlock, 0);
}

Bytes DeviceState::atuBlock() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_atuBlock;
}

void DeviceState::setAtuBlock(const Bytes& block)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_atuBlock = block;
    m_atuBlock.resize(kAtuBlock, 0);
}

std::uint32_t DeviceState::adcMode() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_adcMode;
}

void DeviceState::setAdcMode(std::uint32_t word)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_adcMode = word;
}

std::size_t DeviceState::adcReplySize() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_adcReplySize;
}

void DeviceState::setAdcReplySize(std::size_t bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_adcReplySize = bytes;
}

void DeviceState::setClockStatus(std::uint32_t bits)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_identity.clockStatus = bits;
}

void DeviceState::setPcbRevision(std::uint32_t revision)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_identity.pcbRevision = revision;
}

// Defaults come from a fresh Identity, so they are written down once, in the struct. Serial and
// versions stay, as do the mode, the flash and the stored payloads.
void DeviceState::resetControllers()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pendingCount = 0;
    m_identity.modelCode = Identity{}.modelCode;
    m_paBlock = defaultPaBlock();
    m_atuBlock = defaultAtuBlock();
    m_calibration.reset();
    m_controllers.reset();
    m_identity.clockStatus = Identity{}.clockStatus;
    m_identity.pcbRevision = Identity{}.pcbRevision;
    m_adcMode = 0;
    m_adcReplySize = 22;
}

// Both maps are written under one lock. After the same code with argument 0 and then 1, a lookup
// by code alone gives the second payload, while one by code and argument still finds each.
void DeviceState::storePayload(std::uint16_t code, std::uint32_t argument, const Bytes& payload)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_payloads[code] = payload;
    m_payloadsByArgument[{code, argument}] = payload;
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

bool DeviceState::lastPayload(std::uint16_t code, std::uint32_t argument, Bytes& out) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_payloadsByArgument.find({code, argument});
    if (it == m_payloadsByArgument.end())
        return false;
    out = it->second;
    return true;
}

void DeviceState::setRxFrequency(int receiver, std::uint32_t tenthsHz)
{
    // Guards the array index; a receiver other than 0 or 1 is ignored here and reads as 0 Hz in
    // rxFrequencyHz().
    if (receiver < 0 || receiver >= kReceivers)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rxFrequency[receiver] = tenthsHz;
}

double DeviceState::rxFrequencyHz(int receiver) const
{
    if (receiver < 0 || receiver >= kReceivers)
        return 0.0;
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_rxFrequency[receiver] / 10.0;
}

bool DeviceState::storeFlashBlock(std::uint32_t offset, const Bytes& enciphered)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Rejections are owed per block index, not per offset, and each attempt uses up one: with a
    // count of 2 the third try reaches the flash.
    auto reject = m_rejects.find(offset / BootFlash::kBlock);
    if (reject != m_rejects.end() && reject->second > 0) {
        --reject->second;
        return false;
    }
    if (!m_flash.write(offset, enciphered.data(), enciphered.size()))
        return false;
    // A set of offsets, so a block written twice counts once; a failed write is not counted.
    m_written.insert(offset);
    return true;
}

std::size_t DeviceState::flashBlockCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_written.size();
}

bool DeviceState::eraseFlash()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A failure owed leaves the flash and the block count as they were.
    if (m_eraseFailures > 0) {
        --m_eraseFailures;
        return false;
    }
    m_flash.erase();
    m_written.clear();
    return true;
}

Bytes DeviceState::flash(std::size_t offset, std::size_t length) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_flash.read(offset, length);
}

// The mode becomes Application whether or not the check passes; a bad image only keeps the old
// versions and opens no restart window. mode() therefore reads Application during the 800 ms
// restart, and restarting() is what tells the two apart.
bool DeviceState::quitBootLoader()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool valid = m_flash.crcValid();
    m_flashCheck = valid ? 1 : 0;
    if (valid) {
        m_identity.versionMajor = kFlashedMajor;
        m_identity.versionMinor = kFlashedMinor;
        m_restartUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRestartMs);
    }
    m_mode = Mode::Application;
    return valid;
}

bool DeviceState::restarting() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::chrono::steady_clock::now() < m_restartUntil;
}

int DeviceState::lastFlashCheck() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_flashCheck;
}

void DeviceState::failErases(int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_eraseFailures = count;
}

void DeviceState::rejectBlock(std::uint32_t index, int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rejects[index] = count;
}

void DeviceState::setNeverEntersBootLoader(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_neverBoot = on;
}

bool DeviceState::neverEntersBootLoader() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_neverBoot;
}

// Clearing the deadline also ends a restart still running. The mode and the versions taken from a
// flashed image stay.
void DeviceState::resetBootFaults()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_eraseFailures = 0;
    m_controllers.resetFaults();
    m_rejects.clear();
    m_neverBoot = false;
    m_flashCheck = -1;
    m_restartUntil = {};
}

// m_discoveryListed tells an empty list that means silence from one that means the device answers
// as itself; out is overwritten in either case.
bool DeviceState::discoveryUnits(std::vector<DiscoveryUnit>& out) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    out = m_discoveryUnits;
    return m_discoveryListed;
}

// The first unit added ends the device's answer as itself; to have both, the device must be listed
// as well.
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
