/*
 * Posts a media key as a down and an up event over one shared connection to the HID event service.
 */
#include "HIDPostAuxKey.h"

#include <cstring>

#include "hid/HidEventService.h"

namespace {
constexpr std::uint32_t kSystemDefinedEvent = 14;
constexpr std::uint16_t kAuxControlButtons = 8;
constexpr std::uint32_t kEventDataVersion = 2;
constexpr std::uint32_t kKeyDown = 10;
constexpr std::uint32_t kKeyUp = 11;

void postAuxKeyState(unsigned char key, std::uint32_t state)
{
    std::uint8_t record[zvhid::kRecordSize];
    // Bytes not set below go out as zero.
    std::memset(record, 0, sizeof record);
    const std::uint16_t subtype = kAuxControlButtons;
    // The key code sits in the high half and the state in bits 8 to 15: key 16 gives 0x100A00 down
    // and 0x100B00 up.
    const std::uint32_t data = (static_cast<std::uint32_t>(key) << 16) | (state << 8);
    std::memcpy(record + 2, &subtype, sizeof subtype);
    std::memcpy(record + 4, &data, sizeof data);
    zvhid::postEvent(get_event_driver(), kSystemDefinedEvent, 0, 0, record, kEventDataVersion, 0, 0);
}
} // namespace

std::uint32_t get_event_driver()
{
    static std::uint32_t sEventDrvrRef = 0;
    if (sEventDrvrRef != 0)
        return sEventDrvrRef;
    sEventDrvrRef = zvhid::openEventService();
    return sEventDrvrRef;
}

void HIDPostAuxKey(unsigned char key)
{
    postAuxKeyState(key, kKeyDown);
    postAuxKeyState(key, kKeyUp);
}
