/*
 * Decodes command-port datagrams and answers them while changing the shared DeviceState. The
 * header's signature and the device's mode together choose the application path or the boot-loader
 * path, and a datagram that does not fit the mode gets no reply. On the application path,
 * dataReply() is tried first, then controllerReply(), and what neither claims is acknowledged
 * plainly. START, STOP and transmit then also reach the stream side through hooks, which may be
 * unset.
 */
#include "CommandResponder.h"

#include <algorithm>

namespace zvsim {

namespace {
// Success is 1 for the application but 0 for the boot loader, where 1 means failure, so the two
// sets must not be mixed.
constexpr std::uint32_t kAppOk = 1;
constexpr std::uint32_t kBootOk = 0;
constexpr std::uint32_t kBootFailed = 1;
constexpr std::size_t kInfoBlock = 32;

// Echoes the request's signature, code and argument and puts the status in word10. The length
// field is 16 bits wide and counts the payload alone; callers fill the payload afterwards, from
// offset CommandHeader::kSize.
Bytes plainReply(const CommandHeader& request, std::uint32_t status, std::size_t payload = 0)
{
    CommandHeader h;
    h.signature = request.signature;
    h.code = request.code;
    h.length = static_cast<std::uint16_t>(payload);
    h.argument = request.argument;
    h.word10 = status;
    return h.build(payload);
}
}

// Gives -1 when no header can be parsed, a value that none of the unsigned command codes can take.
int CommandResponder::codeOf(const Bytes& d) const
{
    CommandHeader h;
    return CommandHeader::parse(d, h) ? h.code : -1;
}

void CommandResponder::handle(const Incoming& in, Replier& out)
{
    CommandHeader h;
    if (!CommandHeader::parse(in.bytes, h))
        return;
    // A device that restarts into new firmware hears nothing for a while.
    if (m_device.restarting())
        return;
    // Read once, so that both tests below judge the datagram by the same mode.
    const bool boot = m_device.mode() == DeviceState::Mode::BootLoader;
    if (h.signature == sig::kApplication && !boot)
        application(h, in, out);
    else if ((h.signature == sig::kBootLoader || h.signature == sig::kBootProbe) && boot)
        bootLoader(h, in, out);
    // Everything else stays unanswered, as the real device's other mode does.
}

void CommandResponder::application(const CommandHeader& h, const Incoming& in, Replier& out)
{
    switch (h.code) {
    case kInfo:
        out.reply(h.code, infoReply(h));
        return;
    case kGoToBoot:
        out.reply(h.code, plainReply(h, kAppOk));
        // A device set never to enter the boot loader has still answered success above; its mode
        // stays, so handle() leaves the boot-loader commands that follow unanswered.
        if (!m_device.neverEntersBootLoader())
            m_device.setMode(DeviceState::Mode::BootLoader);
        return;
    default: {
        const Bytes payload(in.bytes.begin() + CommandHeader::kSize, in.bytes.end());
        // Stored before a reply is chosen, so codes without a handler of their own are kept too.
        // kInfo and kGoToBoot have returned by now and are not.
        m_device.storePayload(h.code, h.argument, payload);
        // The receiver's centre moves: the stream side's stations placed on the dial follow.
        if (h.code == kRxFrequency && payload.size() >= 4 && h.argument < std::uint32_t(DeviceState::kReceivers))
            m_device.setRxFrequency(int(h.argument), getLe32(payload, 0));
        // True from either means the command is dealt with, even if no reply went out, so the
        // plain acknowledgement must not follow.
        if (dataReply(h, payload, out) || controllerReply(h, payload, out))
            return;
        // Reached by unknown codes as well, which therefore count as success. The acknowledgement
        // is handed over before a hook starts or stops the stream.
        out.reply(h.code, plainReply(h, kAppOk));
        if (h.code == kStart)
            startStream(payload, in);
        else if (h.code == kStop && m_streamStop)
            m_streamStop();
        else if (h.code == kTransmit && m_streamTransmit && payload.size() >= 4)
            m_streamTransmit(getLe32(payload, 0) != 0);
        return;
    }
    }
}

bool CommandResponder::dataReply(const CommandHeader& h, const Bytes& payload, Replier& out)
{
    // The length field follows the block's size, so the copy exactly fills the room plainReply()
    // made.
    const auto withBlock = [&](const Bytes& block) {
        Bytes r = plainReply(h, kAppOk, block.size());
        std::copy(block.begin(), block.end(), r.begin() + CommandHeader::kSize);
        out.reply(h.code, std::move(r));
        return true;
    };
    switch (h.code) {
    case kPaInfo:
        return withBlock(m_device.paBlock());
    case kAtuInfo:
        return withBlock(m_device.atuBlock());
    case CalibrationStore::kWriteAdmin:
    case CalibrationStore::kReadAdmin:
    case CalibrationStore::kWriteUser:
    case CalibrationStore::kReadUser:
        return m_device.calibration().handle(h, payload, out);
    case kAdcMode:
        // With a word it sets the mode; without one it reports it.
        if (payload.size() >= 4) {
            m_device.setAdcMode(getLe32(payload, 0));
            out.reply(h.code, plainReply(h, kAppOk));
        } else {
            // adcReplySize() counts the whole datagram. With the 18-byte header (486 less 468 for
            // a calibration record), 22 leaves a 4-byte payload and 26 leaves 8, the mode taking
            // the first four.
            Bytes r = plainReply(h, kAppOk, m_device.adcReplySize() - CommandHeader::kSize);
            putLe32(r, CommandHeader::kSize, m_device.adcMode());
            out.reply(h.code, std::move(r));
        }
        return true;
    default:
        return false;
    }
}

// Bit 0 of byte 1 in each block tells whether that controller is in its boot loader. The bits are
// handed over as flags that the handler may change, and a changed flag is written back to its
// block.
bool CommandResponder::controllerReply(const CommandHeader& h, const Bytes& payload, Replier& out)
{
    Bytes pa = m_device.paBlock();
    Bytes atu = m_device.atuBlock();
    bool paBoot = pa.size() > 1 && (pa[1] & 1u);
    bool atuBoot = atu.size() > 1 && (atu[1] & 1u);
    Bytes reply;
    const Controllers::Answer answer = m_device.controllers().handle(h, payload, paBoot, atuBoot, reply);
    if (answer == Controllers::Answer::NotOurs)
        return false;
    if (pa.size() > 1 && bool(pa[1] & 1u) != paBoot) {
        // Replaces bit 0 alone: flags of 0x06 become 0x07 when paBoot turns true, and the other
        // bits survive.
        pa[1] = std::uint8_t((pa[1] & ~1u) | (paBoot ? 1u : 0u));
        m_device.setPaBlock(pa);
    }
    if (atu.size() > 1 && bool(atu[1] & 1u) != atuBoot) {
        atu[1] = std::uint8_t((atu[1] & ~1u) | (atuBoot ? 1u : 0u));
        m_device.setAtuBlock(atu);
    }
    // A command can be claimed without a reply; the true below then keeps application() silent
    // too.
    if (answer == Controllers::Answer::Reply)
        out.reply(h.code, std::move(reply));
    return true;
}

void CommandResponder::startStream(const Bytes& payload, const Incoming& in)
{
    // Receivers at payload offset 36, the decimation (the rate's exponent) at 38.
    const int receivers = getLe16(payload, 36);
    const int exponent = getLe16(payload, 38);
    // A start outside one or two receivers and exponents 0 to 3 has no effect on the stream,
    // though application() has already acknowledged it.
    if (!m_streamStart || receivers < 1 || receivers > 2 || exponent > 3)
        return;
    m_streamStart(in.peerAddress, static_cast<std::uint16_t>(in.localPort + 1), exponent, receivers);
}

void CommandResponder::bootLoader(const CommandHeader& h, const Incoming& in, Replier& out)
{
    // This signature gets an answer to two codes only. Its kBootSerial reply is a bare header,
    // while the same code under kBootLoader carries the serial number.
    if (h.signature == sig::kBootProbe) {
        // The presence query, and the erase of the older update protocol.
        if (h.code == kBootSerial)
            out.reply(h.code, plainReply(h, kBootOk));
        else if (h.code == kBootErase)
            out.reply(h.code, plainReply(h, m_device.eraseFlash() ? kBootOk : kBootFailed));
        return;
    }
    const DeviceState::Identity id = m_device.identity();
    switch (h.code) {
    case kBootErase:
        out.reply(h.code, plainReply(h, m_device.eraseFlash() ? kBootOk : kBootFailed));
        return;
    case kBootBlock:
        // A block of the wrong size is dropped without a reply; status 1 is kept for a block that
        // storeFlashBlock() refuses.
        if (in.bytes.size() != CommandHeader::kSize + kFlashBlock)
            return;
        out.reply(h.code,
            plainReply(h, m_device.storeFlashBlock(h.argument, Bytes(in.bytes.begin() + CommandHeader::kSize, in.bytes.end())) ? kBootOk : kBootFailed));
        return;
    case kBootDataFlashBlock:
        // The serial data-flash page: taken whole and acknowledged; nothing reads it back.
        if (in.bytes.size() != CommandHeader::kSize + kDataFlashBlock)
            return;
        out.reply(h.code, plainReply(h, kBootOk));
        return;
    case kBootRevision: {
        Bytes r = plainReply(h, kBootOk, 2);
        putLe16(r, CommandHeader::kSize, id.bootRevision);
        out.reply(h.code, std::move(r));
        return;
    }
    case kBootSerial: {
        Bytes r = plainReply(h, kBootOk, 4);
        putLe32(r, CommandHeader::kSize, id.serial);
        out.reply(h.code, std::move(r));
        return;
    }
    case kBootQuit:
        // The boot loader checks the image's CRC before it starts it.
        out.reply(h.code, plainReply(h, m_device.quitBootLoader() ? kBootOk : kBootFailed));
        return;
    // Unknown codes get no answer here, unlike on the application path.
    default:
        return;
    }
}

Bytes CommandResponder::infoReply(const CommandHeader& request)
{
    // Versions set for the next n information replies are counted by reply, so this is called once
    // for each reply, and identity() serves the other readers.
    const DeviceState::Identity id = m_device.takeInfoIdentity();
    Bytes r = plainReply(request, kAppOk, kInfoBlock);
    const std::size_t p = CommandHeader::kSize;
    putLe16(r, p + 4, id.versionMajor);
    putLe16(r, p + 6, id.versionMinor);
    // The model code is the one big-endian field: 0x0102 is sent as 00 00 01 02, where the
    // little-endian fields would give 02 01 00 00.
    putBe32(r, p + 8, id.modelCode);
    putLe32(r, p + 20, id.serial);
    putLe32(r, p + 24, id.clockStatus);
    putLe32(r, p + 28, id.pcbRevision);
    return r;
}

} // namespace zvsim
