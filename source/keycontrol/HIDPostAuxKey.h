#pragma once
#include <cstdint>

// The connection to the HID event service, opened on first use and kept for the life of
// the process; 0 while none could be opened (every call then tries again).
std::uint32_t get_event_driver();

// Posts the key down and then the key up of one auxiliary (media) key code.
void HIDPostAuxKey(unsigned char key);
