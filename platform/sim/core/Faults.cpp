/*
 * Keeps the requested faults and answers whether one applies to a datagram or reply. Setters store
 * counts, sizes and switches; takeDrop() and takeDelayMs() use up a count as they answer, so they
 * are asked once per datagram or reply, while the other queries only read. An entry for the exact
 * code wins over one for kAnyCode. One mutex guards all state, so calls may come from different
 * threads.
 */
#include "Faults.h"

namespace zvsim {

void Faults::dropFirst(int code, int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A new count replaces what was left of the old one. Only positive counts are stored, so the
    // countdown in takeDrop() meets 0 exactly.
    if (count <= 0)
        m_drop.erase(code);
    else
        m_drop[code] = count;
}

void Faults::dropWord(int code, std::uint32_t word, int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (count <= 0)
        m_dropWord.erase({code, word});
    else
        m_dropWord[{code, word}] = count;
}

bool Faults::takeDrop(std::uint16_t code, const std::uint8_t* bytes, std::size_t size)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    constexpr std::size_t kWordAt = 18;
    // The word fills bytes 18 to 21, so a datagram under 22 bytes can match by code alone. Hex
    // bytes 10 27 00 00 read as 0x2710, or 10000.
    if (size >= kWordAt + 4) {
        const std::uint32_t word = std::uint32_t(bytes[kWordAt]) | std::uint32_t(bytes[kWordAt + 1]) << 8
            | std::uint32_t(bytes[kWordAt + 2]) << 16 | std::uint32_t(bytes[kWordAt + 3]) << 24;
        auto it = m_dropWord.find({static_cast<int>(code), word});
        if (it != m_dropWord.end()) {
            if (--it->second == 0)
                m_dropWord.erase(it);
            return true;
        }
    }
    // With one drop set for code 5 and one for kAnyCode, it takes two datagrams of code 5 to spend
    // both.
    for (int key : {static_cast<int>(code), kAnyCode}) {
        auto it = m_drop.find(key);
        if (it != m_drop.end() && it->second > 0) {
            if (--it->second == 0)
                m_drop.erase(it);
            return true;
        }
    }
    return false;
}

void Faults::setDelayMs(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_delayMs = ms < 0 ? 0 : ms;
}

void Faults::delayFirst(int code, int count, int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (count <= 0 || ms <= 0)
        m_held.erase(code);
    else
        m_held[code] = Held{count, ms};
}

int Faults::takeDelayMs(std::uint16_t code)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int key : {static_cast<int>(code), kAnyCode}) {
        auto it = m_held.find(key);
        if (it != m_held.end()) {
            // Copied first because the erase ends the entry. With a general delay of 50 and two
            // replies held for 300, the calls give 300, 300, 50.
            const int ms = it->second.ms;
            if (--it->second.count == 0)
                m_held.erase(it);
            return ms > m_delayMs ? ms : m_delayMs;
        }
    }
    return m_delayMs;
}

void Faults::setReplyFromOtherPort(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_otherPort = on;
}

bool Faults::replyFromOtherPort() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_otherPort;
}

void Faults::setReplyFromSecondAddress(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_secondAddress = on;
}

bool Faults::replyFromSecondAddress() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_secondAddress;
}

void Faults::setDoubleReply(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_double = on;
}

bool Faults::doubleReply() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_double;
}

void Faults::setSilent(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_silent = on;
}

bool Faults::silent() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_silent;
}

void Faults::setShortReply(int code, int size)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Zero is a valid size, so a negative one marks removal here and no limit in shortReply().
    if (size < 0)
        m_short.erase(code);
    else
        m_short[code] = size;
}

int Faults::shortReply(std::uint16_t code) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_short.find(code);
    if (it == m_short.end())
        it = m_short.find(kAnyCode);
    return it == m_short.end() ? -1 : it->second;
}

void Faults::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_drop.clear();
    m_dropWord.clear();
    m_short.clear();
    m_held.clear();
    m_delayMs = 0;
    m_otherPort = false;
    m_secondAddress = false;
    m_double = false;
    m_silent = false;
}

} // namespace zvsim
