// Writes the stand-ins for files the build cannot have: firmware images of a given size with
// deterministic content, and a small arrow picture as a PNG of an exact size.
//   zv_placeholder firmware <size> <file>
//   zv_placeholder png <size> <file>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CrcTable.h"

namespace {
using Bytes = std::vector<std::uint8_t>;

void putBe32(Bytes& b, std::uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<std::uint8_t>(v >> s));
}

Bytes firmware(std::size_t size, const std::string& name)
{
    const std::string banner = "Zavrin2DX placeholder image " + name + ": not firmware.\n";
    Bytes out(banner.begin(), banner.end());
    // Seeded by the name, so every build writes the same bytes and the images differ.
    std::uint32_t x = 2166136261u;
    for (char c : name)
        x = (x ^ static_cast<std::uint8_t>(c)) * 16777619u;
    while (out.size() < size) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out.push_back(static_cast<std::uint8_t>(x));
    }
    out.resize(size);
    return out;
}

void chunk(Bytes& png, const char* type, const Bytes& data)
{
    putBe32(png, static_cast<std::uint32_t>(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    putBe32(png, crc::crc32(body.data(), body.size()));
}

// An 18 x 18 grey-and-alpha arrow pointing right, stored without compression; a text chunk
// pads the file to the size asked for.
bool arrowPng(std::size_t size, Bytes& png)
{
    constexpr int kSide = 18;
    Bytes raw;
    for (int y = 0; y < kSide; ++y) {
        raw.push_back(0); // no filter
        for (int x = 0; x < kSide; ++x) {
            const int dy = y * 2 + 1 - kSide; // doubled distance from the middle row
            const bool shaft = x >= 2 && x < 10 && dy >= -3 && dy <= 3;
            const bool head = x >= 10 && x < 17 && std::abs(dy) <= 2 * (16 - x) + 1;
            raw.push_back(40);
            raw.push_back((shaft || head) ? 255 : 0);
        }
    }
    Bytes z = {0x78, 0x01, 0x01};
    const auto n = static_cast<std::uint16_t>(raw.size());
    z.push_back(static_cast<std::uint8_t>(n));
    z.push_back(static_cast<std::uint8_t>(n >> 8));
    z.push_back(static_cast<std::uint8_t>(~n));
    z.push_back(static_cast<std::uint8_t>(~n >> 8));
    z.insert(z.end(), raw.begin(), raw.end());
    std::uint32_t s1 = 1, s2 = 0;
    for (std::uint8_t b : raw) {
        s1 = (s1 + b) % 65521u;
        s2 = (s2 + s1) % 65521u;
    }
    putBe32(z, (s2 << 16) | s1);

    png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    putBe32(ihdr, kSide);
    putBe32(ihdr, kSide);
    ihdr.insert(ihdr.end(), {8, 4, 0, 0, 0});
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", z);
    const std::string key = "Comment";
    const std::size_t fixed = png.size() + 12 /* text chunk */ + key.size() + 1 + 12 /* IEND */;
    if (fixed > size)
        return false;
    Bytes text(key.begin(), key.end());
    text.push_back(0);
    const std::string note = "Placeholder arrow of the Zavrin2DX plug-in build. ";
    for (std::size_t i = 0; text.size() < key.size() + 1 + (size - fixed); ++i)
        text.push_back(static_cast<std::uint8_t>(note[i % note.size()]));
    chunk(png, "tEXt", text);
    chunk(png, "IEND", {});
    return png.size() == size;
}
}

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s firmware|png <size> <file>\n", argv[0]);
        return 2;
    }
    const std::string kind = argv[1];
    const std::size_t size = std::strtoul(argv[2], nullptr, 10);
    const std::string path = argv[3];
    Bytes data;
    if (kind == "firmware") {
        const std::size_t slash = path.find_last_of('/');
        data = firmware(size, slash == std::string::npos ? path : path.substr(slash + 1));
    } else if (kind != "png" || !arrowPng(size, data)) {
        std::fprintf(stderr, "%s: cannot make a %s of %zu bytes\n", argv[0], kind.c_str(), size);
        return 1;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(data.data(), 1, data.size(), f) != data.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
        return 1;
    }
    return 0;
}
