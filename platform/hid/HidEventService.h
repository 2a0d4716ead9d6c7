#pragma once
#include <array>
#include <cstdint>
#include <vector>

// Stand-in for the operating system's HID event service that media keys are posted to.
// On Linux nothing reaches the system: every post is kept in a bounded log that tests read.
namespace zvhid {

using Handle = std::uint32_t;
constexpr std::size_t kRecordSize = 48;

// Opens a connection to the event service for this process; 0 when none could be opened.
Handle openEventService();

// Posts one event on a connection.
void postEvent(Handle connection, std::uint32_t eventType, std::int32_t x, std::int32_t y,
               const std::uint8_t* record, std::uint32_t dataVersion, std::uint32_t flags, std::uint32_t options);

struct PostedEvent
{
    Handle connection;
    std::uint32_t eventType;
    std::int32_t x;
    std::int32_t y;
    std::array<std::uint8_t, kRecordSize> record;
    std::uint32_t dataVersion;
    std::uint32_t flags;
    std::uint32_t options;
};

// Test access: the posts kept so far (at most kLogLimit, the oldest dropped first), how often
// an open was attempted, and a switch that makes every open fail.
constexpr std::size_t kLogLimit = 1024;
std::vector<PostedEvent> postedEvents();
int openAttempts();
void setOpenFails(bool fail);
void clearLog();

} // namespace zvhid
