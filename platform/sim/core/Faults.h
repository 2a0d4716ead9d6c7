#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

namespace zvsim {

// Fault injection shared by every responder. Keys are the protocol's own message codes
// (command code, stream packet type); kAnyCode applies to every code of every protocol.
class Faults
{
public:
    static constexpr int kAnyCode = -1;

    // Incoming datagrams of this code that are swallowed unanswered, counted down.
    void dropFirst(int code, int count);
    // Incoming datagrams of this code whose first payload word (the little-endian u32 after the
    // 18-byte header) is word, swallowed unanswered, counted down: one value of a setting lost.
    void dropWord(int code, std::uint32_t word, int count);
    // true when this datagram is to be swallowed; consumes one from the count that took it.
    bool takeDrop(std::uint16_t code, const std::uint8_t* bytes, std::size_t size);

    void setDelayMs(int ms);
    // The next count replies of this code are held back ms (the longer of this and the delay),
    // as a busy machine holds a reply: the requests after them are answered at once.
    void delayFirst(int code, int count, int ms);
    // How long one reply of this code is held back; consumes one of its held replies.
    int takeDelayMs(std::uint16_t code);
    void setReplyFromOtherPort(bool on);
    bool replyFromOtherPort() const;
    void setReplyFromSecondAddress(bool on);
    bool replyFromSecondAddress() const;
    void setDoubleReply(bool on);
    bool doubleReply() const;
    // A silent device hears nothing, answers nothing and streams nothing, as one whose cable
    // was pulled; its state stays as it was.
    void setSilent(bool on);
    bool silent() const;
    // Replies of this code are cut to size bytes; a negative size switches it off.
    void setShortReply(int code, int size);
    int shortReply(std::uint16_t code) const; // -1 when replies keep their size

    void reset();

private:
    mutable std::mutex m_mutex;
    std::map<int, int> m_drop;
    std::map<std::pair<int, std::uint32_t>, int> m_dropWord;
    std::map<int, int> m_short;
    struct Held
    {
        int count = 0;
        int ms = 0;
    };
    std::map<int, Held> m_held;
    int m_delayMs = 0;
    bool m_otherPort = false;
    bool m_secondAddress = false;
    bool m_double = false;
    bool m_silent = false;
};

} // namespace zvsim
