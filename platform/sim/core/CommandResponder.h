#pragma once
#include "CalibrationStore.h"
#include "DeviceState.h"
#include "Responder.h"

namespace zvsim {

// The command port: application commands while the firmware runs, boot-loader commands
// once it was sent to the boot loader.
class CommandResponder : public Responder
{
public:
    explicit CommandResponder(DeviceState& device) : m_device(device) {}

    const char* name() const override { return "command"; }
    int codeOf(const Bytes& datagram) const override;
    void handle(const Incoming& in, Replier& out) override;
    bool control(const std::vector<std::string>& words, std::string& answer) override
    {
        return m_calibration.control(words, answer);
    }
    CalibrationStore& calibration() { return m_calibration; }

    static constexpr std::uint16_t kInfo = 0x001A;
    static constexpr std::uint16_t kGoToBoot = 0x001C;
    static constexpr std::uint16_t kBootErase = 0x0001;
    static constexpr std::uint16_t kBootBlock = 0x0002;
    static constexpr std::uint16_t kBootDataFlashBlock = 0x0003;
    static constexpr std::uint16_t kBootRevision = 0x0004;
    static constexpr std::uint16_t kBootSerial = 0x0005;
    static constexpr std::uint16_t kBootQuit = 0x0006;
    static constexpr std::size_t kFlashBlock = 1024;
    static constexpr std::size_t kDataFlashBlock = 1056;

private:
    void application(const CommandHeader& h, const Incoming& in, Replier& out);
    void bootLoader(const CommandHeader& h, const Incoming& in, Replier& out);
    Bytes infoReply(const CommandHeader& request) const;

    DeviceState& m_device;
    CalibrationStore m_calibration;
};

} // namespace zvsim
