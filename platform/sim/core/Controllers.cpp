/*
 * Answers the commands for the PA and tuner controllers and the address change, and lets a test
 * set how they answer. handle() sorts a command by its code: boot-loader commands go to boot()
 * with the controller concerned, the rest are answered on the spot. A transfer runs go-to-boot,
 * erase, blocks in rising order, reset; block mistakes are noted as faults while the reply still
 * says ok. control() sets the switches and reads the faults back. The public methods each take the
 * same mutex, so none may call another.
 */
#include "Controllers.h"

#include <cstdlib>

#include "BootFlash.h"

namespace zvsim {

namespace {
constexpr std::uint32_t kOk = 1;
constexpr std::uint32_t kRefused = 0;
constexpr std::size_t kCrcBytes = 4;

Bytes plain(const CommandHeader& request, std::uint32_t status, const Bytes& payload = {})
{
    CommandHeader h;
    h.signature = request.signature;
    h.code = request.code;
    h.length = static_cast<std::uint16_t>(payload.size());
    h.argument = request.argument;
    h.word10 = status;
    Bytes r = h.build(payload.size());
    std::copy(payload.begin(), payload.end(), r.begin() + CommandHeader::kSize);
    return r;
}

bool number(const std::string& text, long& out)
{
    return parseNumber(text, out);
}
}

// Empties the transfer but keeps the test's switches (refuseErase, silentBlock, refuseReset,
// acceptReset), so a fault set up before an erase still holds after it.
void Controllers::BootLoader::clear()
{
    image.assign(imageSize, 0);
    erased = false;
    nextOffset = 0;
    blocks = 0;
    faults.clear();
    checked = -1;
}

// The fresh BootLoader objects drop the test's switches too, unlike clear(). m_tuneBegan may stay
// stale: it is read only while Tuning, and entering that phase sets it.
void Controllers::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pa = BootLoader(kPaImage);
    m_atu = BootLoader(kAtuImage);
    m_tunerState.assign(6, 0);
    m_meterWatts = 0;
    m_meterSwr10 = 10;
    m_tunerWord = 0;
    m_addressReply = AddressReply::Ok;
    m_tuneOutcome = TuneOutcome::Success;
    m_tuningTime = std::chrono::milliseconds(300);
    m_tunePhase = TunePhase::Idle;
}

// Works the flag out from the clock at each call; no timer changes it. With a tuning time of 300
// ms it is true until 300 ms after the begin, then false until the end command arrives, when the
// outcome decides.
bool Controllers::tunerFlag() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Tested before the phase, so a stuck tuner's flag stays up even after the end command; only
    // Idle, before a first tune, reads false.
    if (m_tuneOutcome == TuneOutcome::Stuck && m_tunePhase != TunePhase::Idle)
        return true;
    switch (m_tunePhase) {
    case TunePhase::Tuning:
        return std::chrono::steady_clock::now() < m_tuneBegan + m_tuningTime;
    case TunePhase::Ended:
        return m_tuneOutcome == TuneOutcome::Success;
    default:
        return false;
    }
}

void Controllers::resetFaults()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (BootLoader* b : {&m_pa, &m_atu}) {
        b->refuseErase = false;
        b->silentBlock = -1;
        b->refuseReset = false;
        b->acceptReset = false;
    }
    m_addressReply = AddressReply::Ok;
}

Controllers::Answer Controllers::handle(const CommandHeader& h, const Bytes& payload, bool& paBoot, bool& atuBoot, Bytes& reply)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    switch (h.code) {
    case 0x50: case 0x51: case 0x52: case 0x53:
        return boot(m_pa, h, payload, paBoot, reply, h.code == 0x53, h.code == 0x50, h.code == 0x51, h.code == 0x52);
    case 0x5B: case 0x5C: case 0x5D: case 0x5E:
        return boot(m_atu, h, payload, atuBoot, reply, h.code == 0x5E, h.code == 0x5B, h.code == 0x5C, h.code == 0x5D);
    case kTunerState:
        // Six bytes or more write the state, of which the first six count; anything shorter, five
        // bytes included, is taken as a read.
        if (payload.size() >= m_tunerState.size()) {
            std::copy(payload.begin(), payload.begin() + std::ptrdiff_t(m_tunerState.size()), m_tunerState.begin());
            reply = plain(h, kOk);
        } else {
            reply = plain(h, kOk, m_tunerState);
        }
        return Answer::Reply;
    case kTunerMeter:
        reply = plain(h, kOk, Bytes{m_meterWatts, m_meterSwr10});
        return Answer::Reply;
    case kTunerTune:
        if (payload.empty()) {
            Bytes word(4, 0);
            putLe32(word, 0, m_tunerWord);
            reply = plain(h, kOk, word);
        } else {
            // The flag word: 1 a tune begins, 0 it ends.
            if (getLe32(payload, 0) != 0) {
                m_tunePhase = TunePhase::Tuning;
                m_tuneBegan = std::chrono::steady_clock::now();
            } else if (m_tunePhase == TunePhase::Tuning) {
                m_tunePhase = TunePhase::Ended;
            }
            reply = plain(h, kOk);
        }
        return Answer::Reply;
    case kSetAddress:
        if (m_addressReply == AddressReply::Silent)
            return Answer::Silent;
        reply = plain(h, m_addressReply == AddressReply::Ok ? kOk : kRefused);
        return Answer::Reply;
    default:
        return Answer::NotOurs;
    }
}

// Runs with handle()'s lock held and takes none itself. At most one of the four flags is set, as
// each comes from comparing the same code; inBoot is the caller's boot flag, changed in place.
Controllers::Answer Controllers::boot(BootLoader& b, const CommandHeader& h, const Bytes& payload, bool& inBoot,
    Bytes& reply, bool goToBoot, bool erase, bool block, bool resetCode)
{
    if (goToBoot) {
        inBoot = true;
        reply = plain(h, kOk);
        return Answer::Reply;
    }
    if (erase) {
        // Only the boot loader erases.
        const bool ok = inBoot && !b.refuseErase;
        if (ok) {
            b.clear();
            // clear() sets erased to false, so the flag must be raised after it.
            b.erased = true;
        }
        reply = plain(h, ok ? kOk : kRefused);
        return Answer::Reply;
    }
    if (block) {
        const std::size_t offset = getLe16(payload, 0);
        // The switch holds a block index, the command a byte offset: index 3 matches offset 24. It
        // is not used up, so each resend of that block stays unanswered too.
        if (b.silentBlock >= 0 && offset == std::size_t(b.silentBlock) * kBlock)
            return Answer::Silent;
        // A sender that missed the reply repeats its last block: with nextOffset 16, offset 8 is
        // such a repeat. It is acknowledged but neither written nor counted again, so blocks stays
        // the number of distinct ones.
        const bool resend = b.blocks > 0 && offset + kBlock == b.nextOffset;
        // The first failing test names the fault, and the block is not written. The past-end test
        // matters once the image is full: for 20480 bytes the next offset expected is 20480, which
        // passes the order test.
        if (!inBoot || !b.erased)
            b.faults.push_back("block-outside-erase");
        else if (payload.size() != kBlockPayload || h.length != kBlockPayload || getLe16(payload, 2) != kBlock)
            b.faults.push_back("block-size@" + std::to_string(offset));
        else if (offset != b.nextOffset && !resend)
            b.faults.push_back("block-order@" + std::to_string(offset));
        else if (offset + kBlock > b.imageSize)
            b.faults.push_back("block-past-end@" + std::to_string(offset));
        else if (!resend) {
            std::copy(payload.begin() + 4, payload.begin() + 4 + std::ptrdiff_t(kBlock), b.image.begin() + std::ptrdiff_t(offset));
            b.nextOffset = offset + kBlock;
            ++b.blocks;
        }
        // Faulty blocks are acknowledged too, so a sender learns of them only at the reset, if the
        // image is then incomplete.
        reply = plain(h, kOk);
        return Answer::Reply;
    }
    if (resetCode) {
        // A refusal wins over acceptReset when both are set, and neither path touches checked.
        if (b.refuseReset) {
            reply = plain(h, kRefused);
            return Answer::Reply;
        }
        if (b.acceptReset) {
            // The firmware already in the flash is sound: the boot loader starts it.
            inBoot = false;
            reply = plain(h, kOk);
            return Answer::Reply;
        }
        // For the PA image 2560 blocks of 8 bytes make 20480; the CRC then covers the first 20476
        // and is compared with the last four. An incomplete image skips the calculation.
        const bool whole = b.erased && b.blocks * kBlock == b.imageSize;
        const std::size_t covered = b.imageSize - kCrcBytes;
        const bool crc = whole && BootFlash::crc32(b.image.data(), covered) == getLe32(b.image, covered);
        b.checked = crc ? 1 : 0;
        if (!crc)
            b.faults.push_back(whole ? "crc" : "incomplete");
        // The boot loader starts the new firmware only when the image is whole and sound.
        if (crc)
            inBoot = false;
        reply = plain(h, crc ? kOk : kRefused);
        return Answer::Reply;
    }
    return Answer::NotOurs;
}

// Returns false, with answer untouched, when the words are not a controller request; once they
// are, it returns true even for a bad one and puts the error in answer.
bool Controllers::control(const std::vector<std::string>& w, std::string& answer)
{
    if (w.empty() || w[0] != "controller" || w.size() < 2)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto ok = [&](const std::string& data = {}) {
        answer = data + "ok\n";
        return true;
    };
    long a = 0;
    if (w[1] == "pa" || w[1] == "atu") {
        BootLoader& b = w[1] == "pa" ? m_pa : m_atu;
        if (w.size() == 3 && w[2] == "verdict") {
            std::string faults;
            for (const std::string& f : b.faults)
                faults += (faults.empty() ? "" : ",") + f;
            return ok("verdict " + (faults.empty() ? std::string("clean") : faults) + " blocks "
                + std::to_string(b.blocks) + " checked " + std::to_string(b.checked) + '\n');
        }
        if (w.size() == 3 && w[2] == "image")
            return ok("image " + hex(b.image) + '\n');
        if (w.size() == 4 && number(w[3], a)) {
            if (w[2] == "erase-refuse") {
                b.refuseErase = a != 0;
                return ok();
            }
            if (w[2] == "silent-block") {
                b.silentBlock = a;
                return ok();
            }
            if (w[2] == "reset-refuse") {
                b.refuseReset = a != 0;
                return ok();
            }
            if (w[2] == "reset-accept") {
                b.acceptReset = a != 0;
                return ok();
            }
        }
    }
    if (w[1] == "tuner-state" && w.size() == 6) {
        long l = 0, c = 0, d = 0, r = 0;
        // All four values are checked before the first write, so a request out of range leaves the
        // old state whole. L and C are stored low byte first: 300 becomes 2C 01.
        if (number(w[2], l) && number(w[3], c) && number(w[4], d) && number(w[5], r) && l >= 0 && l <= 0xFFFF
            && c >= 0 && c <= 0xFFFF && d >= 0 && d <= 0xFF && r >= 0 && r <= 0xFF) {
            putLe16(m_tunerState, 0, std::uint16_t(l));
            putLe16(m_tunerState, 2, std::uint16_t(c));
            m_tunerState[4] = std::uint8_t(d);
            m_tunerState[5] = std::uint8_t(r);
            return ok();
        }
    }
    if (w[1] == "tuner-state?" && w.size() == 2)
        return ok("tuner-state " + hex(m_tunerState) + '\n');
    long b = 0;
    if (w[1] == "tuner-meter" && w.size() == 4 && number(w[2], a) && number(w[3], b) && a >= 0 && a <= 255 && b >= 0
        && b <= 255) {
        m_meterWatts = std::uint8_t(a);
        m_meterSwr10 = std::uint8_t(b);
        return ok();
    }
    if (w[1] == "tuner-word" && w.size() == 3 && number(w[2], a) && a >= 0 && a <= 0xFFFFFFFFL) {
        m_tunerWord = std::uint32_t(a);
        return ok();
    }
    if (w[1] == "address-reply" && w.size() == 3 && (w[2] == "ok" || w[2] == "refuse" || w[2] == "silent")) {
        m_addressReply = w[2] == "ok" ? AddressReply::Ok : (w[2] == "refuse" ? AddressReply::Refuse : AddressReply::Silent);
        return ok();
    }
    if (w[1] == "tune-outcome" && w.size() == 4 && (w[2] == "success" || w[2] == "failure" || w[2] == "stuck")
        && number(w[3], a) && a >= 0 && a <= 60000) {
        m_tuneOutcome = w[2] == "success" ? TuneOutcome::Success : (w[2] == "failure" ? TuneOutcome::Failure : TuneOutcome::Stuck);
        m_tuningTime = std::chrono::milliseconds(a);
        return ok();
    }
    answer = "err bad controller request\n";
    return true;
}

} // namespace zvsim
