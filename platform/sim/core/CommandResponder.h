#pragma once
#include <functional>
#include <string>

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
        return m_device.calibration().control(words, answer) || m_device.controllers().control(words, answer);
    }

    // What a START (0x01) and a STOP (0x02) do to the stream side: the sender's address, the
    // stream port (command port + 1), the rate exponent and the receivers.
    using StreamStart = std::function<void(const std::string& address, std::uint16_t port, int exponent, int receivers)>;
    using StreamStop = std::function<void()>;
    // What 0x0006 does: true puts the stream side into transmit, false back into receive.
    using StreamTransmit = std::function<void(bool transmit)>;
    void setStreamHooks(StreamStart start, StreamStop stop, StreamTransmit transmit = {})
    {
        m_streamStart = std::move(start);
        m_streamStop = std::move(stop);
        m_streamTransmit = std::move(transmit);
    }

    static constexpr std::uint16_t kRxFrequency = 0x0008;
    static constexpr std::uint16_t kStart = 0x0001;
    static constexpr std::uint16_t kStop = 0x0002;
    static constexpr std::uint16_t kTransmit = 0x0006;
    static constexpr std::uint16_t kAdcMode = 0x001F;
    static constexpr std::uint16_t kPaInfo = 0x0054;
    static constexpr std::uint16_t kAtuInfo = 0x005A;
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
    Bytes infoReply(const CommandHeader& request);
    // Answers the application commands that carry data back; false for the others.
    bool dataReply(const CommandHeader& h, const Bytes& payload, Replier& out);
    // The PA and tuner controllers' commands; false for the others.
    bool controllerReply(const CommandHeader& h, const Bytes& payload, Replier& out);
    void startStream(const Bytes& payload, const Incoming& in);

    DeviceState& m_device;
    StreamStart m_streamStart;
    StreamStop m_streamStop;
    StreamTransmit m_streamTransmit;
};

} // namespace zvsim
