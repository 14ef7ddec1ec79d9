// CRC-32 (the IEEE polynomial of zlib and PNG).
#pragma once

#include <cstddef>
#include <cstdint>

namespace ecgtool {

std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);

} // namespace ecgtool
