#pragma once
#include <QtGlobal>

namespace zavrin2 {
// The transceiver's factory address and command port. The chooser, the device menu, the
// options form and the stored settings all start from these; tests and tools never send to
// the address (they always configure the simulator's).
constexpr const char* kDefaultAddress = "192.168.10.210";
constexpr quint16 kDefaultCommandPort = 50001;
} // namespace zavrin2
