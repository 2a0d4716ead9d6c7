#pragma once
#include <QMetaType>
#include <cstddef>
#include <cstdint>

namespace SDR {
// The CW keyer settings that host, root, transmit/receive control and device control pass by
// value. The host exchanges it as raw bytes, so the field order and widths must not change.
struct CwParam
{
    std::uint16_t param1 = 30;
    std::uint16_t param2 = 30;
    std::uint16_t param3 = 100;
    std::uint16_t param4 = 0;
    std::uint16_t param5 = 10;
    std::uint16_t pitch = 700; // Hz
    std::uint16_t param7 = 100;
    std::uint16_t param8 = 300;
    std::uint16_t param9 = 100;
    std::uint16_t param10 = 300;
    std::uint16_t param11 = 7;
    bool enable = false;
    bool breakIn = false;
    std::uint8_t flag1 = 1;
    std::uint8_t flag2 = 0;
    std::uint8_t flag3 = 0;

    // The enable flag is left out: switching CW on or off is not a change of keyer settings.
    bool operator==(const CwParam& other) const;
    bool operator!=(const CwParam& other) const { return !(*this == other); }
};

static_assert(sizeof(CwParam) == 28, "the host exchanges CwParam as 28 bytes");
static_assert(offsetof(CwParam, param11) == 20, "eleven u16 settings from offset 0");
static_assert(offsetof(CwParam, enable) == 22, "flags follow the settings");
static_assert(offsetof(CwParam, flag3) == 26, "five one-byte flags");

// Registers the record with Qt's meta-type system under "SDR::CwParam"; safe to call repeatedly.
int registerCwParamMetaType();
} // namespace SDR

Q_DECLARE_METATYPE(SDR::CwParam)
