/*
 * Hands out connection numbers and logs posted events in file-level state behind one mutex, so
 * threads may post while a test reads a copy. A post does not check its connection against the
 * numbers handed out. Clearing the log leaves the attempt count, the failure switch and the next
 * handle as they were.
 */
#include "HidEventService.h"

#include <algorithm>
#include <deque>
#include <mutex>

namespace zvhid {
namespace {
std::mutex g_mutex;
std::deque<PostedEvent> g_log;
int g_openAttempts = 0;
bool g_openFails = false;
Handle g_nextHandle = 0x1201;
}

Handle openEventService()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_openAttempts;
    if (g_openFails)
        return 0;
    // A failed open uses up no number: the first success gets 0x1201, the next 0x1202.
    return g_nextHandle++;
}

void postEvent(Handle connection, std::uint32_t eventType, std::int32_t x, std::int32_t y, const std::uint8_t* record,
               std::uint32_t dataVersion, std::uint32_t flags, std::uint32_t options)
{
    PostedEvent e{connection, eventType, x, y, {}, dataVersion, flags, options};
    // A null record leaves the bytes zero; otherwise kRecordSize bytes must be readable.
    if (record)
        std::copy(record, record + kRecordSize, e.record.begin());
    std::lock_guard<std::mutex> lock(g_mutex);
    // Room is made before the append, so post 1025 drops post 1.
    if (g_log.size() == kLogLimit)
        g_log.pop_front();
    g_log.push_back(e);
}

std::vector<PostedEvent> postedEvents()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return std::vector<PostedEvent>(g_log.begin(), g_log.end());
}

int openAttempts()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_openAttempts;
}

void setOpenFails(bool fail)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_openFails = fail;
}

void clearLog()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_log.clear();
}

} // namespace zvhid
