#pragma once
#include <cstdint>
#include <cstddef>

#include "Wire.h"

namespace zvsim {

// The main controller's program flash as the boot loader keeps it: blocks arrive RC6
// enciphered and are stored deciphered at their byte offset; the last four bytes hold the
// CRC-32 of everything before them. Written from the published algorithms, on its own.
class BootFlash
{
public:
    static constexpr std::size_t kSize = 0x70000;
    static constexpr std::size_t kBlock = 1024;

    BootFlash();
    void erase();
    // false when the block does not fit at the offset.
    bool write(std::uint32_t offset, const std::uint8_t* enciphered, std::size_t length);
    bool crcValid() const;
    Bytes read(std::size_t offset, std::size_t length) const;

    static std::uint32_t crc32(const std::uint8_t* data, std::size_t length);
    static void decipherBlock(const std::uint8_t* in, std::uint8_t* out);

private:
    Bytes m_bytes;
};

} // namespace zvsim
