// Hand-made coded records for the tests of container version 3: a
// decompression bomb, and records of any frames and stored bytes with their
// checksum made to match.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/base/crc32.hpp"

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

// A container record as the container stores it: frames, the stored bytes'
// count, the attribute text, the stored bytes and a matching CRC-32.
inline std::vector<std::uint8_t> record_with_crc(std::uint32_t frames, const std::string& attr,
                                                 const std::vector<std::uint8_t>& stored) {
    std::vector<std::uint8_t> b;
    const auto u32 = [&b](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    u32(frames), u32(static_cast<std::uint32_t>(stored.size())), u32(static_cast<std::uint32_t>(attr.size()));
    b.insert(b.end(), attr.begin(), attr.end());
    b.insert(b.end(), stored.begin(), stored.end());
    u32(crc32(b.data(), b.size()));
    return b;
}

} // namespace ecgtool::test
