#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "BootFlash.h"
#include "CalibrationStore.h"
#include "Controllers.h"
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

    // The PA and tuner controllers' information blocks (replies to 0x54 and 0x5A).
    static constexpr std::size_t kPaBlock = 5;
    static constexpr std::size_t kAtuBlock = 10;
    static Bytes defaultPaBlock() { return {1, 0, 13, 0, 1}; }
    static Bytes defaultAtuBlock() { return {255, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }

    Mode mode() const;
    void setMode(Mode m);
    Identity identity() const;
    void setIdentity(const Identity& id);
    void setVersions(std::uint16_t major, std::uint16_t minor);
    // The next count information replies carry these versions instead of the identity's.
    void setVersionsFor(std::uint16_t major, std::uint16_t minor, int count);
    // The identity one information reply carries; takes one of the versions set for a count.
    Identity takeInfoIdentity();
    void setModelCode(std::uint32_t code);

    Bytes paBlock() const;
    void setPaBlock(const Bytes& block);
    Bytes atuBlock() const;
    void setAtuBlock(const Bytes& block);
    // The calibration records the transceiver keeps (0x0D/0x0E admin, 0x0F/0x10 user).
    CalibrationStore& calibration() { return m_calibration; }
    // The PA and tuner controllers' boot loaders, the tuner and the address change.
    Controllers& controllers() { return m_controllers; }
    const Controllers& controllers() const { return m_controllers; }
    void setClockStatus(std::uint32_t bits);
    void setPcbRevision(std::uint32_t revision);
    std::uint32_t adcMode() const;
    void setAdcMode(std::uint32_t word);
    // The length of the ADC mode read reply: 22 bytes (the word alone) or 26 (a second, zero
    // word after it, as other firmware answers).
    std::size_t adcReplySize() const;
    void setAdcReplySize(std::size_t bytes);
    // PA, tuner, records, ADC mode, model code and pending versions as a fresh device has them.
    void resetControllers();

    // Application commands acknowledged so far: the last payload per code, whatever its
    // argument, and per code and argument (what the transceiver holds of a setting per
    // receiver, such as each one's frequency).
    void storePayload(std::uint16_t code, std::uint32_t argument, const Bytes& payload);
    bool lastPayload(std::uint16_t code, Bytes& out) const;
    bool lastPayload(std::uint16_t code, std::uint32_t argument, Bytes& out) const;
    // Each receiver's centre frequency as the last receive frequency command set it, in
    // tenths of a hertz; 0 before any came.
    static constexpr int kReceivers = 2;
    void setRxFrequency(int receiver, std::uint32_t tenthsHz);
    double rxFrequencyHz(int receiver) const;
    // The boot loader's program flash. An erase fails (false) while failures are owed; a
    // block is deciphered into the flash unless it is to be rejected.
    bool eraseFlash();
    bool storeFlashBlock(std::uint32_t offset, const Bytes& enciphered);
    std::size_t flashBlockCount() const; // blocks written since the last erase
    Bytes flash(std::size_t offset, std::size_t length) const;
    // Leaves the boot loader: the flash's CRC is checked, and a valid image starts as the
    // firmware it carries (versions kFlashedMajor/kFlashedMinor) after a restart of
    // kRestartMs, during which nothing answers. Returns the check's result.
    bool quitBootLoader();
    bool restarting() const;
    // The outcome of the last quit: -1 none yet, 0 bad CRC, 1 good.
    int lastFlashCheck() const;

    void failErases(int count);
    void rejectBlock(std::uint32_t index, int count);
    // The firmware acknowledges the request to enter the boot loader but stays where it is.
    void setNeverEntersBootLoader(bool on);
    bool neverEntersBootLoader() const;
    // Back to a fresh device's boot-loader settings (flash kept).
    void resetBootFaults();

    static constexpr std::uint16_t kFlashedMajor = 72;
    static constexpr std::uint16_t kFlashedMinor = 8;
    static constexpr int kRestartMs = 800;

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
    std::uint16_t m_pendingMajor = 0;
    std::uint16_t m_pendingMinor = 0;
    int m_pendingCount = 0;
    Bytes m_paBlock = defaultPaBlock();
    Bytes m_atuBlock = defaultAtuBlock();
    CalibrationStore m_calibration;
    Controllers m_controllers;
    std::uint32_t m_adcMode = 0;
    std::size_t m_adcReplySize = 22;
    std::map<std::uint16_t, Bytes> m_payloads;
    std::map<std::pair<std::uint16_t, std::uint32_t>, Bytes> m_payloadsByArgument;
    std::uint32_t m_rxFrequency[kReceivers] = {};
    BootFlash m_flash;
    std::set<std::uint32_t> m_written;
    int m_eraseFailures = 0;
    std::map<std::uint32_t, int> m_rejects; // block index -> rejections owed
    bool m_neverBoot = false;
    int m_flashCheck = -1;
    std::chrono::steady_clock::time_point m_restartUntil{};
    bool m_discoveryListed = false;
    std::vector<DiscoveryUnit> m_discoveryUnits;
};

} // namespace zvsim
