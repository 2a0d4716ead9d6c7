#pragma once
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Wire.h"

namespace zvsim {

// The transceiver's PA and tuner controllers around their information blocks: each with a boot
// loader that takes an image in 8-byte blocks and checks its CRC-32 when told to leave, and the
// tuner's L/C state, meter, tune flag and status word; also the address change (0x12).
// Requests on the control channel (all "controller ..."):
//   controller <pa|atu> erase-refuse <0|1> | silent-block <index, -1 none> | reset-refuse <0|1>
//   controller <pa|atu> reset-accept <0|1>  (a reset passes without a transfer: the flash already
//                                            holds a sound firmware)
//   controller <pa|atu> verdict   -> "verdict <clean|faults...> blocks <n> boot <0|1>"
//   controller <pa|atu> image     -> "image <hex>" (what the transfer wrote)
//   controller tuner-state <L> <C> <D> <reserved> | controller tuner-meter <watts> <swr x 10>
//   controller tuner-word <word> | controller address-reply <ok|refuse|silent>
//   controller tune-outcome <success|failure|stuck> <tuning ms>
//   controller tuner-state?       -> "tuner-state <hex>"
class Controllers
{
public:
    static constexpr std::uint16_t kSetAddress = 0x0012;
    static constexpr std::uint16_t kRestart = 0x003C;
    static constexpr std::uint16_t kPaErase = 0x0050;
    static constexpr std::uint16_t kAtuErase = 0x005B;
    static constexpr std::uint16_t kTunerState = 0x005F;
    static constexpr std::uint16_t kTunerMeter = 0x0060;
    static constexpr std::uint16_t kTunerTune = 0x0061;
    static constexpr std::size_t kPaImage = 20480;
    static constexpr std::size_t kAtuImage = 24576;
    static constexpr std::size_t kBlock = 8;
    static constexpr std::size_t kBlockPayload = 12;

    // One controller's boot loader. The boot flag itself is bit 0 of the flags byte of the
    // controller's information block, which the device state keeps.
    struct BootLoader
    {
        explicit BootLoader(std::size_t size) : imageSize(size), image(size, 0) {}
        std::size_t imageSize;
        Bytes image;
        bool erased = false;
        std::size_t nextOffset = 0; // the block expected next
        std::size_t blocks = 0;     // distinct blocks taken since the erase
        std::vector<std::string> faults;
        int checked = -1; // the last reset's check: -1 none, 0 failed, 1 passed
        bool refuseErase = false;
        long silentBlock = -1;
        bool refuseReset = false;
        bool acceptReset = false;
        void clear();
    };

    // What an application command of the controllers gets: NotOurs for other codes, Silent
    // when it stays unanswered, else the reply. The boot flags come from the information
    // blocks and go back there: go-to-boot sets one, a passed reset clears it.
    enum class Answer { NotOurs, Reply, Silent };
    Answer handle(const CommandHeader& h, const Bytes& payload, bool& paBoot, bool& atuBoot, Bytes& reply);
    bool control(const std::vector<std::string>& words, std::string& answer);
    // The tuner's flag, bit 11 of the status word: set from a tune's begin for the tuning time,
    // then clear; at the tune's end set again for a success, left clear for a failure; a stuck
    // tuner never clears it.
    bool tunerFlag() const;
    void reset();
    void resetFaults();

private:
    Answer boot(BootLoader& b, const CommandHeader& h, const Bytes& payload, bool& inBoot, Bytes& reply,
        bool goToBoot, bool erase, bool block, bool resetCode);

    mutable std::mutex m_mutex;
    BootLoader m_pa{kPaImage};
    BootLoader m_atu{kAtuImage};
    Bytes m_tunerState = Bytes(6, 0);
    std::uint8_t m_meterWatts = 0;
    std::uint8_t m_meterSwr10 = 10;
    std::uint32_t m_tunerWord = 0;
    enum class AddressReply { Ok, Refuse, Silent } m_addressReply = AddressReply::Ok;
    enum class TuneOutcome { Success, Failure, Stuck } m_tuneOutcome = TuneOutcome::Success;
    std::chrono::milliseconds m_tuningTime{300};
    enum class TunePhase { Idle, Tuning, Ended } m_tunePhase = TunePhase::Idle;
    std::chrono::steady_clock::time_point m_tuneBegan{};
};

} // namespace zvsim
