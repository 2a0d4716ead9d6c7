#pragma once
#include <array>
#include <cstdint>

#include "Wire.h"

namespace zvsim {

// The round keys of RC6-32/20: two a round and four for the whitening.
using Rc6RoundKeys = std::array<std::uint32_t, 44>;

// RC6's key schedule as published, for a key of 0 to 255 bytes.
Rc6RoundKeys rc6KeySchedule(const Bytes& key);

// The boot loader's key: the published RC6 test key 01 23 45 67 89 ab cd ef 01 12 23 34 45 56
// 67 78, whose round keys the plug-in's build carries in place of the transceiver's own.
const Bytes& rc6TestKey();

} // namespace zvsim
