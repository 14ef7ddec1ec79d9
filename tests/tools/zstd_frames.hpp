// Hand-made zstd frames for the tests of coded records.
#pragma once

#include <cstdint>
#include <vector>

namespace ecgtool::test {

// A coded record block: the channel mask, then a valid zstd frame of
// `bytes` bytes of zero (at most 4 GiB - 1) made of raw-length blocks of
// one repeated byte, 4 bytes per 128 KiB: a decompression bomb.
inline std::vector<std::uint8_t> zstd_bomb(std::uint8_t mask, std::uint32_t bytes) {
    std::vector<std::uint8_t> b = {mask, 0x28, 0xB5, 0x2F, 0xFD};
    b.push_back(0xA0); // single segment, 4-byte content size, no checksum
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(bytes >> (8 * i)));
    constexpr std::uint32_t kBlock = 128 * 1024;
    for (std::uint32_t left = bytes; left > 0;) {
        const std::uint32_t n = left < kBlock ? left : kBlock;
        left -= n;
        const std::uint32_t header = (n << 3) | (1u << 1) | (left == 0 ? 1u : 0u); // an RLE block
        for (int i = 0; i < 3; ++i) b.push_back(static_cast<std::uint8_t>(header >> (8 * i)));
        b.push_back(0);
    }
    return b;
}

} // namespace ecgtool::test
