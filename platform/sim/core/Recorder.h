#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Wire.h"

namespace zvsim {

// One datagram that crossed the simulator's sockets. The time is the steady clock's count
// since its epoch in nanoseconds; on Linux that is CLOCK_MONOTONIC, which every process of
// the machine shares, so a test compares it with its own std::chrono::steady_clock. A datagram
// in carries the time it reached the socket, one out the time it left (its send returned),
// however long a fault or the link held it before.
struct Record
{
    enum class Direction { In, Out };
    std::int64_t steadyNs = 0;
    // Out: when the send returned (steadyNs is taken before it); 0 when not known. A reply left
    // somewhere between the two.
    std::int64_t sentNs = 0;
    Direction direction = Direction::In;
    std::uint16_t localPort = 0;
    std::string localAddress;
    std::string peerAddress;
    std::uint16_t peerPort = 0;
    Bytes bytes;

    std::uint16_t signature() const { return getLe16(bytes, 0); }
    std::uint16_t code() const { return getLe16(bytes, 2); }
};

// The log of every datagram, shared by all responders. Bounded: beyond its capacity the
// oldest half is dropped, so a simulator left running cannot grow without limit.
class Recorder
{
public:
    explicit Recorder(std::size_t capacity = 200000) : m_capacity(capacity) {}

    void add(Record r);
    std::vector<Record> snapshot() const;
    std::vector<Record> select(const std::function<bool(const Record&)>& keep) const;
    std::size_t count(const std::function<bool(const Record&)>& keep) const;
    // The whole log, in order, under its lock: nothing is copied. Records are numbered from 0
    // since the simulator began; records[i] is numbered removed + i.
    void forEach(
        const std::function<void(const std::vector<Record>& records, std::uint64_t removed)>& visit) const;
    // The numbers of the oldest record kept and of the next to come.
    void numbers(std::uint64_t& first, std::uint64_t& end) const;
    std::size_t size() const;
    void clear();

    static std::int64_t nowNs();

private:
    mutable std::mutex m_mutex;
    std::vector<Record> m_records;
    std::uint64_t m_removed = 0; // records dropped from the front since the start
    std::size_t m_capacity;
};

} // namespace zvsim
