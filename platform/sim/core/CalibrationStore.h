#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Responder.h"
#include "Wire.h"

namespace zvsim {

// The transceiver's two calibration records (admin and user), 468 bytes each with the CRC-32
// of bytes 4..467 in bytes 0..3. Written from the record layout on its own (own field writers,
// the boot loader's own CRC-32), so that a layout slip on either side of the link shows.
//
// 0x0E / 0x10 answer the stored admin / user record (a 486-byte reply: length 468, status 1).
// 0x0D / 0x0F store a 468-byte payload, answer status 1 and note whether its CRC held; a write
// of any other length, and a read that carries a payload, is not served and is noted as a
// protocol fault instead.
//
// Control requests (the first word is "calib"):
//   calib reset                       both records to the defaults; writes and faults forgotten
//                                     (also part of "device defaults")
//   calib record <admin|user>         answers "record <hex>"
//   calib set <admin|user> <hex>      stores 468 raw bytes as they are (any CRC)
//   calib writes                      answers "write <admin|user> <good|bad> <hex>" per write
//   calib faults                      answers "fault <code> <payload bytes> <length field>"
class CalibrationStore
{
public:
    enum class Kind { Admin, User };

    struct Write
    {
        Kind kind = Kind::Admin;
        bool crcGood = false;
        Bytes payload;
    };

    struct Fault
    {
        std::uint16_t code = 0;
        std::size_t payloadSize = 0;
        std::uint16_t lengthField = 0;
    };

    static constexpr std::size_t kRecordSize = 468;
    static constexpr std::uint16_t kWriteAdmin = 0x000D;
    static constexpr std::uint16_t kReadAdmin = 0x000E;
    static constexpr std::uint16_t kWriteUser = 0x000F;
    static constexpr std::uint16_t kReadUser = 0x0010;

    CalibrationStore();

    // Serves the four calibration commands; false for any other code.
    bool handle(const CommandHeader& h, const Bytes& payload, Replier& out);
    // A "calib" control request; false when it is none.
    bool control(const std::vector<std::string>& words, std::string& answer);

    void reset();
    Bytes record(Kind kind) const;
    // false unless record holds exactly kRecordSize bytes.
    bool setRecord(Kind kind, const Bytes& record);
    std::vector<Write> writes() const;
    std::vector<Fault> faults() const;

    // The factory records, as a transceiver leaves the factory.
    static Bytes defaultAdminRecord();
    static Bytes defaultUserRecord();
    static bool crcHolds(const Bytes& record);
    // Puts the CRC-32 of bytes 4..467 into bytes 0..3.
    static void seal(Bytes& record);

private:
    Bytes& stored(Kind kind) { return kind == Kind::Admin ? m_admin : m_user; }

    mutable std::mutex m_mutex;
    Bytes m_admin;
    Bytes m_user;
    std::vector<Write> m_writes;
    std::vector<Fault> m_faults;
};

} // namespace zvsim
