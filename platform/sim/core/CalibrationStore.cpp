/*
 * Plays the transceiver's store of two calibration records, admin and user, each with a CRC-32 in
 * front. handle serves the read and write commands from the wire and logs writes and malformed
 * requests; control lets a test read, replace or reset the same state through text requests. One
 * mutex guards the records and both logs. The public methods that touch them take it themselves,
 * so none of these may be called while it is held.
 */
#include "CalibrationStore.h"

#include <cstring>

#include "BootFlash.h"

namespace zvsim {

namespace {
constexpr std::uint32_t kAccepted = 1;
// Enough for any test; a long manual run keeps the latest.
constexpr std::size_t kKeptEntries = 256;

// Offsets inside a record.
constexpr std::size_t kCrc = 0;
// The CRC's own four bytes are left out of what it covers; otherwise storing it would change the
// result.
constexpr std::size_t kCovered = 4;
constexpr std::size_t kPreamp = 4;
// From here to kPower the fields follow one another without a gap: two 8-byte doubles up to 260,
// six 4-byte words up to 284 and twenty floats up to 364.
constexpr std::size_t kFactor = 244;
constexpr std::size_t kFactor2 = 252;
constexpr std::size_t kFixed = 260;
constexpr std::size_t kPowerMeter = 284;
constexpr std::size_t kPower = 364;
// Four 4-byte words, 452 to 467, which end the record.
constexpr std::size_t kOf = 452;

// Low byte first, whatever the host's byte order. There is no bounds check: at + 8 must not pass
// the end of b.
void putLe64(Bytes& b, std::size_t at, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// memcpy takes the bits of the double without converting its value: 1.0 is 0x3FF0000000000000, so
// the last two bytes written are F0 and 3F.
void putF64(Bytes& b, std::size_t at, double v)
{
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    putLe64(b, at, bits);
}

void putF32(Bytes& b, std::size_t at, float v)
{
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    putLe32(b, at, bits);
}

// The boot loader's own CRC-32 over bytes 4..467.
std::uint32_t crcOf(const Bytes& record)
{
    return BootFlash::crc32(record.data() + kCovered, CalibrationStore::kRecordSize - kCovered);
}

// Drops the oldest entry once 256 are held, so the logs stay bounded. It does not lock; handle
// calls it with the mutex held.
template <typename T>
void keep(std::vector<T>& list, T entry)
{
    if (list.size() >= kKeptEntries)
        list.erase(list.begin());
    list.push_back(std::move(entry));
}

const char* kindName(CalibrationStore::Kind k)
{
    return k == CalibrationStore::Kind::Admin ? "admin" : "user";
}

// Leaves out unchanged when the word is neither of the two.
bool kindOf(const std::string& word, CalibrationStore::Kind& out)
{
    if (word == "admin")
        out = CalibrationStore::Kind::Admin;
    else if (word == "user")
        out = CalibrationStore::Kind::User;
    else
        return false;
    return true;
}
} // namespace

CalibrationStore::CalibrationStore()
{
    reset();
}

bool CalibrationStore::crcHolds(const Bytes& record)
{
    // The size is tested first because crcOf reads a fixed number of bytes and would run past the
    // end of a shorter record.
    return record.size() == kRecordSize && getLe32(record, kCrc) == crcOf(record);
}

void CalibrationStore::seal(Bytes& record)
{
    // A record of another size is left as it is, without any sign to the caller.
    if (record.size() == kRecordSize)
        putLe32(record, kCrc, crcOf(record));
}

Bytes CalibrationStore::defaultAdminRecord()
{
    Bytes r(kRecordSize, 0);
    const double preamp[] = { 30, 20, 10, 0, 40, 30, 20, 10, -20, -20, -20, -20 };
    for (std::size_t i = 0; i < 12; ++i)
        putF64(r, kPreamp + 8 * i, preamp[i]);
    putF64(r, kFactor, 1.0);
    putF64(r, kFactor2, 1.0);
    const std::uint32_t fixed[] = { 0x405794DDu, 0xC1A09573u, 0x424A048Au, 0xC22A0C21u, 0x418E0957u, 0xC02EEEC8u };
    for (std::size_t i = 0; i < 6; ++i)
        putLe32(r, kFixed + 4 * i, fixed[i]);
    for (std::size_t i = 0; i < 20; ++i)
        putF32(r, kPowerMeter + 4 * i, 1.0f);
    // 160 m ... 2 m; 12 m and 2 m have their own.
    const float power[] = { 0.4f, 0.4f, 0.4f, 0.4f, 0.4f, 0.4f, 0.4f, 0.4f, 0.45f, 0.4f, 0.4f, 0.65f };
    for (std::size_t i = 0; i < 12; ++i)
        putF32(r, kPower + 4 * i, power[i]);
    // The SWR corrections are 0.0, as the zero bytes already hold. OF 2.5 is raw 64.
    for (std::size_t i = 0; i < 4; ++i)
        putLe32(r, kOf + 4 * i, 64);
    // Has to come after the last field: a byte changed later would no longer match the CRC.
    seal(r);
    return r;
}

Bytes CalibrationStore::defaultUserRecord()
{
    // The first four preamp corrections are 0.0, as the zero bytes already hold.
    Bytes r(kRecordSize, 0);
    putF64(r, kFactor, 1.0);
    putF64(r, kFactor2, 1.0);
    for (std::size_t i = 0; i < 20; ++i)
        putF32(r, kPowerMeter + 4 * i, 1.0f);
    // The user's 100 % (50 % on 6 m, 10 % on 2 m) as the record scales them.
    for (std::size_t i = 0; i < 11; ++i)
        putF32(r, kPower + 4 * i, 20.0f);
    // Index 11 is the twelfth and last power entry, which the loop above leaves out.
    putF32(r, kPower + 4 * 11, 10.0f);
    seal(r);
    return r;
}

void CalibrationStore::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_admin = defaultAdminRecord();
    m_user = defaultUserRecord();
    // A reset also forgets both logs, so a test has to read them before it.
    m_writes.clear();
    m_faults.clear();
}

Bytes CalibrationStore::record(Kind kind) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return kind == Kind::Admin ? m_admin : m_user;
}

// Checks the size alone. A record whose CRC does not hold is stored as given, which lets a test
// serve a damaged one.
bool CalibrationStore::setRecord(Kind kind, const Bytes& record)
{
    if (record.size() != kRecordSize)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    stored(kind) = record;
    return true;
}

std::vector<CalibrationStore::Write> CalibrationStore::writes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_writes;
}

std::vector<CalibrationStore::Fault> CalibrationStore::faults() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_faults;
}

// True means the code was one of the four calibration commands, not that the request was good.
// False leaves the command to someone else and touches nothing.
bool CalibrationStore::handle(const CommandHeader& h, const Bytes& payload, Replier& out)
{
    const bool write = h.code == kWriteAdmin || h.code == kWriteUser;
    const bool read = h.code == kReadAdmin || h.code == kReadUser;
    if (!write && !read)
        return false;
    const Kind kind = h.code == kWriteAdmin || h.code == kReadAdmin ? Kind::Admin : Kind::User;
    const std::size_t expected = write ? kRecordSize : 0;
    // Held to the end, which is why the code below goes through stored: record and setRecord would
    // lock the mutex a second time.
    std::lock_guard<std::mutex> lock(m_mutex);
    // The bytes received and the length the header claims must both be right: the record size for
    // a write, 0 for a read. A mismatch is logged and gets no reply, so the sender sees silence.
    if (payload.size() != expected || h.length != expected) {
        keep(m_faults, Fault{ h.code, payload.size(), h.length });
        return true;
    }
    CommandHeader r;
    r.signature = h.signature;
    r.code = h.code;
    r.argument = h.argument;
    r.word10 = kAccepted;
    if (write) {
        // The CRC verdict is logged but decides nothing: the payload is stored and accepted even
        // when it is bad.
        keep(m_writes, Write{ kind, crcHolds(payload), payload });
        stored(kind) = payload;
        out.reply(h.code, r.build(0));
        return true;
    }
    r.length = static_cast<std::uint16_t>(kRecordSize);
    // The copy below needs room for a whole record after the header.
    Bytes reply = r.build(kRecordSize);
    const Bytes& rec = stored(kind);
    std::copy(rec.begin(), rec.end(), reply.begin() + CommandHeader::kSize);
    out.reply(h.code, std::move(reply));
    return true;
}

// Claims each request whose first word is "calib", so a malformed one also returns true, with an
// "err" line as its answer. It takes no lock itself, because the methods it calls do.
bool CalibrationStore::control(const std::vector<std::string>& w, std::string& answer)
{
    if (w.empty() || w[0] != "calib")
        return false;
    const auto ok = [&](const std::string& data = {}) {
        answer = data + "ok\n";
        return true;
    };
    Kind kind = Kind::Admin;
    if (w.size() == 2 && w[1] == "reset") {
        reset();
        return ok();
    }
    if (w.size() == 3 && w[1] == "record" && kindOf(w[2], kind))
        return ok("record " + hex(record(kind)) + '\n');
    Bytes bytes;
    // The tests run from left to right with setRecord last, so a bad kind, bad hex or a wrong size
    // changes no record and falls through to the error below.
    if (w.size() == 4 && w[1] == "set" && kindOf(w[2], kind) && fromHex(w[3], 0, bytes) && setRecord(kind, bytes))
        return ok();
    if (w.size() == 2 && w[1] == "writes") {
        std::string lines;
        // writes returns a copy, so the lines are built without holding the mutex.
        for (const Write& x : writes())
            lines += std::string("write ") + kindName(x.kind) + (x.crcGood ? " good " : " bad ") + hex(x.payload) + '\n';
        return ok(lines);
    }
    if (w.size() == 2 && w[1] == "faults") {
        std::string lines;
        for (const Fault& f : faults())
            lines += "fault " + std::to_string(f.code) + ' ' + std::to_string(f.payloadSize) + ' '
                + std::to_string(f.lengthField) + '\n';
        return ok(lines);
    }
    std::string line;
    for (const std::string& word : w)
        line += (line.empty() ? "" : " ") + word;
    answer = "err bad calibration request: " + line + '\n';
    return true;
}

} // namespace zvsim
